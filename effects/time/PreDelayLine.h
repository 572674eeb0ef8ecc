#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The reverbs' pre-delay: a two-channel circular line of half a second. Each block is written in at the write
// position and read back from the delay before it, whole samples, into the same buffer.
class PreDelayLine
{
public:
    static constexpr double lineSeconds = 0.5;

    // Sizes the line for the rate (reallocating only when the length differs) and clears it.
    void prepare (double sampleRate);
    bool isPrepared() const noexcept { return line.getNumSamples() > 0; }

    // Delays the block in place by delaySamples (truncated to a whole sample); the block must be as long as the
    // samples to process. An unprepared line leaves the block alone.
    void process (juce::AudioBuffer<float>& block, float delaySamples) noexcept;

    // Samples of delay for a time in ms at the given rate.
    static float samplesFor (double sampleRate, float milliseconds) noexcept
    {
        return (float) sampleRate / 1000.0f * milliseconds;
    }

private:
    juce::AudioBuffer<float> line{2, 0};
    int writePosition = 0;
};
