#pragma once

#include "effects/time/WaveGenProcessor.h"

// Runs an embedded LFO's whole audio callback (strips, start-up fade and all) on the first n samples of the
// owner's two-channel LFO buffer, which the owner sizes in its prepare, and returns the view's channel 0. The LFO
// takes the owner's play head when it has none yet. n must not exceed the buffer's length.
inline const float* runEmbeddedLfo (WaveGenProcessor& lfo, juce::AudioBuffer<float>& lfoBuffer, int n,
                                    juce::MidiBuffer& midi, juce::AudioPlayHead* ownerPlayHead)
{
    if (lfo.getPlayHead() == nullptr && ownerPlayHead != nullptr)
        lfo.setPlayHead (ownerPlayHead);

    // A view on the prepared buffer: the LFO advances by exactly n samples and nothing is reallocated.
    juce::AudioBuffer<float> view (lfoBuffer.getArrayOfWritePointers(), 2, n);
    lfo.processBlock (view, midi);
    return lfoBuffer.getReadPointer (0);
}

// The LFO renders at full scale: its amplitude spans 0 to 1 with no unit. Owners that use the LFO's output as a
// plain sweep apply it after construction and again after every load.
inline void setLfoToFullScale (WaveGenProcessor& lfo)
{
    auto& amp = *lfo.params[WaveGenProcessor::ampIndex];
    amp.setRange (0.0f, 1.0f);
    amp.setCurrentRange (0.0f, 1.0f);
    amp.setUnits ({});
    // A value left from the old range (100 %) is brought to the top of the new one.
    if (amp.getPlainValue() != 1.0f)
        amp.setPlainValue (1.0f);
}

// An owner's preparation of its LFO: the LFO's own buffer and the owner's wet buffer become two channels of one
// block, cleared, and the LFO is prepared at the owner's rate and block size.
inline void prepareEmbeddedLfo (WaveGenProcessor& lfo, juce::AudioBuffer<float>& lfoBuffer, juce::AudioBuffer<float>& workBuffer,
                                double sampleRate, int blockSize)
{
    const auto b = juce::jmax (1, blockSize);
    for (auto* buffer : {&lfoBuffer, &workBuffer})
    {
        buffer->setSize (2, b);
        buffer->clear();
    }
    lfo.prepareToPlay (sampleRate, blockSize);
}
