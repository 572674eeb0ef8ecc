/*
 * Scales each block by one decibel parameter, ramping from the gain the last block ended on, and
 * builds a panel that shows that parameter's knob.
 */
#include "effects/dynamics/GainProcessor.h"

#include "framework/MidiParam.h"
#include "ui/QL_Slider.h"

GainProcessor::GainProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;

    auto* gain = params.add (new MidiParam ("Gain", juce::NormalisableRange<float> (0.0f, 1.0f)));
    gain->setUnits ("dB");
    gain->setRange (-100.0f, 24.0f);
    gain->setSkewForCentre (0.0);
    gain->setPlainValue (0.0f);
    gain->setDefaultValue (0.0f, false);

    registerParameters();
}

GainProcessor::~GainProcessor() = default;

void GainProcessor::processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto dB = params.isEmpty() ? 0.0f : params.getUnchecked (0)->getPlainValue();
    // -6 dB gives 10^-0.3, about 0.5. The bottom of the range is mapped to exactly 0, where the
    // formula would still let 0.00001 through.
    const auto gain = dB > -100.0f ? std::pow (10.0f, dB * 0.05f) : 0.0f;

    // The ramp avoids a step between blocks. previousGain starts at 0, so the first block fades
    // in.
    buffer.applyGainRamp (0, buffer.getNumSamples(), previousGain, gain);
    previousGain = gain;
}

ColorShiftingComponent* GainProcessor::createUI()
{
    return new GainUI (*this);
}

//==============================================================================
GainUI::GainUI (InternalPlugin& processor)
{
    for (auto* param : processor.params)
    {
        auto slider = std::make_unique<QL_Slider> (param);
        addChildComponent (*slider);
        sliders.push_back (std::move (slider));
    }

    // Comes after the loop because a size change calls resized at once, and that needs the sliders
    // to exist.
    setSize (150, 150);
}

GainUI::~GainUI() = default;

void GainUI::resized()
{
    if (sliders.empty())
        return;

    auto& first = *sliders.front();
    first.setVisible (true);
    first.setBounds (getWidth() / 2 - 30, getHeight() / 2 - 30, 60, 60);
}
