#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/QL_Slider.h"

#include <memory>
#include <vector>

class ConvolutionProcessor;

// The impulse tester's decorative strip: a rounded panel in a vertical gradient that brightens under the
// pointer and with keyboard focus.
class IR_Histogram : public juce::Component, private juce::Timer
{
public:
    explicit IR_Histogram (ConvolutionProcessor* processor);
    ~IR_Histogram() override;

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override { repaint(); }

    ConvolutionProcessor* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IR_Histogram)
};

// The impulse tester's panel, 300 x 120: a button that loads an impulse response, the mix knob and the strip.
class FIRImpulseFilterUI : public ColorShiftingComponent, public juce::Button::Listener, public juce::ChangeListener
{
public:
    explicit FIRImpulseFilterUI (ConvolutionProcessor* processor);
    ~FIRImpulseFilterUI() override;

    void resized() override;
    // The load button opens a "Load Impulse Response" chooser whose result goes to loadImpulseResponse.
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    // The chooser's result: an empty result (cancelled) changes nothing; a file that does not load shows why.
    void loadImpulseResponse (const juce::File& file);

    ConvolutionProcessor* processor;
    juce::DrawableButton loadButton { "load", juce::DrawableButton::ImageFitted };
    IR_Histogram strip;
    std::vector<std::unique_ptr<QL_Slider>> sliders;

private:
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FIRImpulseFilterUI)
};
