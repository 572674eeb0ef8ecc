/*
 * Runs each block through a wet-only reverb, an embedded Kestro filter and a pre-delay line in a
 * work buffer, then adds the result to the input at half gain. The constructor builds the
 * parameter list, whose order must match ParameterIndex because the rest of the code finds
 * parameters by position. Setting changes travel through pendingSettings and settingsRequested, so
 * processHook alone touches the reverb. The filter is a complete processor of its own, so
 * playhead, prepare, save and load calls are forwarded to it.
 */
#include "effects/time/ReverbProcessor.h"

#include "framework/EffectEditorRegistry.h"
#include "framework/EffectParameters.h"
#include "modulation/ModulatorHost.h"
#include "modulation/SweepLfo.h"
#include "framework/MySharedData.h"
#include "modulation/WaveGenMod.h"

using EffectParameters::addOwn;

ReverbProcessor::ReverbProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    // Same slot order as processHook reads: a block that picks up one changed setting then finds
    // usable values in the other three.
    const float initialSettings[] = { reverbParameters.roomSize, reverbParameters.damping, reverbParameters.width,
                                      reverbParameters.freezeMode };
    for (size_t i = 0; i < pendingSettings.size(); ++i)
        pendingSettings[i].store (initialSettings[i]);

    EffectParameters::addMirror (*this, getMixParam(), "Mix");
    getMixParam().setSkewForCentre (20.0);
    getMixParam().setDefaultValue (0.5f, true);

    auto& preDelayTime = addOwn (*this, "PreDelay");
    preDelayTime.setCurrentRange (0.0f, 200.0f);
    preDelayTime.setUnits ("ms");
    preDelayTime.setSkewForCentre (15.0);
    preDelayTime.setDefaultValue (50.0f, false);
    preDelayTime.setPlainValue (50.0f);

    // Half of 0 to 100 is 50 %, which parameterValueChanged scales to a reverb setting of 0.5.
    for (const char* name : { "Size", "Damping", "Width" })
    {
        auto& p = addOwn (*this, name);
        p.setCurrentRange (0.0f, 100.0f);
        p.setUnits ("%");
        p.setNormalisedValue (0.5f, true, 0.0);
        p.setDefaultValue (0.5f, true);
    }

    auto& freeze = addOwn (*this, "Freeze");
    freeze.setCurrentRange (0.0f, 1.0f);
    freeze.setNormalisedValue (0.0f, true, 0.0);
    freeze.setDefaultValue (0.0f, true);

    // Mirrors follow the filter's own parameter order, so firstFilterIndex plus a Kestro index
    // finds the matching one. The LFO below needs them in place, since it is attached to the
    // mirrored cutoff.
    for (int i = 0; i < KestroProcessor::numParameters; ++i)
        params.add (new MidiParam ("Filter " + juce::String (KestroProcessor::parameterNames[i]), filter.param (i)));

    auto lfo = EffectParameters::addBuiltInSweepLfo (*this, param (filterFreqIndex));

    param (filterFreqIndex).setParamName ("Freq");
    param (filterResIndex).setParamName ("Q");
    if (auto* wave = dynamic_cast<WaveGenMod*> (lfo.get()))
    {
        // One index off on purpose: saved sessions address these by index.
        const struct
        {
            int index;
            MidiParam* source;
            const char* shownAs;
            float value;
        } bindings[] = { { lfoRateIndex, &wave->freqParam, "LFO F", 0.0f },
                         { lfoAmountIndex, &wave->ampParam, "LFO %", 0.0f },
                         { lfoSkewIndex, &wave->skewParam, nullptr, 0.5f },
                         { lfoPhaseIndex, &wave->phaseParam, nullptr, -1.0f } };
        for (const auto& b : bindings)
        {
            // These four positions were filled by the loop above with mirrors of the filter's
            // slope, mode, LFO frequency and LFO amplitude; here they are pointed at the sweep
            // LFO's own parameters instead.
            auto& p = param (b.index);
            p.wrapHostParameter (b.source, false);
            if (b.shownAs != nullptr)
                p.setParamName (b.shownAs);
            // A negative value means leave alone: the phase entry's -1 keeps its current value and
            // default.
            if (b.value >= 0.0f)
            {
                p.setDefaultValue (b.value, true);
                p.setNormalisedValue (b.value, true, 0.0);
            }
        }
    }
    addParamGroup (firstFilterIndex + 1, lfoPhaseIndex, "Filter");

    filter.usesBaseMix = true;
    filter.autoLoadDefaultPreset = false;
    usesBaseMix = true;

    registerParameters();
}

ReverbProcessor::~ReverbProcessor()
{
    // A running session load restores the embedded filter, which is destroyed before the base stops it.
    waitForLoadThread();
}

void ReverbProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    filter.setPlayHead (newPlayHead);
}

//==============================================================================
void ReverbProcessor::prepareHook (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    filter.autoLoadDefaultPreset = false;
    filter.prepareToPlay (sampleRate, blockSize);
    preDelay.prepare (sampleRate);
    // A block size of 0 still gets a one-sample buffer.
    const auto length = juce::jmax (1, blockSize);
    if (workBuffer.getNumSamples() != length)
        workBuffer.setSize (2, length);
    workBuffer.clear();
}

void ReverbProcessor::processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Unprepared: the pre-delay line has no length yet.
    if (! preDelay.isPrepared())
        return;

    // The exchange reads and clears the flag in one step, before the values are loaded. A change
    // that arrives during the copy raises it again, so the following block picks up whatever this
    // one missed.
    if (settingsRequested.exchange (false))
    {
        reverbParameters.roomSize = pendingSettings[0].load();
        reverbParameters.damping = pendingSettings[1].load();
        reverbParameters.width = pendingSettings[2].load();
        reverbParameters.freezeMode = pendingSettings[3].load();
        // Wet only: the dry signal stays in buffer and is joined at the end of this method.
        reverbParameters.wetLevel = 1.0f;
        reverbParameters.dryLevel = 0.0f;
        reverb.setParameters (reverbParameters);
    }

    const auto n = buffer.getNumSamples();
    // Follows blocks of varying length; the last argument lets a shorter block reuse the memory
    // already held.
    if (workBuffer.getNumSamples() != n)
        workBuffer.setSize (2, n, true, true, true);

    const auto channels = juce::jmin (2, buffer.getNumChannels());
    for (int c = 0; c < channels; ++c)
        workBuffer.copyFrom (c, 0, buffer, c, 0, n);
    // A mono block: the cross-feed must not bring back the previous block's second channel.
    for (int c = channels; c < 2; ++c)
        workBuffer.clear (c, 0, n);

    // Works in place and needs both channels, even for a mono block, whose second channel was
    // cleared above.
    reverb.processStereo (workBuffer.getWritePointer (0), workBuffer.getWritePointer (1), n);
    filter.processBlock (workBuffer, midi);
    preDelay.process (workBuffer, PreDelayLine::samplesFor (getSharedData()->getCurrentSampleRate(),
                                                            param (preDelayIndex).getPlainValue()));

    // The input is still untouched in buffer: a dry sample of 0.2 and a wet one of 0.4 leave 0.2 +
    // 0.5 * 0.4 = 0.4.
    for (int c = 0; c < channels; ++c)
        buffer.addFrom (c, 0, workBuffer, c, 0, n, 0.5f);
}

void ReverbProcessor::parameterValueChanged (int parameterIndex, float)
{
    if (parameterIndex < sizeIndex || parameterIndex >= params.size())
        return;

    const auto v = juce::jlimit (0.0f, 1.0f, param (parameterIndex).getPlainValue() / 100.0f);
    // Damping, index 3, lands in slot 3 - 2 = 1. The value is stored before the flag is raised, so
    // a block that sees the flag also sees the value. Parameters past freeze store nothing here.
    if (parameterIndex <= freezeIndex)
        pendingSettings[(size_t) (parameterIndex - sizeIndex)].store (v);
    settingsRequested.store (true);
}

//==============================================================================
ColorShiftingComponent* ReverbProcessor::createUI()
{
    return EffectEditorRegistry::createPanel<ReverbProcessor> (*this);
}

void ReverbProcessor::saveStateExtras (juce::ValueTree tree)
{
    filter.addSessionToState (tree);
}

void ReverbProcessor::loadStateExtras (juce::ValueTree tree)
{
    filter.loadStateTreeNow (tree);
}
