/*
 * Gates an embedded ADSR envelope with the input's level, deciding once per block. The callback
 * measures each channel's RMS, compares their mean in dB with the threshold, starts or releases
 * the envelope, then takes one envelope value for the block and publishes it through atomics and a
 * queue. Mirrored parameters let the envelope's settings be edited as this effect's own, so the
 * callback refreshes the stage times before it decides.
 */
#include "effects/dynamics/EnvFollowerProcessor.h"

#include "effects/dynamics/DynamicsHelpers.h"
#include "effects/dynamics/EmbeddedEnvelope.h"
#include "framework/EffectEditorRegistry.h"

EnvFollowerProcessor::EnvFollowerProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    levelQueue = new LockFreeQueue();
    envelopeQueue = new LockFreeQueue();

    getEnabledParam().setPlainValue (0.0f);

    auto* mode = params.add (new MidiParam ("Mode", juce::NormalisableRange<float> (0.0f, 1.0f)));
    DynamicsHelpers::makeButton (*mode);
    mode->setUnits ({});
    mode->setPlainValue (0.0f);

    // -40 dB sits at the middle of the travel: skew = ln 0.5 / ln (60 / 94).
    auto* threshold = params.add (new MidiParam ("Threshold", juce::NormalisableRange<float> (0.0f, 1.0f)));
    threshold->setRange (-100.0f, -6.0f);
    threshold->setCurrentRange (-100.0f, -6.0f);
    threshold->setSkewFactor (1.5439288);
    threshold->setUnits ("dB");
    threshold->setPlainValue (-40.0f);
    threshold->setDefaultValue (-40.0f, false);

    // The mirrors must be appended in the order of ParameterIndex, after Mode and Threshold,
    // because that enum indexes params.
    EmbeddedEnvelope::addMirror (*this, envelope.attackParam, "A");
    EmbeddedEnvelope::addMirror (*this, envelope.decayParam, "D");
    EmbeddedEnvelope::addMirror (*this, envelope.sustainParam, "S");
    EmbeddedEnvelope::addMirror (*this, envelope.releaseParam, "R");
    EmbeddedEnvelope::addMirror (*this, envelope.attackSlopeParam, "A Slope");
    EmbeddedEnvelope::addMirror (*this, envelope.releaseSlopeParam, "R Slope");

    envelope.decayStageEnabled.store (true);
    envelope.sendChangeMessage();

    for (auto* p : params)
        p->addListener (this);
    registerParameters();
}

EnvFollowerProcessor::~EnvFollowerProcessor()
{
    for (auto* p : params)
        p->removeListener (this);
}

ColorShiftingComponent* EnvFollowerProcessor::createUI()
{
    return EffectEditorRegistry::createPanel<EnvFollowerProcessor> (*this);
}

void EnvFollowerProcessor::parameterValueChanged (int, float)
{
    // The sample rate is 0 until the effect is prepared, so earlier parameter changes send no
    // message.
    if (getSampleRate() != 0.0)
        sendChangeMessage();
}

void EnvFollowerProcessor::prepareHook (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    envelope.setSampleRate ((int) sampleRate);
    EmbeddedEnvelope::reserveOutput (envelope);
}

void EnvFollowerProcessor::processHook (juce::AudioBuffer<float>& block, juce::MidiBuffer&)
{
    // Host automation of the mirrors reaches the envelope here, without the message thread.
    envelope.updateStageTimes();

    const auto nc = block.getNumChannels();
    const auto n = block.getNumSamples();
    if (nc == 0 || n == 0)
        return;

    rmsLeft.store (block.getRMSLevel (0, 0, n), std::memory_order_relaxed);
    if (nc >= 2)
        rmsRight.store (block.getRMSLevel (1, 0, n), std::memory_order_relaxed);

    // Must run before the new value is stored below, so that previousLevel holds the last block's
    // result.
    previousLevel = envelopeLevel.load (std::memory_order_relaxed);
    if (nc >= 2)
        previousLevelCopy = envelopeLevelCopy.load (std::memory_order_relaxed);

    // RMS values of 0.02 and 0.01 give m = 0.015, about -36.5 dB, which opens the gate at the
    // default -40 dB.
    const auto m = 0.5f * rmsRight.load (std::memory_order_relaxed) + 0.5f * rmsLeft.load (std::memory_order_relaxed);
    const auto level = DynamicsHelpers::gainToDecibels (m);
    const auto threshold = params.getUnchecked (thresholdIndex)->getPlainValue();

    const auto stage = EmbeddedEnvelope::stageOf (envelope);
    const bool releasing = stage == ADSRMod::release;
    // A release may be retriggered, but an envelope already in attack, decay or sustain is left to
    // run. Both comparisons are strict, so a level equal to the threshold changes nothing; silence
    // reads as -100 dB and cannot open the gate even at the lowest threshold.
    if (level > threshold && (stage == ADSRMod::idle || releasing))
        envelope.noteOn (true);
    else if (level < threshold && stage != ADSRMod::idle && ! releasing)
        envelope.noteOff (true);

    const auto value = envelope.getNextValue (n);
    envelopeLevel.store (value, std::memory_order_relaxed);
    envelopeLevelCopy.store (value, std::memory_order_relaxed);

    // The dB conversion above already maps a non-finite level to -100, but the queue gets the
    // linear value and needs its own guard.
    levelQueue->push (std::isfinite (m) ? m : 0.0f);
    envelopeQueue->push (value);
}
