#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Ring-buffer and gain helpers shared by the effects' process hooks. A ring is an ordinary audio buffer
// used as a circle of its own length; the caller keeps its read or write position. All of them work in
// place, take no lock and allocate nothing.
//
// A linear gain ramp over n samples from a to b applies a to the first sample and adds (b - a) / n after
// each sample, so the last sample gets a + (n - 1)(b - a) / n: the end gain itself is never reached, and the
// next block's ramp continues seamlessly from it.

// Gives the ring numChannels x length samples when it has another size, all zero and with its memory in place:
// a buffer already marked clear would get fresh memory that clear() leaves alone, which the system maps page by
// page at the audio thread's first writes. A ring of that size already keeps its samples.
void resizeRing (juce::AudioBuffer<float>& ring, int numChannels, int length);

// Copies the whole block into the ring at writePosition, wrapping at the ring's end, under one linear ramp
// across the block. Positions outside the ring are reduced into it (a negative one counts back from the
// end). A block longer than the ring leaves its newest ring-length samples where a sample-by-sample write
// would have put them. Channels that only one of the two buffers has are left alone; an empty ring is left
// alone.
void writeToCircularBuffer (juce::AudioBuffer<float>& ring, int writePosition, const juce::AudioBuffer<float>& block,
                            float startGain, float endGain) noexcept;

// Fills the whole destination from the ring starting at readPosition, wrapping at the ring's end as often as
// the destination's length needs, under one linear ramp across the destination. A position outside
// 0 .. ring length - 1 leaves the destination untouched.
void readFromCircularBuffer (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& ring,
                             int readPosition, float startGain, float endGain) noexcept;

// Adds the whole destination's length read from the ring at readPosition into the destination, wrapping at
// the ring's end, under one linear ramp across the destination. A position outside 0 .. ring length - 1 adds
// nothing.
void addFromCircularBuffer (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& ring,
                            int readPosition, float startGain, float endGain) noexcept;

// Adds the block into the ring from writePosition, wrapping at the ring's end, under one linear ramp across
// the block (at most one ring length of it). A position outside 0 .. ring length - 1 adds nothing.
void addToCircularBuffer (juce::AudioBuffer<float>& ring, int writePosition, const juce::AudioBuffer<float>& block,
                          float startGain, float endGain) noexcept;

// Writes count samples of source into one channel of destination from destinationStart under a linear ramp
// and marks the destination as not clear; a count of 0 or less does nothing.
void copyWithGainRamp (juce::AudioBuffer<float>& destination, int channel, int destinationStart, const float* source,
                       int count, float startGain, float endGain) noexcept;

// Multiplies count samples from startSample of every channel by gain, unless the buffer is marked clear.
// Gains of 1 and 0 multiply like any other.
void applyGainToAllChannels (juce::AudioBuffer<float>& buffer, int startSample, int count, float gain) noexcept;

// Multiplies every sample of every channel by gain, unless the buffer is marked clear.
void applyGainToWholeBuffer (juce::AudioBuffer<float>& buffer, float gain) noexcept;
