/*
 * Mixes the incoming stereo signal with a delayed copy whose delay time an embedded LFO sweeps.
 * "Freq" and "Depth" are built on the LFO's own parameters, while "Delay" and "Stereo" belong to
 * the effect. Preparing readies the delay line, the LFO and the scratch buffers; each block then
 * runs LFO and line into the wet buffer and sums that with the dry input. The extra state is the
 * LFO's, and loading it brings "Warp" and the "Depth" range back in step.
 */
#include "effects/time/ChorusProcessor.h"

#include "effects/time/DryWetSum.h"
#include "effects/time/EmbeddedLfo.h"
#include "framework/EffectEditorRegistry.h"
#include "framework/EffectParameters.h"
#include "ui/AP_Editor.h"
#include "ui/StyleSheet.h"

#include <cmath>

using EffectParameters::addMirror;

namespace
{
constexpr float outputGain = 0.7f;
}

ChorusProcessor::ChorusProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    workBuffer.clear();
    lfoBuffer.clear();

    lfo.refreshWavetable();
    lfo.generator->stereo.store (true);

    // Parameters are added in the order of ParameterIndex, because params is read by those indices
    // later; a new one needs the same place in both.
    addMirror (*this, getMixParam(), "Mix");

    auto& freq = *params.add (new MidiParam ({}, *lfo.params[WaveGenProcessor::freqIndex]));
    freq.setParamName ("Freq");
    // Free mode first, so the current range lands on the free mode's record.
    freq.setUnits ("Hz");
    freq.setCurrentRange (0.1f, 10.0f);
    juce::NormalisableRange<float> beat (1.0f / 8.0f, 2.0f);
    // This skew puts the midpoint of the control one fifth of the way up the range: 0.2 to the
    // power 0.431 is 0.5, so the middle is 0.125 + 0.2 * 1.875 = 0.5.
    beat.skew = (float) (std::log (0.5) / std::log (0.2));
    freq.setModeRange (ParameterValueObject::BEAT, beat);
    freq.setSyncType (5);
    freq.setPlainValue (0.25f);

    auto* delay = params.add (new MidiParam ("Delay", juce::NormalisableRange<float> (0.0f, 1.0f)));
    delay->setParamName ("Delay");
    delay->setUnits ("ms");
    delay->setRange (10.0f, 40.0f);
    delay->setCurrentRange (10.0f, 40.0f);
    delay->setNormalisedValue (0.5f, true, 0.0);

    auto& depth = *params.add (new MidiParam ({}, *lfo.params[WaveGenProcessor::ampIndex]));
    depth.setParamName ("Depth");
    // Finds the parameter by its index, so it can run only after the add above.
    shapeDepth();
    depth.setValue (0.5f);

    auto* stereo = params.add (new MidiParam ("Stereo", juce::NormalisableRange<float> (0.0f, 1.0f)));
    stereo->setParamName ("Stereo");
    stereo->setUnits ({});
    stereo->setCurrentRange (0.0f, 1.0f);
    EffectParameters::makeButton (*stereo);
    stereo->setPlainValue (0.0f);

    lfo.generator->stereo.store (true);
    registerParameters();
}

ChorusProcessor::~ChorusProcessor()
{
    // Waits while the members still exist; the base class destructor runs only after they are
    // gone.
    waitForLoadThread();
}

void ChorusProcessor::shapeDepth()
{
    auto& depth = *params[depthIndex];
    depth.setUnits ("%");
    depth.setRange (0.0f, 100.0f);
    depth.setCurrentRange (0.0f, 100.0f);
}

void ChorusProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    if (parameterIndex == stereoIndex)
        lfo.generator->stereo.store (params[stereoIndex]->getPlainValue() != 0.0f);
    InternalPlugin::parameterValueChanged (parameterIndex, newValue);
}

void ChorusProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    lfo.setPlayHead (newPlayHead);
}

void ChorusProcessor::prepareHook (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    lfo.refreshWavetable();
    // A length equal to the rate is one second: 48000 samples at 48 kHz, where the longest "Delay"
    // of 40 ms takes 1920.
    line.prepare ((int) sampleRate, blockSize);
    prepareEmbeddedLfo (lfo, lfoBuffer, workBuffer, sampleRate, blockSize);
}

void ChorusProcessor::processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (getEnabledParam().getPlainValue() == 0.0f)
        return;

    // The shortest of the three lengths bounds the work, so neither scratch buffer is overrun.
    const auto n = juce::jmin (buffer.getNumSamples(), workBuffer.getNumSamples(), lfoBuffer.getNumSamples());
    if (n <= 0)
        return;

    // Refers to workBuffer's memory instead of allocating on the audio thread. "Delay" is turned
    // from milliseconds into samples below: 25 ms at 48 kHz is 1200.
    juce::AudioBuffer<float> wet (workBuffer.getArrayOfWritePointers(), 2, n);
    wet.clear();
    // The LFO's amplitude is "Depth" itself, so its output carries the depth as well.
    line.run (lfo, lfoBuffer, buffer, n, midi, params[delayIndex]->getPlainValue() * (float) getSampleRate() / 1000.0f,
              params[depthIndex]->getNormalisedValue(), wet);

    // 0.7 (dry + wet) on the channels the block has; the slot's "Mix" acts on the sum afterwards.
    sumDryAndWet (buffer, wet, n, outputGain);
}

juce::AudioProcessorEditor* ChorusProcessor::createEditor()
{
    // The seed colour is set before createUI builds the panel; under another look-and-feel it is
    // left alone.
    if (auto* styleSheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        styleSheet->setSeedColour (juce::Colours::yellow.interpolatedWith (juce::Colours::violet, 0.8f).withBrightness (0.1f));
    return new AP_Editor (createUI(), this);
}

ColorShiftingComponent* ChorusProcessor::createUI()
{
    return EffectEditorRegistry::createPanel<ChorusProcessor> (*this);
}

void ChorusProcessor::loadStateExtras (juce::ValueTree tree)
{
    lfo.loadStateExtras (tree);
    // The LFO's "Warp" is none of the chorus's own parameters, so it travels only as the generator's skew: the
    // parameter is brought to the loaded skew, so that it and the shape the LFO renders agree again.
    auto& warp = *lfo.params[WaveGenProcessor::warpIndex];
    // The skew is a fraction and "Warp" a percentage, so 0.25 becomes 25; an equal value is not
    // set again.
    if (const auto loaded = lfo.generator->skew.load() * 100.0f; warp.getPlainValue() != loaded)
        warp.setPlainValue (loaded);
    // Comes last, so that the percent range holds whatever the LFO's load did to its amplitude
    // parameter.
    shapeDepth();
}

void ChorusProcessor::saveStateExtras (juce::ValueTree tree)
{
    lfo.saveStateExtras (tree);
}
