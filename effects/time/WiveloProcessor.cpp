#include "effects/time/WiveloProcessor.h"

#include "editors/ParameterSlidersPanel.h"
#include "framework/EffectParameters.h"

WiveloProcessor::WiveloProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    usesBaseMix = true;

    EffectParameters::addMirror (*this, getMixParam(), "Mix");
    getMixParam().setDefaultValue (1.0f, true);

    auto& width = EffectParameters::addOwn (*this, "Width");
    width.setCurrentRange (0.0f, 1.0f);
    width.setPlainValue (0.5f);
    width.setDefaultValue (0.5f, true);

    registerParameters();
}

ColorShiftingComponent* WiveloProcessor::createUI()
{
    return new ParameterSlidersPanel (*this, 400, 200);
}
