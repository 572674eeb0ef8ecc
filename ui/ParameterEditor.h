#pragma once

#include "framework/MidiLearner.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MidiParam;

// The detail window of one parameter: its current range within the full range, MIDI learn from the recent MIDI
// messages, and its learned mappings (a click toggles a mapping's fine mode).
class ParameterEditor : public juce::Component
{
public:
    class MidiMapUI : public juce::Component
    {
    public:
        static constexpr int rowPitch = 22;

        explicit MidiMapUI (MidiParam* param);

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;

    private:
        juce::WeakReference<MidiParam> param;
    };

    explicit ParameterEditor (MidiParam* param);

    void resized() override;

    // The range slider works in 0..1 positions of the parameter's full range.
    juce::Slider& getRangeSlider() noexcept { return rangeSlider; }
    juce::TextButton& getLearnButton() noexcept { return learnButton; }
    MidiMonitor& getMonitor() noexcept { return monitor; }
    MidiMapUI& getMapUI() noexcept { return mapUI; }

private:
    void rangeChanged();
    void learnFromMonitor();

    juce::WeakReference<MidiParam> param;
    juce::Slider rangeSlider { juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox };
    juce::TextButton learnButton { "learn" };
    MidiMonitor monitor;
    MidiMapUI mapUI;
    bool thumbHeld = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterEditor)
};
