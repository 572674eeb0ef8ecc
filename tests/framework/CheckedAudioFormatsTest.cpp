// WAV and AIFF files as the shared format list opens them: what JUCE's writers produce reads back exactly as
// JUCE's own readers read it, and headers JUCE's readers cannot parse safely (channel counts beyond what its
// layouts hold, a sample rate it divides by, an RF64 size its arithmetic overflows on, a label list it never
// leaves, tens of thousands of markers or comments a chunk does not hold) give no reader, leave the stream where
// it was, and the damaged rest either gives no reader or finite audio.
#include "framework/AudioFormats.h"
#include "framework/CheckedAudioFormats.h"

#include "support/AudioFixtures.h"
#include "support/ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>

namespace
{
juce::MemoryBlock bytesOf (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock all;
    for (const auto& part : parts)
        all.append (part.getData(), part.getSize());
    return all;
}

juce::MemoryBlock le (juce::uint64 value, int bytes)
{
    juce::MemoryBlock block;
    for (int i = 0; i < bytes; ++i)
    {
        const auto byte = (juce::uint8) (value >> (8 * i));
        block.append (&byte, 1);
    }
    return block;
}

juce::MemoryBlock id (const char* name)
{
    return { name, 4 };
}

// A chunk with its id and size (the size of the body unless one is given) and the body padded to even length.
juce::MemoryBlock chunk (const char* name, const juce::MemoryBlock& body, std::optional<juce::uint32> declaredSize = {})
{
    auto block = bytesOf ({ id (name), le (declaredSize.value_or ((juce::uint32) body.getSize()), 4), body });
    if (body.getSize() % 2 != 0)
        block.append ("", 1);
    return block;
}

juce::MemoryBlock riffWave (std::initializer_list<juce::MemoryBlock> chunks)
{
    const auto body = bytesOf (chunks);
    return bytesOf ({ id ("RIFF"), le (4 + body.getSize(), 4), id ("WAVE"), body });
}

struct Format
{
    int tag = 1;
    int channels = 2;
    juce::uint32 sampleRate = 44100;
    int bits = 16;
    std::optional<juce::uint32> bytesPerSecond;
    std::optional<juce::uint32> channelMask; // makes it WAVE_FORMAT_EXTENSIBLE with PCM samples
};

juce::MemoryBlock fmtChunk (const Format& f)
{
    const auto frameBytes = (juce::uint32) (f.channels * f.bits / 8);
    auto body = bytesOf ({ le ((juce::uint64) (f.channelMask ? 0xfffe : f.tag), 2), le ((juce::uint64) f.channels, 2),
                           le (f.sampleRate, 4), le (f.bytesPerSecond.value_or (f.sampleRate * frameBytes), 4),
                           le (frameBytes, 2), le ((juce::uint64) f.bits, 2) });
    if (f.channelMask)
    {
        const juce::uint8 pcm[] = { 0x01, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
        body = bytesOf ({ body, le (22, 2), le ((juce::uint64) f.bits, 2), le (*f.channelMask, 4), { pcm, sizeof (pcm) } });
    }
    return chunk ("fmt ", body);
}

juce::MemoryBlock silence (int frames, const Format& f)
{
    juce::MemoryBlock data ((size_t) (frames * f.channels * f.bits / 8), true);
    return chunk ("data", data);
}

juce::MemoryBlock wavOf (const Format& f, int frames = 16)
{
    return riffWave ({ fmtChunk (f), silence (frames, f) });
}

// The input the impulse-response fuzz target found (its first byte picked ".wav"): an extensible header
// declaring 11261 channels and a channel mask that names far fewer.
juce::MemoryBlock fuzzedExtensibleHeader()
{
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream out (bytes, false);
    juce::Base64::convertFromBase64 (out, "UklGRnD/DQBXQVZFSlVOSzQAAAAqqXxg//////8AAAAAAAAAAPf///8AAAEAYDAAGy7RAAAAAAAAAAAAAAAAAAAAAAAAAAAAZm10IOb////+//0r/4C7AAD9/4C7AAAAZQQABklARg5LAQAAAAAAEACAAACqCP///wAAAOD/9woA");
    out.flush();
    return bytes;
}

juce::AudioBuffer<float> toneOn (int channels, int frames)
{
    juce::AudioBuffer<float> audio (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, 0.8f * (float) std::sin (0.01 * (c + 1) * i));
    return audio;
}

// The AIFF input the impulse-response fuzz target found slow (its first byte picked ".aif"): a "COMT" chunk of 18
// bytes declaring 59193 comments, each read into the metadata as three entries.
juce::MemoryBlock fuzzedAiffComments()
{
    const juce::uint8 bytes[] = { 0x46, 0x4f, 0x52, 0x4d, 0x00, 0x00, 0x09, 0x8e, 0x41, 0x49, 0x46, 0x46, 0x43, 0x4f, 0x4d, 0x54,
                                  0x00, 0x00, 0x00, 0x12, 0xe7, 0x39, 0xd8, 0x9a, 0xb8, 0x55, 0x00, 0x00, 0x40, 0x0e, 0xbb, 0x80,
                                  0x00, 0x00, 0x00, 0xb2 };
    return { bytes, sizeof (bytes) };
}

// The AIFF input the impulse-response fuzz target found crashing: a "COMM" chunk of 0 bits per sample, so frames
// of no bytes, which JUCE's reader divides by when it reads.
juce::MemoryBlock fuzzedAiffFormats()
{
    const juce::uint8 bytes[] = { 0x46, 0x4f, 0x52, 0x4d, 0x3c, 0x00, 0x09, 0x8e, 0x41, 0x49, 0x46, 0x46, 0x43, 0x4f, 0x4d, 0x4d,
                                  0x00, 0x00, 0x00, 0x12, 0x00, 0x02, 0x00, 0x00, 0x00, 0x0b, 0x00, 0x00, 0x40, 0x0e, 0xbb, 0x80,
                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x72, 0x72, 0x00, 0x00, 0x09, 0x8e, 0x41, 0x49, 0x46, 0x46,
                                  0x43, 0x4f, 0x4d, 0x4d, 0x00, 0x00, 0x00, 0x12, 0x68, 0x1e, 0x7c, 0x2c, 0xea, 0xca, 0xc8, 0x1e };
    return { bytes, sizeof (bytes) };
}

// JUCE's writer into memory.
template <typename JuceFormat = juce::WavAudioFormat>
juce::MemoryBlock writtenByJuce (const juce::AudioBuffer<float>& audio, double rate, int bits, const juce::StringPairArray& metadata = {})
{
    juce::MemoryBlock bytes;
    {
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            JuceFormat().createWriterFor (stream, rate, (unsigned int) audio.getNumChannels(), bits, metadata, 0));
        if (writer == nullptr)
        {
            delete stream;
            return {};
        }
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    return bytes;
}

// An AIFF file from JUCE's writer with one more chunk appended (and the "FORM" size grown to hold it).
juce::MemoryBlock aiffWith (const juce::MemoryBlock& extraChunk)
{
    auto bytes = bytesOf ({ writtenByJuce<juce::AiffAudioFormat> (toneOn (2, 100), 44100.0, 16), extraChunk });
    const auto formSize = juce::ByteOrder::swapIfLittleEndian ((juce::uint32) bytes.getSize() - 8);
    std::memcpy (static_cast<char*> (bytes.getData()) + 4, &formSize, 4);
    return bytes;
}

// An AIFF file from JUCE's writer with a 16-bit field of its "COMM" chunk replaced.
juce::MemoryBlock aiffCommPatched (int offsetInBody, juce::uint16 value)
{
    auto bytes = writtenByJuce<juce::AiffAudioFormat> (toneOn (2, 100), 44100.0, 16);
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    for (size_t at = 12; at + 8 + (size_t) offsetInBody + 2 <= bytes.getSize(); ++at)
        if (std::memcmp (b + at, "COMM", 4) == 0)
        {
            b[at + 8 + (size_t) offsetInBody] = (juce::uint8) (value >> 8);
            b[at + 8 + (size_t) offsetInBody + 1] = (juce::uint8) value;
            break;
        }
    return bytes;
}

juce::MemoryBlock be (juce::uint32 value, int bytes)
{
    juce::MemoryBlock block;
    for (int i = bytes - 1; i >= 0; --i)
    {
        const auto byte = (juce::uint8) (value >> (8 * i));
        block.append (&byte, 1);
    }
    return block;
}

juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader, int maxFrames = 1 << 20)
{
    juce::AudioBuffer<float> audio ((int) reader.numChannels, (int) juce::jlimit ((juce::int64) 0, (juce::int64) maxFrames, reader.lengthInSamples));
    audio.clear();
    reader.read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

// A stream that says when it is deleted, to check who owns it after a refusal.
struct WatchedStream final : juce::MemoryInputStream
{
    WatchedStream (const juce::MemoryBlock& bytes, bool& deleted) : juce::MemoryInputStream (bytes, false), flag (deleted) {}
    ~WatchedStream() override { flag = true; }
    bool& flag;
};

juce::uint32 dataChunkSize (const juce::MemoryBlock& wav)
{
    const auto* b = static_cast<const char*> (wav.getData());
    for (size_t at = 12; at + 8 <= wav.getSize(); ++at)
        if (std::memcmp (b + at, "data", 4) == 0)
            return juce::ByteOrder::littleEndianInt (b + at + 4);
    return 0;
}

// A file JUCE's writer wrote as RF64: it leaves room for the "ds64" chunk in a "JUNK" chunk right after
// "WAVE", so that chunk becomes "ds64" with the file's size and the given data size.
juce::MemoryBlock asRF64 (juce::MemoryBlock wav, juce::uint64 dataBytes)
{
    auto* b = static_cast<char*> (wav.getData());
    std::memcpy (b, "RF64", 4);
    std::memset (b + 4, 0xff, 4);
    std::memcpy (b + 12, "ds64", 4);
    const auto riffSize = le ((juce::uint64) wav.getSize() - 8, 8), dataSize = le (dataBytes, 8);
    std::memcpy (b + 20, riffSize.getData(), 8);
    std::memcpy (b + 28, dataSize.getData(), 8);
    return wav;
}

struct Refused
{
    const char* name;
    juce::MemoryBlock bytes;
};

std::vector<Refused> refusedHeaders()
{
    const auto stereo = Format {};
    auto list = riffWave ({ fmtChunk (stereo), silence (4, stereo), chunk ("LIST", bytesOf ({ id ("adtl"), id ("labl"), le (4, 4), le (1, 4) }), 4096) });

    auto rf64 = asRF64 (writtenByJuce (toneOn (2, 64), 44100.0, 16), 0x7fffffffffffffffull);

    return {
        { "the fuzzed extensible header", fuzzedExtensibleHeader() },
        { "extensible, 200 channels, a two-channel mask", wavOf ({ .channels = 200, .channelMask = 0x3 }) },
        { "extensible, 129 channels, no mask", wavOf ({ .channels = 129, .channelMask = 0 }) },
        { "extensible, one past the limit", wavOf ({ .channels = maxAudioFileChannels + 1, .channelMask = 0x3f }) },
        { "PCM, 65535 channels", wavOf ({ .channels = 0xffff }, 1) },
        { "no channels", wavOf ({ .channels = 0 }) },
        { "a second format chunk after the data, 300 channels",
          riffWave ({ fmtChunk (stereo), silence (4, stereo), fmtChunk ({ .channels = 300, .channelMask = 0x3 }) }) },
        { "sample rate -1, byte rate -2^31, bits beyond 64",
          wavOf ({ .sampleRate = 0xffffffff, .bits = 0xfff0, .bytesPerSecond = 0x80000000 }, 0) },
        { "RF64 with a data size of 2^63 - 1", rf64 },
        { "a label list running past the end of the file", list },
        { "AIFF, 60000 comments in two bytes", aiffWith (bytesOf ({ id ("COMT"), be (2, 4), be (60000, 2) })) },
        { "AIFF, 65535 markers in a chunk running a megabyte past the end",
          aiffWith (bytesOf ({ id ("MARK"), be (1 << 20, 4), be (65535, 2), juce::MemoryBlock (64, true) })) },
        { "the fuzzed AIFF comment chunk", fuzzedAiffComments() },
        { "AIFF, 0 bits per sample", aiffCommPatched (6, 0) },
        { "AIFF, one channel past the limit", aiffCommPatched (0, maxAudioFileChannels + 1) },
        { "AIFF, 65535 channels", aiffCommPatched (0, 0xffff) },
        { "the fuzzed AIFF of 0 bits per sample", fuzzedAiffFormats() },
    };
}

class CheckedFormatsTest : public ::testing::Test
{
protected:
    void SetUp() override { registerAudioFormats (formats); }

    std::unique_ptr<juce::AudioFormatReader> openShared (const juce::MemoryBlock& bytes)
    {
        return std::unique_ptr<juce::AudioFormatReader> (
            formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (bytes, false)));
    }

    juce::AudioFormat& checkedFormatFor (const juce::MemoryBlock& bytes)
    {
        if (bytes.getSize() >= 4 && std::memcmp (bytes.getData(), "FORM", 4) == 0)
            return aiff;
        return wav;
    }

    static std::unique_ptr<juce::AudioFormatReader> openWithJuce (const juce::MemoryBlock& bytes)
    {
        auto* stream = new juce::MemoryInputStream (bytes, false);
        if (bytes.getSize() >= 4 && std::memcmp (bytes.getData(), "FORM", 4) == 0)
            return std::unique_ptr<juce::AudioFormatReader> (juce::AiffAudioFormat().createReaderFor (stream, true));
        return std::unique_ptr<juce::AudioFormatReader> (juce::WavAudioFormat().createReaderFor (stream, true));
    }

    juce::AudioFormatManager formats;
    CheckedWavAudioFormat wav;
    CheckedAiffAudioFormat aiff;
};
} // namespace

TEST_F (CheckedFormatsTest, TheSharedListOpensWavAndAiffThroughTheChecksWithJucesNamesAndExtensions)
{
    auto* format = dynamic_cast<CheckedWavAudioFormat*> (formats.getDefaultFormat());
    ASSERT_NE (format, nullptr);
    EXPECT_EQ (format->getFormatName(), juce::WavAudioFormat().getFormatName());
    EXPECT_EQ (format->getFileExtensions(), juce::WavAudioFormat().getFileExtensions());
    EXPECT_EQ (formats.findFormatForFileExtension (".wav"), format);

    auto* aiffFormat = dynamic_cast<CheckedAiffAudioFormat*> (formats.findFormatForFileExtension (".aif"));
    ASSERT_NE (aiffFormat, nullptr);
    EXPECT_EQ (aiffFormat->getFormatName(), juce::AiffAudioFormat().getFormatName());
    EXPECT_EQ (aiffFormat->getFileExtensions(), juce::AiffAudioFormat().getFileExtensions());
}

TEST_F (CheckedFormatsTest, HeadersJucesReaderCannotParseGiveNoReaderAndLeaveTheStreamAsItWas)
{
    for (const auto& c : refusedHeaders())
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (openShared (c.bytes), nullptr);

        // Kept by the caller: back where it was, so the next format can try it.
        juce::MemoryInputStream kept (c.bytes, false);
        EXPECT_EQ (checkedFormatFor (c.bytes).createReaderFor (&kept, false), nullptr);
        EXPECT_EQ (kept.getPosition(), 0);

        bool deleted = false;
        EXPECT_EQ (checkedFormatFor (c.bytes).createReaderFor (new WatchedStream (c.bytes, deleted), true), nullptr);
        EXPECT_TRUE (deleted);
    }
}

TEST_F (CheckedFormatsTest, MemoryMappedReadersAreCheckedTheSameWay)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("checked-wav");
    ASSERT_TRUE (folder.createDirectory());
    for (const auto& c : refusedHeaders())
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getChildFile ("refused.wav");
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        EXPECT_EQ (std::unique_ptr<juce::MemoryMappedAudioFormatReader> (checkedFormatFor (c.bytes).createMemoryMappedReader (file)), nullptr);
    }

    const auto audio = toneOn (6, 300);
    const auto bytes = writtenByJuce (audio, 48000.0, 24);
    const auto file = folder.getChildFile ("six.wav");
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (wav.createMemoryMappedReader (file));
    ASSERT_NE (mapped, nullptr);
    ASSERT_TRUE (mapped->mapEntireFile());
    const auto viaJuce = openWithJuce (bytes);
    ASSERT_NE (viaJuce, nullptr);
    EXPECT_TRUE (ql::test::buffersIdentical (readAll (*mapped), readAll (*viaJuce)));
    folder.deleteRecursively();
}

// Everything JUCE's writers produce (plain and extensible WAV headers, integer and float samples, AIFF with
// markers and comments) and an RF64 file read exactly as JUCE's readers read them; so does an extensible header
// at the channel limit whose mask names fewer channels than it has.
TEST_F (CheckedFormatsTest, FilesJucesWritersProduceReadAsJucesReadersReadThem)
{
    struct Case
    {
        std::string name;
        juce::MemoryBlock bytes;
    };
    std::vector<Case> cases;
    for (const int channels : { 1, 2, 6, maxAudioFileChannels })
        for (const int bits : { 16, 24, 32 })
            cases.push_back ({ std::to_string (channels) + " channels, " + std::to_string (bits) + " bits",
                               writtenByJuce (toneOn (channels, 500), 48000.0, bits) });

    auto rf64 = writtenByJuce (toneOn (2, 500), 96000.0, 24);
    rf64 = asRF64 (rf64, dataChunkSize (rf64));
    cases.push_back ({ "RF64", rf64 });

    auto limit = wavOf ({ .channels = maxAudioFileChannels, .channelMask = 0x3 }, 10);
    cases.push_back ({ "extensible at the limit, a two-channel mask", limit });

    juce::StringPairArray marked;
    for (const auto& [key, value] : { std::pair<const char*, const char*> { "NumCuePoints", "2" }, { "NumCueLabels", "2" },
                                      { "Cue0Identifier", "1" }, { "Cue0Offset", "10" }, { "CueLabel0Identifier", "1" },
                                      { "CueLabel0Text", "in" }, { "Cue1Identifier", "2" }, { "Cue1Offset", "90" },
                                      { "CueLabel1Identifier", "2" }, { "CueLabel1Text", "out" }, { "NumCueNotes", "1" },
                                      { "CueNote0TimeStamp", "5" }, { "CueNote0Identifier", "1" }, { "CueNote0Text", "a note" } })
        marked.set (key, value);
    for (const int bits : { 16, 24 })
        cases.push_back ({ "AIFF, markers and a comment, " + std::to_string (bits) + " bits",
                           writtenByJuce<juce::AiffAudioFormat> (toneOn (2, 500), 44100.0, bits, marked) });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto reader = openShared (c.bytes);
        const auto viaJuce = openWithJuce (c.bytes);
        ASSERT_NE (viaJuce, nullptr);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, viaJuce->numChannels);
        EXPECT_EQ (reader->sampleRate, viaJuce->sampleRate);
        EXPECT_EQ (reader->bitsPerSample, viaJuce->bitsPerSample);
        EXPECT_EQ (reader->usesFloatingPointData, viaJuce->usesFloatingPointData);
        EXPECT_EQ (reader->lengthInSamples, viaJuce->lengthInSamples);
        EXPECT_EQ (reader->getChannelLayout(), viaJuce->getChannelLayout());
        EXPECT_EQ (reader->metadataValues, viaJuce->metadataValues);
        EXPECT_GT (reader->lengthInSamples, 0);
        EXPECT_TRUE (ql::test::buffersIdentical (readAll (*reader), readAll (*viaJuce)));
    }
}

// Every truncation of a header and every byte of it replaced, plus random damage over the whole header: either
// no reader, or one within the channel limit whose samples are all finite.
TEST_F (CheckedFormatsTest, DamagedHeadersGiveNoReaderOrFiniteAudio)
{
    const auto whole = writtenByJuce (toneOn (6, 200), 44100.0, 32);
    const int headerBytes = 120;
    std::vector<juce::MemoryBlock> damaged;
    for (int size = 0; size <= headerBytes; ++size)
        damaged.emplace_back (whole.getData(), (size_t) size);
    for (int at = 0; at < headerBytes; ++at)
        for (const juce::uint8 value : { 0x00, 0x7f, 0x80, 0xff })
        {
            auto copy = whole;
            static_cast<juce::uint8*> (copy.getData())[at] = value;
            damaged.push_back (copy);
        }
    juce::Random random (45);
    for (int i = 0; i < 500; ++i)
    {
        auto copy = whole;
        for (int n = 0; n < 4; ++n)
            static_cast<juce::uint8*> (copy.getData())[random.nextInt (headerBytes)] = (juce::uint8) random.nextInt (256);
        damaged.push_back (copy);
    }

    int opened = 0;
    for (size_t i = 0; i < damaged.size(); ++i)
    {
        SCOPED_TRACE (i);
        const auto reader = openShared (damaged[i]);
        if (reader == nullptr)
            continue;
        ++opened;
        ASSERT_GE ((int) reader->numChannels, 1);
        ASSERT_LE ((int) reader->numChannels, maxAudioFileChannels);
        ASSERT_TRUE (ql::test::allFinite (readAll (*reader, 1024)));
    }
    EXPECT_GT (opened, 0); // some damage (a changed sample rate, say) leaves a readable file
}
