// Audio files as the sample players load them: the first byte picks the extension, the rest is the file. A
// load ends with a code; a file that loads holds frames, all of them finite.
#include "FuzzTarget.h"

#include "framework/AudioFormats.h"
#include "sampler/AudioClip.h"
#include "support/AudioFixtures.h"

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace audio_file_fuzz
{

namespace
{
const char* const extensions[] = { ".wav", ".aif", ".flac", ".ogg", ".mp3", ".aiff" };

int fuzzAudioFile (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto file = ql::fuzz::writeScratchFile (juce::String ("input") + extensions[data[0] % 6], data + 1, size - 1);

    AudioClip clip;
    QL_FUZZ_CHECK (clip.loadFromFile (file));
    for (int waited = 0; clip.getLastLoadResult().code == AudioClip::LoadCode::none; ++waited)
    {
        QL_FUZZ_CHECK (waited < 20000); // a load that never ends is a hang
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    if (clip.getLastLoadResult().code != AudioClip::LoadCode::ok)
        return 0;
    QL_FUZZ_CHECK (clip.getNumSamples() > 0);
    AudioClip::ReadScope scope (clip);
    QL_FUZZ_CHECK (scope.isActive());
    for (int c = 0; c < clip.buffer.getNumChannels(); ++c)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (clip.buffer.getReadPointer (c), clip.buffer.getNumSamples());
        QL_FUZZ_CHECK (std::isfinite (range.getStart()) && std::isfinite (range.getEnd()));
    }
    return 0;
}

const ql::fuzz::Registration registration ("audiofile", fuzzAudioFile);

const ql::fuzz::SeedRegistration seeds ("audiofile", [] (const juce::File& folder) {
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    juce::AudioBuffer<float> audio (2, 400);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, 0.5f * std::sin ((float) i * 0.05f * (float) (c + 1)));

    const struct
    {
        const char* formatName;
        int selector;
        int bits;
    } kinds[] = { { "WAV file", 0, 16 }, { "AIFF file", 1, 24 }, { "FLAC file", 2, 16 }, { "Ogg-Vorbis file", 3, 16 } };
    for (const auto& kind : kinds)
    {
        auto* format = formats.findFormatForFileExtension (extensions[kind.selector]);
        if (format == nullptr)
            continue;
        juce::MemoryBlock bytes;
        const auto selector = (char) kind.selector;
        bytes.append (&selector, 1);
        {
            auto* stream = new juce::MemoryOutputStream (bytes, true);
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format->createWriterFor (stream, 44100.0, 2, kind.bits, {}, kind.selector == 3 ? 5 : 0));
            if (writer == nullptr)
            {
                delete stream;
                continue;
            }
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }
        const auto name = juce::String ("tone") + extensions[kind.selector];
        folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize());
        ql::fuzz::writeDamagedCopies (folder, name, bytes);
    }
    ql::fuzz::writeMp3Seed (folder, "tone.mp3", 4, audio, 44100.0);

    // A few hundred bytes of FLAC whose header declares 40 M frames.
    juce::MemoryBlock declares;
    const auto flacSelector = (char) 2;
    declares.append (&flacSelector, 1);
    const auto flac = ql::test::makeFlacDeclaringFrames (773, 40000000);
    declares.append (flac.getData(), flac.getSize());
    folder.getChildFile ("flac-declares-40m-frames-in-773-bytes").replaceWithData (declares.getData(), declares.getSize());
});
} // namespace
} // namespace audio_file_fuzz
