#pragma once

#include "framework/SharedTicker.h"
#include "ui/QL_IconComboBox.h"

#include <array>
#include <atomic>
#include <memory>

class WaveGenerator;
class WavetableManager;

// The wave-shape chooser: items 1 to 5 show one cycle of wave types 0 to 4 as the bound generator plays them (with
// its skew and overtones), item 6 the noise icon. Icons of plain shapes are built at once; those of a reshaped
// generator on the process's icon worker, handed back on the message thread.
class WaveformComboBox : public QL_IconComboBox,
                         public SharedTimer,
                         public juce::ChangeListener,
                         public juce::AsyncUpdater
{
public:
    static constexpr int numShapes = 5;
    using Paths = std::array<juce::Path, numShapes>;

    explicit WaveformComboBox (const juce::String& name);
    ~WaveformComboBox() override;

    void setWaveGenerator (std::shared_ptr<WaveGenerator> generator);
    void setWavetableGrid (std::shared_ptr<WaveGenerator> generator) { setWaveGenerator (std::move (generator)); }
    const std::shared_ptr<WaveGenerator>& getWaveGenerator() const noexcept { return generator; }

    // One cycle of each of the five shapes, as the generator draws them, scaled to w x h around y = 0.
    static Paths makeIconPaths (const WaveGenerator& generator, int w, int h);

    bool isBuildRunning() const noexcept { return buildRunning.load(); }

    // Stops the process's icon worker; called at shut-down.
    static void shutdownIconWorker();

    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void handleAsyncUpdate() override;
    void resized() override;
    void paint (juce::Graphics&) override;

private:
    void rebuildIconsNow();
    void startBackgroundBuild();
    void rebuildItems (const Paths& paths);
    void requestTables();

    std::shared_ptr<WaveGenerator> generator;
    std::shared_ptr<WavetableManager> manager;
    float lastOvertoneDepth = 50.0f, lastSkew = 0.0f, lastToneOffset = 0.0f;
    Paths iconPaths;
    std::atomic<bool> buildRunning { false };
    int settleTicks = 0;

    Paths delivered;
    bool hasDelivery = false;

    friend class WaveformIconJob;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformComboBox)
};
