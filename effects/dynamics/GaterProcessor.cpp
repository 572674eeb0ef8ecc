/*
 * Opens and closes a gate by chance as the host position moves from step to step. Each block reads
 * the position, draws against the step's probability when the step has changed, advances the
 * envelope and sets the strip's volume from its level before the strip processes the audio.
 * lastPosition carries the position from one block to the next.
 */
#include "effects/dynamics/GaterProcessor.h"

#include "effects/dynamics/EmbeddedEnvelope.h"
#include "framework/EffectEditorRegistry.h"
#include "framework/MySharedData.h"

#include <cmath>

GaterProcessor::GaterProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    effectTypeId = typeId;
    usesBaseMix = true;

    getMixParam().setNormalisedValue (1.0f, true, 0.0);

    EmbeddedEnvelope::addMirror (*this, envelope.attackParam);
    EmbeddedEnvelope::addMirror (*this, envelope.releaseParam);

    envelope.decayStageEnabled.store (false);
    envelope.sendChangeMessage();

    registerParameters();
}

GaterProcessor::~GaterProcessor() = default;

ColorShiftingComponent* GaterProcessor::createUI()
{
    return EffectEditorRegistry::createPanel<GaterProcessor> (*this);
}

void GaterProcessor::saveStateExtras (juce::ValueTree tree)
{
    sequence.saveTo (tree);
}

void GaterProcessor::loadStateExtras (juce::ValueTree tree)
{
    sequence.loadFrom (tree);
}

void GaterProcessor::prepareHook (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    envelope.setSampleRate ((int) sampleRate);
    EmbeddedEnvelope::reserveOutput (envelope);
}

int GaterProcessor::stepAt (float quarters) noexcept
{
    // Position 5.3 gives 21.2, cut to 21, and step 5; -0.3 gives -1. The caller's limit of 2^28
    // quarters keeps the product at or below 2^30, within an int.
    return (int) (quarters * 4.0f) % ChanceSequence::numSteps;
}

void GaterProcessor::processHook (juce::AudioBuffer<float>& block, juce::MidiBuffer&)
{
    envelope.updateStageTimes();

    // Always fully wet. Set quietly: the audio thread posts no change message.
    getMixParam().setNormalisedValue (1.0f, false, 0.0);

    double quarters = 0.0;
    if (const auto position = getSharedData()->playHead.getPosition())
        if (const auto ppq = position->getPpqPosition())
            if (std::isfinite (*ppq) && std::abs (*ppq) < maxPositionQuarters)
                quarters = *ppq;

    const auto q = (float) quarters;
    const auto step = stepAt (q);
    // One draw per change of step, however many blocks the step lasts; a jump of the transport to
    // another step also draws.
    if (step != stepAt (lastPosition))
    {
        const auto index = step % ChanceSequence::numSteps;
        const auto p = sequence.getProbability (index);
        // nextFloat lies in 0 .. 1 without reaching 1, so probability 0 never opens the gate and 1
        // always does.
        if (p > sequence.random.nextFloat())
        {
            sequence.currentStep.store (index, std::memory_order_relaxed);
            envelope.noteOn (true);
        }
        else
        {
            envelope.noteOff (true);
        }
    }
    lastPosition = q;

    // One level stands for the whole block, while the envelope moves on by the block's length.
    const auto g = envelope.getNextValue (block.getNumSamples());

    // The strip's volume is skewed: the level maps to the plain value in dB, linearly.
    auto& volume = strip.getVolume();
    // Level 0.5 gives -80 + 43 = -37 dB.
    volume.setNormalisedValue (volume.getMaxRange().convertTo0to1 (-80.0f + 86.0f * g), false, 0.0);

    strip.process (block);
}
