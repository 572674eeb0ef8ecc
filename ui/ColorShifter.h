#pragma once

#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The colour picker of the main menu: hue, saturation and brightness sliders that set the look-and-feel's seed
// colour live. Until it has had the keyboard focus it waits for it, and takes it when its window gets it; once
// the focus has left it, it closes (removes and deletes itself).
class ColorShifter : public ColorShiftingComponent,
                     public juce::Button::Listener,
                     public juce::Slider::Listener,
                     public juce::Timer,
                     public juce::DeletedAtShutdown
{
public:
    explicit ColorShifter (juce::Colour seed);
    ~ColorShifter() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDrag (const juce::MouseEvent&) override;
    void sliderValueChanged (juce::Slider*) override;
    void buttonClicked (juce::Button*) override {}
    void timerCallback() override;
    void focusGained (FocusChangeType) override;

    juce::Slider hueSlider, saturationSlider, brightnessSlider;
    juce::Colour colour;

private:
    void applyColour();

    bool hadFocus = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShifter)
};
