#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A block of uniform noise in [-amplitude, amplitude] on every channel, the same for the same seed.
inline juce::AudioBuffer<float> noiseBlock (int numChannels, int numSamples, float amplitude, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> block (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            block.setSample (c, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
    return block;
}
