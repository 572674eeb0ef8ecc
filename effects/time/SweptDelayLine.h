#pragma once

#include "effects/time/ResamplingReader.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

class WaveGenProcessor;

// The stereo delay line of the vibrato and the chorus: each block is written into a ring, and a read head sweeps
// behind the write head by depth (1 - v[k]) samples, v being the LFO's output, read by one ResamplingReader per
// channel. The depth moves linearly across a block from the previous block's to the new one.
class SweptDelayLine
{
public:
    // wrapReadPosition: the read position is kept inside the ring between blocks (the vibrato's readers run
    // without anti-aliasing, so a jump of one ring length costs nothing); otherwise it may stay negative and only
    // the block's start position is wrapped, so a reader with anti-aliasing never sees that jump as a fast move.
    SweptDelayLine (bool antiAlias, bool wrapReadPosition);

    // A ring of ringLength samples per channel, cleared; readers reset; positions and depth 0; room for the
    // increments of blocks up to blockSize.
    void prepare (int ringLength, int blockSize);

    // Writes the input block into the ring, sweeps the read head by lfo (n values, n = the input's length) around
    // depth (samples) and reads channels 0 and 1 of the ring into output's first n samples.
    void process (const juce::AudioBuffer<float>& input, const float* lfo, float depth, juce::AudioBuffer<float>& output);

    // One block of an effect built on the line: its embedded LFO renders n samples into lfoBuffer, then the block's
    // first n samples sweep around delaySamples x depthFraction and are read into wet. n is the block's length,
    // at most the prepared buffers' length.
    void run (WaveGenProcessor& lfo, juce::AudioBuffer<float>& lfoBuffer, juce::AudioBuffer<float>& block, int n,
              juce::MidiBuffer& midi, float delaySamples, float depthFraction, juce::AudioBuffer<float>& wet);

    std::array<ResamplingReader, 2> readers;
    float previousDepth = 0.0f;
    juce::AudioBuffer<float> delayRing { 2, 2048 };
    float writePosition = 0.0f;
    float readPosition = 0.0f;
    // The LFO's output, then the read increments of the block.
    juce::Array<float> increments;

private:
    const bool wrapsReadPosition;
};
