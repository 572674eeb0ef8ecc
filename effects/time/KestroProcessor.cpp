#include "effects/time/KestroProcessor.h"

#include "editors/ParameterSlidersPanel.h"
#include "effects/dynamics/EqualiserParameters.h"
#include "framework/EffectParameters.h"

KestroProcessor::KestroProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;

    using EqualiserParameters::addRanged;
    EffectParameters::addMirror (*this, getEnabledParam(), "intPlugEnabled");
    EffectParameters::addMirror (*this, getMixParam(), "Mix");
    addRanged (*this, "Freq", 20.0f, 20000.0f, 8000.1f, 8000.1f, "Hz", 2000.0);
    addRanged (*this, "Res", 0.01f, 10.0f, 1.0f, 0.707f, {}, 2.0);
    addRanged (*this, "Drive", 0.1f, 10.0f, 1.0f, 1.0f, {}, 2.0);
    addRanged (*this, "Slope", 12.0f, 96.0f, 24.0f, 24.0f, "dB");
    addRanged (*this, "Mode", 0.0f, 18.0f, 0.0f, 0.0f, {});
    addRanged (*this, "LFO Freq", 0.0f, 1.0f, 0.0f, 0.0f, {});
    addRanged (*this, "LFO Amp", 0.0f, 1.0f, 0.0f, 0.0f, {})->setParamName ("LFO %");
    addRanged (*this, "LFO Warp", 0.0f, 1.0f, 0.5f, 0.5f, {})->setParamName ("LFO Skew");
    addRanged (*this, "LFO Phase", 0.0f, 1.0f, 0.5f, 0.5f, {});

    getEnabledParam().setPlainValue (1.0f);
    registerParameters();
}

KestroProcessor::~KestroProcessor() = default;

void KestroProcessor::prepareHook (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
}

ColorShiftingComponent* KestroProcessor::createUI()
{
    return new ParameterSlidersPanel (*this, 600, 300);
}
