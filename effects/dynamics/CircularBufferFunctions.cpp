/*
 * Moves audio between linear blocks and rings under a gain ramp. The four ring functions check or
 * reduce the position first, then hand each channel to forEachRingStretch, which cuts the run
 * wherever the ring ends and calls back with plain contiguous pieces. Those pieces go to
 * copyWithGainRamp or addWithGainRamp, so wrapping and gain arithmetic stay apart. No position is
 * kept here: the caller advances its own after each block.
 */
#include "effects/dynamics/CircularBufferFunctions.h"

namespace
{
// Copies n samples between a linear stretch and a ring, starting at ring index ringStart, in stretches that
// end at the ring's end. Each stretch gets its part of the one ramp from startGain to endGain over n
// samples: a stretch from offset k gets the gain the whole ramp has at k. copyPart (offset, ringIndex,
// count, gainAtStart, gainAtEnd) performs one stretch.
template <typename CopyPart>
void forEachRingStretch (int ringLength, int ringStart, int n, float startGain, float endGain, CopyPart&& copyPart)
{
    const float span = endGain - startGain;
    int offset = 0;
    int ringIndex = ringStart;
    float gainAtOffset = startGain;

    // Needs ringLength above 0 and ringStart inside the ring: otherwise count could be 0 or
    // negative and the loop would not advance. The callers see to both.
    while (offset < n)
    {
        const int count = std::min (ringLength - ringIndex, n - offset);
        const int end = offset + count;
        // With a ring of 8, start 6, n = 4 and gains 0 to 1, the first stretch takes 2 samples
        // from 0 to 0.5 and the second takes 2 from 0.5 to 1. Both step by 0.25, so the wrap is
        // not heard as a kink. The last stretch takes endGain itself, free of rounding.
        const float gainAtEnd = end >= n ? endGain : (float) end * span / (float) n + startGain;
        copyPart (offset, ringIndex, count, gainAtOffset, gainAtEnd);
        offset = end;
        // Only the first stretch can start inside the ring; later ones begin at its first sample.
        ringIndex = 0;
        gainAtOffset = gainAtEnd;
    }
}
} // namespace

void copyWithGainRamp (juce::AudioBuffer<float>& destination, int channel, int destinationStart, const float* source,
                       int count, float startGain, float endGain) noexcept
{
    if (count <= 0)
        return;

    float* out = destination.getWritePointer (channel, destinationStart);
    const float increment = (endGain - startGain) / (float) count;
    if (increment == 0.0f)
    {
        // A gain that never moves: the same products, vector-wise.
        juce::FloatVectorOperations::multiply (out, source, startGain, count);
        return;
    }

    // The running sum gathers a little rounding error, but only within one call:
    // forEachRingStretch computes each stretch's starting gain afresh from the whole ramp.
    float gain = startGain;
    for (int k = 0; k < count; ++k)
    {
        out[k] = source[k] * gain;
        gain += increment;
    }
}

namespace
{
// The count must be above 0, as the increment divides by it; forEachRingStretch passes no empty
// stretch.
void addWithGainRamp (float* out, const float* source, int count, float startGain, float endGain) noexcept
{
    const float increment = (endGain - startGain) / (float) count;
    if (increment == 0.0f)
    {
        juce::FloatVectorOperations::addWithMultiply (out, source, startGain, count);
        return;
    }

    float gain = startGain;
    for (int k = 0; k < count; ++k)
    {
        out[k] += source[k] * gain;
        gain += increment;
    }
}
} // namespace

void addFromCircularBuffer (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& ring,
                            int readPosition, float startGain, float endGain) noexcept
{
    const int ringLength = ring.getNumSamples();
    const int n = destination.getNumSamples();
    // This also catches an empty ring, since no position from 0 up lies below a length of 0.
    if (readPosition >= ringLength || readPosition < 0 || n <= 0)
        return;

    const int numChannels = std::min (ring.getNumChannels(), destination.getNumChannels());
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* source = ring.getReadPointer (ch);
        float* out = destination.getWritePointer (ch);
        forEachRingStretch (ringLength, readPosition, n, startGain, endGain,
                            [&] (int offset, int ringIndex, int stretch, float g0, float g1)
                            { addWithGainRamp (out + offset, source + ringIndex, stretch, g0, g1); });
    }
}

void addToCircularBuffer (juce::AudioBuffer<float>& ring, int writePosition, const juce::AudioBuffer<float>& block,
                          float startGain, float endGain) noexcept
{
    const int ringLength = ring.getNumSamples();
    // A block longer than the ring adds its first ringLength samples, not its newest, and the ramp
    // then reaches endGain across those alone. Each place in the ring is added to at most once.
    const int n = std::min (block.getNumSamples(), ringLength);
    if (writePosition >= ringLength || writePosition < 0 || n <= 0)
        return;

    const int numChannels = std::min (ring.getNumChannels(), block.getNumChannels());
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* source = block.getReadPointer (ch);
        float* out = ring.getWritePointer (ch);
        forEachRingStretch (ringLength, writePosition, n, startGain, endGain,
                            [&] (int offset, int ringIndex, int stretch, float g0, float g1)
                            { addWithGainRamp (out + ringIndex, source + offset, stretch, g0, g1); });
    }
}

void writeToCircularBuffer (juce::AudioBuffer<float>& ring, int writePosition, const juce::AudioBuffer<float>& block,
                            float startGain, float endGain) noexcept
{
    const int ringLength = ring.getNumSamples();
    const int n = block.getNumSamples();
    if (ringLength <= 0 || n <= 0)
        return;

    // The remainder keeps the sign of writePosition: -3 in a ring of 8 stays -3 and becomes 5
    // below.
    int position = writePosition % ringLength;
    if (position < 0)
        position += ringLength;

    // A block longer than the ring: only its newest ringLength samples survive, at the places and under the
    // gains that writing the whole block would have given them.
    int skipped = 0;
    int count = n;
    float firstGain = startGain;
    if (n > ringLength)
    {
        // With a ring of 4, a block of 10, position 1 and gains 0 to 1, 6 samples are skipped,
        // writing starts at 7 % 4 = 3 and the first gain is 0.6. The remaining ramp of 0.4 over 4
        // samples keeps the whole block's step of 0.1.
        skipped = n - ringLength;
        count = ringLength;
        // The sum is taken in 64 bits because position + skipped can exceed an int.
        position = (int) (((int64_t) position + skipped) % ringLength);
        firstGain = (float) skipped * (endGain - startGain) / (float) n + startGain;
    }

    const int numChannels = std::min (ring.getNumChannels(), block.getNumChannels());
    for (int ch = 0; ch < numChannels; ++ch)
    {
        // Offset 0 of the stretches is the first surviving sample, so source has to start at
        // skipped.
        const float* source = block.getReadPointer (ch, skipped);
        forEachRingStretch (ringLength, position, count, firstGain, endGain,
                            [&] (int offset, int ringIndex, int stretch, float g0, float g1)
                            { copyWithGainRamp (ring, ch, ringIndex, source + offset, stretch, g0, g1); });
    }
}

void readFromCircularBuffer (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& ring,
                             int readPosition, float startGain, float endGain) noexcept
{
    const int ringLength = ring.getNumSamples();
    if (readPosition >= ringLength || readPosition < 0)
        return;

    // The length is not capped to the ring's: 10 samples from position 3 of a ring of 4 come in
    // stretches of 1, 4, 4 and 1, repeating the ring's content.
    const int n = destination.getNumSamples();
    const int numChannels = std::min (ring.getNumChannels(), destination.getNumChannels());
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* source = ring.getReadPointer (ch);
        forEachRingStretch (ringLength, readPosition, n, startGain, endGain,
                            [&] (int offset, int ringIndex, int stretch, float g0, float g1)
                            { copyWithGainRamp (destination, ch, offset, source + ringIndex, stretch, g0, g1); });
    }
}

void applyGainToAllChannels (juce::AudioBuffer<float>& buffer, int startSample, int count, float gain) noexcept
{
    // A buffer marked clear holds zeros already, and asking for its write pointer would drop the
    // mark.
    if (buffer.hasBeenCleared() || count <= 0)
        return;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch, startSample), gain, count);
}

void applyGainToWholeBuffer (juce::AudioBuffer<float>& buffer, float gain) noexcept
{
    applyGainToAllChannels (buffer, 0, buffer.getNumSamples(), gain);
}

void resizeRing (juce::AudioBuffer<float>& ring, int numChannels, int length)
{
    if (ring.getNumChannels() == numChannels && ring.getNumSamples() == length)
        return;
    // Old samples are not carried over, and the memory may be reallocated.
    ring.setSize (numChannels, length);
    // Every sample written, whatever the buffer believes it holds.
    ring.setNotClear();
    ring.clear();
}
