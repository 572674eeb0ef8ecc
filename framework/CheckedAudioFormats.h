#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// The WAV and AIFF formats of the shared format list: JUCE's readers and writers, each with the header
// checked before JUCE's reader parses it. The checks walk the chunks the way JUCE's readers walk them and
// refuse (no reader, the stream where it came in, deleted if the caller asked for that) only what those readers
// cannot parse safely; every other stream goes to JUCE's reader unchanged.

// The most channels any part of the system opens a file with (the sample players' limit); every loader refuses
// more anyway, and it stays well inside the 128 unnamed channels JUCE's layouts can hold.
inline constexpr int maxAudioFileChannels = 64;

// The WAV format ("WAV file", ".wav", ".bwf") of the shared format list: JUCE's reader and writer, with the
// header checked before JUCE's reader sees it. JUCE's reader trusts the header while it parses it: it builds a
// channel layout from every "fmt " chunk (more than 128 channels that the channel mask does not name fall
// outside what a layout can hold), divides by the declared sample rate, adds the RF64 data size to a position,
// and reads the sub-chunks of a label list ("LIST" "adtl") until the list's declared end, forever if that lies
// past the end of the stream. So the chunks are walked first, the way JUCE's reader walks them, and the file is
// refused (no reader) when any "fmt " chunk declares no channels, more than maxAudioFileChannels, or a sample rate that
// is not above zero, when its RF64 data size is beyond any file, or when a label list runs past the end. Every
// other stream goes to JUCE's reader unchanged, at the position it came in at.
class CheckedWavAudioFormat final : public juce::WavAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (juce::FileInputStream* stream) override;
    using juce::WavAudioFormat::createMemoryMappedReader;
};

// The AIFF format ("AIFF file", ".aiff", ".aif"). JUCE's reader takes the last "COMM" chunk's numbers, even
// those of one it gave up on halfway, and divides by the frame size they give when it reads; and it reads every
// marker ("MARK") and comment ("COMT") a chunk declares, up to 65535 of them, into its metadata whether the
// chunk holds them or not. So a file is refused when any "COMM" chunk declares no channels, more than
// maxAudioFileChannels, or frames of less than a byte, or when a "MARK" or "COMT" chunk declares more entries
// than it or the stream can hold (each takes at least eight bytes).
class CheckedAiffAudioFormat final : public juce::AiffAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (juce::FileInputStream* stream) override;
    using juce::AiffAudioFormat::createMemoryMappedReader;
};
