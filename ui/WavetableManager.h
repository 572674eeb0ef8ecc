#pragma once

#include "ui/WavetableGrid.h"
#include "ui/WavetableRequest.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

// The process-wide renderer and cache of band-limited wavetables. Anyone may request the table of a wave type;
// the render thread ("WavetableRenderThread") renders it once, stores it for the rest of the process and sends
// a change message. Until then lookups return a placeholder: one sine column over 11 levels, not ready.
class WavetableManager : public juce::Thread, public juce::ChangeBroadcaster
{
public:
    using GridPtr = std::shared_ptr<const WavetableGrid>;

    static constexpr int numColumns = 65;
    static constexpr int tableLength = WavetableGrid::defaultLength;

    WavetableManager();
    ~WavetableManager() override;

    // The program's one manager (never deleted by its holders); starts its thread once, when safe.
    static std::shared_ptr<WavetableManager> getInstance();

    // Once per manager: posts a message that starts the render thread (background priority) if the manager still
    // exists by then.
    void startWhenSafe();

    // Queues the table "ALG_<waveType>" unless it is already stored or queued; returns at once.
    void requestWavetable (int waveType);
    void enqueue (const WavetableRequest& request);

    // The stored table under key, else the placeholder. Never waits for rendering.
    GridPtr findWavetable (const juce::String& key) const;
    const GridPtr& getPlaceholder() const noexcept { return defaultGrid; }

    int getNumQueuedRequests() const;

    static juce::String keyFor (int waveType) { return "ALG_" + juce::String (waveType); }

    // Renders the 65-column, 11-level table of a wave type (0 sine, 1 falling saw, 2 rising saw, 3 triangle,
    // 4 square, 5 noise from random, others silence), marked ready. Stops early, leaving the rest silent, when
    // thread is asked to exit.
    static std::shared_ptr<WavetableGrid> renderWavetable (int waveType, juce::Random& random,
                                                           const juce::Thread* thread = nullptr);

    // The shape of a rendered table's wave type at phase x in [0, 2pi).
    static double tableShape (int waveType, double x, juce::Random& random);

    void run() override;

private:
    static GridPtr makePlaceholder();

    juce::ReadWriteLock tablesLock;
    juce::CriticalSection queueLock;
    std::map<juce::String, GridPtr> tables;
    std::vector<WavetableRequest> queue;
    GridPtr defaultGrid;
    std::atomic<bool> started { false };
    juce::Random renderRandom; // used by the render thread only

    JUCE_DECLARE_WEAK_REFERENCEABLE (WavetableManager)
    JUCE_DECLARE_NON_COPYABLE (WavetableManager)
};
