#pragma once

#include "framework/SharedTicker.h"
#include "ui/QL_Slider.h"

class Turntable;

// The deck's "Play Speed" fader, with a bar behind it that grows from the middle up or down as the platter runs
// faster or slower than normal, and a readout of its value in semitones ("+2", "0", "-12") that its owner places
// next to it. It repaints every 100 ms to follow the platter, and the readout follows the value as often.
class PlaySpeedControl : public QL_Slider
{
public:
    PlaySpeedControl (MidiParam* playSpeed, Turntable* deck);
    ~PlaySpeedControl() override;

    void paint (juce::Graphics& g) override;

    juce::Label& getReadout() noexcept { return readout; }
    // The value as the readout shows it.
    static juce::String readoutText (float semitones);

private:
    struct RepaintTimer : public SharedTimer
    {
        explicit RepaintTimer (PlaySpeedControl& c) : owner (c) {}
        void timerCallback() override;
        PlaySpeedControl& owner;
    };

    void showValue();

    Turntable* deck;
    juce::Label readout;
    float shownSpeed = 1.0f; // the deck's speed the last paint showed
    RepaintTimer repaintTimer{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaySpeedControl)
};
