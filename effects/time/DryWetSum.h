#pragma once

#include "effects/dynamics/CircularBufferFunctions.h"

#include <juce_audio_basics/juce_audio_basics.h>

// gain x (block + wet) over the first n samples, written into the channels the block has (at most two): the
// block's own samples are scaled and the wet added; a block flagged clear takes the scaled wet alone. The output
// stage of the effects that mix their dry signal in themselves.
inline void sumDryAndWet (juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& wet, int n, float gain)
{
    const auto wasClear = block.hasBeenCleared();
    applyGainToAllChannels (block, 0, n, gain);
    for (int c = 0; c < juce::jmin (2, block.getNumChannels(), wet.getNumChannels()); ++c)
    {
        if (wasClear)
            block.copyFrom (c, 0, wet.getReadPointer (c), n, gain);
        else
            block.addFrom (c, 0, wet, c, 0, n, gain);
    }
}
