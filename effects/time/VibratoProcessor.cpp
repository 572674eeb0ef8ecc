/*
 * Replaces the block with a copy of itself read through a delay that an embedded LFO keeps
 * changing. The LFO runs at full scale and the Depth parameter scales the sweep inside the delay
 * line instead, so the LFO's amplitude has to be restored whenever its state is loaded.
 * processHook renders into workBuffer and then copies over the block; prepareHook has to size the
 * ring and buffers beforehand.
 */
#include "effects/time/VibratoProcessor.h"

#include "effects/time/EmbeddedLfo.h"
#include "framework/EffectEditorRegistry.h"
#include "framework/EffectParameters.h"
#include "ui/AP_Editor.h"
#include "ui/AP_Layout.h"
#include "ui/StyleSheet.h"

#include <cmath>

using EffectParameters::addMirror;

VibratoProcessor::VibratoProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    getEnabledParam().setPlainValue (1.0f);
    workBuffer.clear();
    lfoBuffer.clear();

    lfo.generator->waveType.store (0);

    // From here on parameters are added in the order of ParameterIndex, which processHook uses to
    // look up the delay and the depth.
    addMirror (*this, getMixParam(), "Mix");

    auto* delay = params.add (new MidiParam ("Delay", juce::NormalisableRange<float> (0.0f, 1.0f)));
    delay->setParamName ("Delay");
    delay->setUnits ("ms");
    delay->setRange (10.0f, 40.0f);
    delay->setCurrentRange (10.0f, 40.0f);
    delay->setNormalisedValue (0.5f, true, 0.0);

    auto* depth = params.add (new MidiParam ("Depth", juce::NormalisableRange<float> (0.0f, 100.0f)));
    depth->setParamName ("Depth");
    depth->setUnits ("%");
    depth->setCurrentRange (0.0f, 100.0f);
    depth->setPlainValue (50.0f);

    auto& freq = *params.add (new MidiParam ({}, *lfo.params[WaveGenProcessor::freqIndex]));
    freq.setParamName ("Freq");
    freq.setUnits ("Hz");
    freq.setCurrentRange (0.1f, 10.0f);
    freq.setNormalisedValue (0.1f, true, 0.0);
    juce::NormalisableRange<float> beat (1.0f / 64.0f, 2.0f);
    // The skew places 0.25 at the middle of the control: (0.25 - 1/64) / (2 - 1/64) is 0.11811024,
    // and that raised to the skew is 0.5. The value set below is this midpoint.
    beat.skew = (float) (std::log (0.5) / std::log (0.11811024));
    freq.setModeRange (ParameterValueObject::BEAT, beat);
    freq.setSyncType (5);
    freq.setUnits ("meas");
    freq.setPlainValue (0.25f);

    addMirror (*this, *lfo.params[WaveGenProcessor::warpIndex], "Skew");

    setLfoToFullScale (lfo);
    lfo.generator->stereo.store (false);
    lfo.refreshWavetable();
    registerParameters();
}

VibratoProcessor::~VibratoProcessor()
{
    // Has to happen before the members go: loadStateExtras works on lfo, which is destroyed as
    // soon as this body ends.
    waitForLoadThread();
}

void VibratoProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    lfo.setPlayHead (newPlayHead);
}

void VibratoProcessor::prepareHook (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    // Two seconds is far more than the sweep can reach: at 48000 Hz the ring holds 96000 samples,
    // while a 40 ms delay at full depth goes back at most 2 x 1920 = 3840.
    line.prepare ((int) (2.0 * sampleRate), blockSize);
    prepareEmbeddedLfo (lfo, lfoBuffer, workBuffer, sampleRate, blockSize);
}

void VibratoProcessor::processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Switched off: nothing runs and nothing advances.
    if (getEnabledParam().getPlainValue() == 0.0f)
        return;

    const auto n = juce::jmin (buffer.getNumSamples(), workBuffer.getNumSamples(), lfoBuffer.getNumSamples());
    if (n <= 0)
        return;

    // Converts milliseconds to samples: 25 ms at 48000 Hz is 1200. A depth of 50 % makes the sweep
    // centre 600, so the head moves between 0 and 1200 samples behind the write head. At depth 0
    // it sits on the write head and the signal is not delayed.
    line.run (lfo, lfoBuffer, buffer, n, midi, params[delayIndex]->getPlainValue() * (float) getSampleRate() / 1000.0f,
              params[depthIndex]->getNormalisedValue(), workBuffer);

    // The wet signal replaces the channels the block has; the block keeps its size.
    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
        buffer.copyFrom (c, 0, workBuffer, c, 0, n);
}

juce::AudioProcessorEditor* VibratoProcessor::createEditor()
{
    if (auto* styleSheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        styleSheet->setSeedColour (juce::Colours::aquamarine.interpolatedWith (juce::Colours::violet, 0.8f).withBrightness (0.1f));
    auto* content = createUI();
    if (content != nullptr)
        content->setSize (600, 300);
    auto* editor = new AP_Editor (content, this);
    editor->getLayout().setAutomationButtonVisible (false);
    return editor;
}

ColorShiftingComponent* VibratoProcessor::createUI()
{
    return EffectEditorRegistry::createPanel<VibratoProcessor> (*this);
}

void VibratoProcessor::loadStateExtras (juce::ValueTree tree)
{
    lfo.loadStateExtras (tree);
    // Must follow the load, since the restored state can carry another amplitude and the sweep
    // relies on LFO values between -1 and 1.
    setLfoToFullScale (lfo);
}

void VibratoProcessor::saveStateExtras (juce::ValueTree tree)
{
    lfo.saveStateExtras (tree);
}
