/*
 * Adds overlapping grains to a ring and mixes that ring into each rendered block. addGrain writes
 * from readPosition onwards and renderBlock reads and clears from the same place, with no lock
 * between them, so the two must not run at the same time. The window set by prepare bounds the
 * grain length, the ring size and the gain ramp.
 */
#include "effects/time/GrainBuffer.h"

#include "effects/dynamics/CircularBufferFunctions.h"

#include <cmath>

GrainBuffer::GrainBuffer() : ring (2, 20000)
{
    ring.clear();
    dryGain.reset (windowLength);
    dryGain.setCurrentAndTargetValue (0.0f);
}

void GrainBuffer::prepare (int newWindowLength)
{
    if (newWindowLength < 1)
        return;

    windowLength = newWindowLength;
    // A grain spans at most one window from readPosition, so ten windows keep it from wrapping
    // onto its own start.
    const auto ringLength = 10 * newWindowLength;
    resizeRing (ring, 2, ringLength);
    ring.clear();
    readPosition = 0;

    dryGain.reset (windowLength);
    dryGain.setCurrentAndTargetValue (0.0f);
}

void GrainBuffer::addGrain (double position, const juce::AudioBuffer<float>& source, float gain, float rate)
{
    const auto sourceLength = source.getNumSamples();
    // NaN makes every comparison in the next test false, so without this check it would reach the
    // index arithmetic.
    if (! std::isfinite (position) || ! std::isfinite (gain) || ! std::isfinite (rate))
        return;
    if (position < 0.0 || position >= sourceLength || gain < 0.0001f || std::abs (rate) < 0.001f)
        return;

    // At position 4000 in a source of 5000 samples, a window of 2000 is cut to 1000; the fade then
    // divides by 999 and reaches 0 at i = 999.
    const auto length = juce::jmin ((double) windowLength, (double) sourceLength - position);
    if (length < 50.0)
        return;

    const auto ringLength = ring.getNumSamples();
    const auto channels = juce::jmin (source.getNumChannels(), ring.getNumChannels());
    const auto count = (int) std::ceil (length);
    const auto fadeDenominator = length - 1.0;

    double e = position;
    for (int i = 0; i < count; ++i, e += rate)
    {
        // A skipped sample still advances i and e, so the rest of the grain keeps its place in the
        // ring and in the fade.
        if (e < 0.0 || e + 1.0 > sourceLength - 1)
            continue;

        const auto below = (int) std::floor (e);
        const auto above = (int) std::ceil (e);
        const auto t = (float) (e - std::trunc (e));
        const auto envelope = (float) (1.0 - i / fadeDenominator) * gain;
        const auto target = (readPosition + i) % ringLength;

        for (int j = 0; j < channels; ++j)
        {
            const auto* src = source.getReadPointer (j);
            const auto v = src[below] + (src[above] - src[below]) * t;
            ring.getWritePointer (j)[target] += v * envelope;
        }
    }
}

void GrainBuffer::renderBlock (juce::dsp::AudioBlock<float>& block)
{
    const auto numSamples = (int) block.getNumSamples();
    const auto channels = juce::jmin ((int) block.getNumChannels(), 2);
    const auto ringLength = ring.getNumSamples();
    float* ringData[2] = { ring.getWritePointer (0), ring.getWritePointer (1) };

    // Outside a ramp the gain is constant: convert it once.
    auto g = juce::Decibels::decibelsToGain (dryGain.getTargetValue(), -100.0f);

    if (! dryGain.isSmoothing() && ringLength > 0)
    {
        // The same sums, a stretch of the ring at a time.
        if (readPosition < 0 || readPosition >= ringLength)
            readPosition = 0;
        for (int done = 0; done < numSamples;)
        {
            // With a ring of 20000, readPosition 19900 and 512 samples to fill, the first span is
            // 100 and the second 412.
            const auto span = juce::jmin (numSamples - done, ringLength - readPosition);
            for (int j = 0; j < channels; ++j)
            {
                auto* out = block.getChannelPointer ((size_t) j) + done;
                auto* grains = ringData[j] + readPosition;
                for (int i = 0; i < span; ++i)
                {
                    out[i] = g * out[i] + grains[i];
                    grains[i] = 0.0f;
                }
            }
            done += span;
            readPosition += span;
            if (readPosition >= ringLength)
                readPosition = 0;
        }
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        // The ramp advances once per sample, outside the channel loop, so both channels get the
        // same gain. If it ends inside the block, g stays at the target it reached.
        if (dryGain.isSmoothing())
            g = juce::Decibels::decibelsToGain (dryGain.getNextValue(), -100.0f);

        for (int j = 0; j < channels; ++j)
        {
            auto& out = block.getChannelPointer ((size_t) j)[i];
            out = g * out + ringData[j][readPosition];
            ringData[j][readPosition] = 0.0f;
        }

        if (++readPosition >= ringLength)
            readPosition = 0;
    }
}

void GrainBuffer::render (juce::AudioBuffer<float>& buffer)
{
    juce::dsp::AudioBlock<float> block (buffer);
    renderBlock (block);
}

void GrainBuffer::setGainDb (float dB)
{
    dryGain.setCurrentAndTargetValue (dB);
    dryGain.setTargetValue (0.0f);
}
