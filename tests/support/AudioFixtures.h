#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>

namespace ql::test
{
// Audio files written at test time through the formats' own writers (and the "lame" encoder for MP3), plus
// damaged copies of them.
enum class FixtureSignal
{
    tone, // level * sin (2 pi f t) on every channel
    dc,   // level on every sample
    ramp  // channel 0 rises 0 -> level, channel 1 falls 0 -> -level; the first and last samples are 0
};

enum class FixtureFormat
{
    wav16,
    wav24,
    wav32, // float
    aiff24,
    flac24,
    ogg,
    mp3
};

struct FixtureSpec
{
    FixtureSignal signal = FixtureSignal::tone;
    float level = 0.5f;
    double frequency = 1000.0;
    int channels = 2;
    double sampleRate = 48000.0;
    int frames = 48000;
};

// The samples a fixture holds before encoding.
juce::AudioBuffer<float> makeFixtureAudio (const FixtureSpec& spec);

// Writes the fixture to file (replacing it); false when the writer or the encoder failed.
bool writeAudioFixture (const juce::File& file, FixtureFormat format, const FixtureSpec& spec);

// Encodes any audio to an MP3 file with "lame" at 128 kbit/s (replacing it); false when the encoder failed.
bool writeMp3 (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);

// A FLAC stream (stereo, 16 bits, 44.1 kHz, noise) cut to its first `keepBytes` bytes, whose header declares
// `declaredFrames` frames: a few hundred bytes that claim far more audio than they hold.
juce::MemoryBlock makeFlacDeclaringFrames (size_t keepBytes, juce::uint64 declaredFrames);

// The first `bytes` bytes of source written to dest.
bool writeTruncatedCopy (const juce::File& source, const juce::File& dest, juce::int64 bytes);

// A copy of source with `count` bytes at `offset` replaced.
bool writePatchedCopy (const juce::File& source, const juce::File& dest, juce::int64 offset, const void* bytes, size_t count);

// Offset of the first byte after the id and size of a RIFF chunk ("fmt ", "data"), or -1.
juce::int64 findWavChunkBody (const juce::File& file, const char* chunkId);

// Little-endian helpers for patching header fields.
bool patchWavField16 (const juce::File& source, const juce::File& dest, const char* chunkId, int offsetInBody, juce::uint16 value);
bool patchWavField32 (const juce::File& source, const juce::File& dest, const char* chunkId, int offsetInBody, juce::uint32 value);
// The chunk's size field itself.
bool patchWavChunkSize (const juce::File& source, const juce::File& dest, const char* chunkId, juce::uint32 value);

// Same channels, same length, bit for bit the same samples.
inline bool buffersIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}
} // namespace ql::test
