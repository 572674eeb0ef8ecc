// Impulse-response files as the convolution effects decode them: the first byte picks the extension, the rest
// is the file. A decode ends with a reason or with one channel of finite, audible samples, never longer than
// the cap it was given.
#include "FuzzTarget.h"

#include "effects/time/ImpulseResponseFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace impulse_response_fuzz
{

namespace
{
const char* const extensions[] = { ".wav", ".aif", ".flac", ".ogg", ".mp3", ".aiff" };
constexpr int cap = 3 * 48000;

int fuzzImpulseResponse (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto file = ql::fuzz::writeScratchFile (juce::String ("ir") + extensions[data[0] % 6], data + 1, size - 1);

    ImpulseResponseFile::Decoded decoded;
    const auto reason = ImpulseResponseFile::decode (file, cap, decoded);
    if (reason.isNotEmpty())
    {
        QL_FUZZ_CHECK (decoded.samples.getNumSamples() == 0);
        return 0;
    }

    QL_FUZZ_CHECK (decoded.samples.getNumChannels() == 1);
    QL_FUZZ_CHECK (decoded.samples.getNumSamples() > 0 && decoded.samples.getNumSamples() <= cap);
    QL_FUZZ_CHECK (std::isfinite (decoded.sampleRate) && decoded.sampleRate > 0.0);
    const auto range = juce::FloatVectorOperations::findMinAndMax (decoded.samples.getReadPointer (0),
                                                                   decoded.samples.getNumSamples());
    QL_FUZZ_CHECK (std::isfinite (range.getStart()) && std::isfinite (range.getEnd()));
    QL_FUZZ_CHECK (decoded.samples.getMagnitude (0, 0, decoded.samples.getNumSamples())
                   > ImpulseResponseFile::silenceThreshold);
    return 0;
}

const ql::fuzz::Registration registration ("impulseresponse", fuzzImpulseResponse);

const ql::fuzz::SeedRegistration seeds ("impulseresponse", [] (const juce::File& folder) {
    juce::AudioBuffer<float> audio (2, 600);
    juce::Random random (3);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, (random.nextFloat() - 0.5f) * std::pow (0.99f, (float) i));

    for (const auto& [selector, bits] : { std::pair<char, int> { 0, 24 }, std::pair<char, int> { 1, 16 } })
    {
        juce::MemoryBlock bytes;
        bytes.append (&selector, 1);
        {
            auto* stream = new juce::MemoryOutputStream (bytes, true);
            std::unique_ptr<juce::AudioFormat> format;
            if (selector == 0)
                format = std::make_unique<juce::WavAudioFormat>();
            else
                format = std::make_unique<juce::AiffAudioFormat>();
            std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream, 48000.0, 2, bits, {}, 0));
            if (writer == nullptr)
            {
                delete stream;
                continue;
            }
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }
        const auto name = juce::String ("ir") + extensions[(int) selector];
        folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize());
        ql::fuzz::writeDamagedCopies (folder, name, bytes);
    }
    ql::fuzz::writeMp3Seed (folder, "ir.mp3", 4, audio, 48000.0);
});
} // namespace
} // namespace impulse_response_fuzz
