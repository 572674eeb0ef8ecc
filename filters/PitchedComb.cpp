/*
 * Sizes and clears a comb's delay line for a sample rate and converts a pitch in Hz into a delay
 * of one period. setTargetPitch does nothing until prepare has seen a sample rate above zero;
 * after that it compares the new period with the stored one to decide whether the ringing may
 * stay.
 */
#include "filters/PitchedComb.h"

void PitchedComb::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    ready = sampleRate > 0.0;
    maxDelaySamples = ready ? (int32_t) sampleRate : 0;

    // One model filters one channel: the line keeps one channel whatever the spec says.
    delayLine.prepare ({ spec.sampleRate, spec.maximumBlockSize, 1 });
    delayLine.setMaximumDelayInSamples (maxDelaySamples);
    delayLine.reset();
    readDelay = -1.0f; // set the delay again against the new capacity

    dcBlocker.reset();
    if (ready)
        dcBlocker.coefficients = juce::dsp::IIR::Coefficients<float>::makeHighPass (sampleRate, 20.0f);
    dcBlocker.reset();

    clearLoopState();
}

void PitchedComb::reset()
{
    delayLine.reset();
    dcBlocker.reset();
    clearLoopState();
}

void PitchedComb::setTargetPitch (float pitchHz)
{
    if (! ready)
        return;

    const float limited = pitchHz < 20.0f ? 20.0f : std::min (pitchHz, 0.45f * (float) sampleRate);
    const float newDelay = (float) sampleRate / limited;

    if (delaySamples > 0.0f)
    {
        // 440 Hz to 494 Hz gives 0.89 and clears; 440 Hz to 466 Hz gives 0.944 and keeps the line.
        const float ratio = newDelay / delaySamples;
        if (ratio > 1.06f || ratio < 0.94f)
        {
            delayLine.reset();
            clearLoopState();
        }
    }
    delaySamples = newDelay;
    pitch = limited;
}
