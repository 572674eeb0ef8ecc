#pragma once

#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The colour picker of the main menu: hue, saturation and brightness sliders that set the look-and-feel's seed
// colour live. It closes (removes and deletes itself) once the keyboard focus has left it.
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

    juce::Slider hueSlider, saturationSlider, brightnessSlider;
    juce::Colour colour;

private:
    void applyColour();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShifter)
};
