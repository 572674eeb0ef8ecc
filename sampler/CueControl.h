#pragma once

#include "framework/SharedTicker.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>

// The eight hot cues of one sample player, as fractions of the clip length (negative: empty). The audio thread
// triggers cues while the message thread sets and clears them, so every entry is atomic. A cue stored from the
// audio thread does not post from there: it raises a flag that a message-thread timer turns into the change
// message.
class CueControl : public juce::ChangeBroadcaster, private SharedTimer
{
public:
    static constexpr int numCues = 8;

    CueControl();
    ~CueControl() override;

    float getCue (int index) const noexcept;
    void setCue (int index, float position);
    void clearCue (int index);
    // 0, 0.25, 0.5, 0.75 and four empty cues; always broadcasts.
    void setDefaultCues();
    // A pad press (audio thread): stores an empty cue when 0 < position < 1 and velocity >= 0.5 and returns
    // true; a set cue calls onCueTriggered (index, velocity) and returns false.
    bool triggerCue (int index, float position, float velocity) noexcept;

    std::function<void (int, float)> onCueTriggered;

private:
    static bool isValid (int index) noexcept { return index >= 0 && index < numCues; }
    void timerCallback() override;

    std::array<std::atomic<float>, numCues> cues;
    std::atomic<bool> changePending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CueControl)
};
