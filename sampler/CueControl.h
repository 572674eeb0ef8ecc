#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>

// The eight hot cues of one sample player. The cue points themselves are not kept yet: every trigger and
// clear is logged in a fixed-size record (safe on the audio thread), so the callers' routing can be checked.
class CueControl : public juce::ChangeBroadcaster
{
public:
    struct Trigger
    {
        int index = -1;
        float position = 0.0f, velocity = 0.0f;
    };

    static constexpr int logSize = 32;

    // Logs the press; stores nothing and returns false.
    bool triggerCue (int index, float position, float velocity) noexcept;
    // Logs the clear.
    void clearCue (int index) noexcept;

    int getNumTriggers() const noexcept { return numTriggers.load(); }
    Trigger getTrigger (int i) const noexcept { return triggers[(size_t)juce::jlimit (0, logSize - 1, i)]; }
    int getNumClears() const noexcept { return numClears.load(); }
    int getClear (int i) const noexcept { return clears[(size_t)juce::jlimit (0, logSize - 1, i)]; }

private:
    std::array<Trigger, logSize> triggers{};
    std::array<int, logSize> clears{};
    std::atomic<int> numTriggers{0}, numClears{0};
};
