#pragma once

#include <juce_events/juce_events.h>
#include <juce_audio_basics/juce_audio_basics.h>

class Turntable;

// Turns a mouse position (in pixels) into the deck's mouse speed: every 5 ms, while touching, the deck gets the
// step of a six-step linear smoothing of the position divided by a fixed 6, so a jump of D pixels becomes six
// ticks of D / 36. The timer runs from construction; it does nothing while not touching.
class MouseScratcher : public juce::Timer
{
public:
    explicit MouseScratcher (Turntable* deck);
    ~MouseScratcher() override;

    void beginTouch (float position);
    void setPosition (float position);
    void endTouch();
    bool isTouching() const noexcept { return touching; }

    void timerCallback() override;

private:
    Turntable* deck;
    bool touching = false;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> position;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MouseScratcher)
};
