/*
 * Turns an LFO curve into a varying delay. Each block goes into the ring first, then an absolute
 * head position is worked out per sample, and the differences between successive positions become
 * the increments the two readers follow. Both heads and the last depth carry over to the next
 * block, and prepare sets them back to zero.
 */
#include "effects/time/SweptDelayLine.h"

#include "effects/dynamics/CircularBufferFunctions.h"
#include "effects/time/EmbeddedLfo.h"

#include <cmath>

namespace
{
float wrapInto (float x, float length) noexcept
{
    // std::fmod keeps the sign of x, so a negative remainder needs one length added: -100 in a
    // ring of 2048 becomes 1948.
    x = std::fmod (x, length);
    return x < 0.0f ? x + length : x;
}
} // namespace

SweptDelayLine::SweptDelayLine (bool antiAlias, bool wrapReadPosition) : wrapsReadPosition (wrapReadPosition)
{
    delayRing.clear();
    for (auto& reader : readers)
    {
        reader.reset (0.0f);
        reader.antiAlias = antiAlias;
    }
}

void SweptDelayLine::prepare (int ringLength, int blockSize)
{
    delayRing.setSize (2, juce::jmax (4, ringLength));
    delayRing.clear();
    for (auto& reader : readers)
        reader.reset (0.0f);
    // Growth rounds to B + B/2 + 8 with the low three bits cleared; a block never asks for more.
    increments.ensureStorageAllocated (juce::jmax (1, blockSize));
    writePosition = readPosition = 0.0f;
    previousDepth = 0.0f;
}

void SweptDelayLine::process (const juce::AudioBuffer<float>& input, const float* lfo, float depth,
                              juce::AudioBuffer<float>& output)
{
    const auto n = input.getNumSamples();
    // Emptied first, then grown within the reserved storage: shrinking a juce::Array would reallocate it.
    increments.clearQuick();
    increments.resize (n);
    auto* inc = increments.getRawDataPointer();

    // Written before anything is read, because the head can reach into the current block: an LFO
    // value of 1 puts it on sample k itself.
    writeToCircularBuffer (delayRing, (int) writePosition, input, 1.0f, 1.0f);

    const auto length = delayRing.getNumSamples();
    const auto L = (float) length;
    const auto start = wrapInto (readPosition, L);
    if (wrapsReadPosition)
        readPosition = start;

    const auto from = previousDepth;
    for (int k = 0; k < n; ++k)
    {
        // The ramp stops one step short of the new depth, which the next block's first sample
        // takes up: from 0 to 100 over 4 samples gives 0, 25, 50, 75.
        const auto d = from + ((float) k / (float) n) * (depth - from);
        const auto p = writePosition + (float) k - d + lfo[k] * d;
        inc[k] = p - readPosition;
        readPosition = p;
    }

    writePosition = std::fmod (writePosition + (float) n, L);
    // Without wrapping, a head behind the ring's start stays negative: -58 stays -58, where
    // wrapInto gives 1990 for a length of 2048.
    readPosition = wrapsReadPosition ? wrapInto (readPosition, L) : std::fmod (readPosition, L);

    // Both channels in one pass: the same samples and reader states as reading each channel in turn.
    float* outputs[] = {output.getWritePointer (0), output.getWritePointer (1)};
    const float* sources[] = {delayRing.getReadPointer (0), delayRing.getReadPointer (1)};
    ResamplingReader::readAtRates (readers, outputs, sources, length, start, increments, true);

    previousDepth = depth;
}

void SweptDelayLine::run (WaveGenProcessor& lfo, juce::AudioBuffer<float>& lfoBuffer, juce::AudioBuffer<float>& block, int n,
                          juce::MidiBuffer& midi, float delaySamples, float depthFraction, juce::AudioBuffer<float>& wet)
{
    const auto* v = runEmbeddedLfo (lfo, lfoBuffer, n, midi, nullptr);
    const juce::AudioBuffer<float> input (block.getArrayOfWritePointers(), block.getNumChannels(), n);
    process (input, v, depthFraction * delaySamples, wet);
}
