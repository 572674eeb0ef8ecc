#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// MP3 files ("MP3 file", ".mp3"), decoded by the system's libmpg123 into 32-bit float, mono or stereo.
// Opening a file scans it whole, so the length is exact (the encoder's delay and padding removed when the
// file names them) and seeking is sample-accurate. A stream without a decodable MPEG audio frame gives no
// reader; frames damaged further on decode as far as they can, and what cannot be decoded reads as silence.
// Reading only: there is no writer.
class Mp3AudioFormat final : public juce::AudioFormat
{
public:
    Mp3AudioFormat();

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override;
    using juce::AudioFormat::createWriterFor;
};
