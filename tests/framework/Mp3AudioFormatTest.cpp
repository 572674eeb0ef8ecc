// MP3 files as every part of the system opens them: through the shared format list, decoded to the tone they
// were encoded from, aligned sample for sample, seekable, and refused or read as silence when damaged.
#include "framework/AudioFormats.h"
#include "framework/Mp3AudioFormat.h"

#include "support/AudioFixtures.h"
#include "support/ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ql::test;

namespace
{
struct Mp3Case
{
    const char* name;
    int channels;
    double sampleRate;
    double frequency; // channel c holds frequency * (1 + c / 2)
    float level;
    // Samples per channel. No length in the table is a multiple of 1152, the samples in one MPEG-1
    // Layer III frame, so each encoding carries padding that the reader has to leave out.
    int frames;
};

// The usual path is source, encode, open, readAll, and then a comparison with a second call of
// source or another read.
class Mp3Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The path is the same for each test, so files left by an earlier one go before the folder
        // is made anew.
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("mp3-format");
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        registerAudioFormats (formats);
    }

    // A 1000 Hz case has 1000 Hz in channel 0 and 1500 Hz in channel 1, so swapped or mixed
    // channels show up as a tone at the wrong frequency.
    static double channelFrequency (const Mp3Case& c, int channel) { return c.frequency * (1.0 + 0.5 * channel); }

    // Depends on the case alone, so a later call gives the very samples that were encoded.
    static juce::AudioBuffer<float> source (const Mp3Case& c)
    {
        juce::AudioBuffer<float> audio (c.channels, c.frames);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.frames; ++i)
                audio.setSample (ch, i, c.level * (float) std::sin (juce::MathConstants<double>::twoPi * channelFrequency (c, ch) * i / c.sampleRate));
        return audio;
    }

    // EXPECT rather than ASSERT, since a gtest ASSERT cannot stand in a function that returns a
    // value. After a failed write the path is still returned.
    juce::File encode (const Mp3Case& c)
    {
        const auto file = folder.getChildFile (c.name);
        EXPECT_TRUE (writeMp3 (file, source (c), c.sampleRate));
        return file;
    }

    // The manager returns a raw pointer that the caller owns, or null when no format takes the
    // file, so tests check for null before using it.
    std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file)
    {
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
    }

    static juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
    {
        juce::AudioBuffer<float> audio ((int) reader.numChannels, (int) reader.lengthInSamples);
        EXPECT_TRUE (reader.read (&audio, 0, audio.getNumSamples(), 0, true, true));
        return audio;
    }

    juce::File folder;
    juce::AudioFormatManager formats;
};

// Tests pick these by index: 0 as the mono case and 1 as the stereo case whose 30000 frames fit
// the fixed read positions. New cases belong at the end.
const Mp3Case cases[] = {
    { "mono44.mp3", 1, 44100.0, 1000.0, 0.5f, 44100 },
    { "stereo44.mp3", 2, 44100.0, 1000.0, 0.5f, 30000 },
    { "mono48.mp3", 1, 48000.0, 440.0, 0.25f, 48000 },
    { "stereo48.mp3", 2, 48000.0, 2000.0, 0.7f, 50000 },
};
} // namespace

TEST_F (Mp3Test, TheSharedListOpensMp3WithTheSystemDecoderAndKeepsTheOtherFormats)
{
    EXPECT_EQ (formats.getDefaultFormat()->getFormatName(), "WAV file");
    juce::StringArray names;
    for (auto* format : formats)
        names.add (format->getFormatName());
    // The comparison includes the order, which matters because a stream without a file name is
    // offered to the formats in turn.
    EXPECT_EQ (names, juce::StringArray ({ "WAV file", "AIFF file", "FLAC file", "Ogg-Vorbis file", "MP3 file" }));
    // The cast checks the class itself, since another format could also call itself "MP3 file".
    // Both spellings of the extension have to lead to it.
    EXPECT_NE (dynamic_cast<Mp3AudioFormat*> (formats.findFormatForFileExtension (".mp3")), nullptr);
    EXPECT_NE (dynamic_cast<Mp3AudioFormat*> (formats.findFormatForFileExtension (".MP3")), nullptr);
    juce::MemoryOutputStream out;
    EXPECT_EQ (Mp3AudioFormat().createWriterFor (&out, 44100.0, 2, 16, {}, 0), nullptr);
}

// The decoder drops the encoder's delay and padding that lame records in the file, so the decoded audio has the
// source's length and lines up with it: the tone's phase over the middle matches the source's within a tenth of
// a sample period. lame encodes 0.45 dB below its input (its own decoder measures the same); beyond that the
// decoded tone differs from the source by under 1 % of its level.
TEST_F (Mp3Test, DecodesEachChannelToItsToneAlignedWithTheSource)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto reader = open (encode (c));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "MP3 file");
        EXPECT_EQ ((int) reader->numChannels, c.channels);
        EXPECT_EQ (reader->sampleRate, c.sampleRate);
        EXPECT_TRUE (reader->usesFloatingPointData);
        EXPECT_EQ (reader->lengthInSamples, c.frames);

        const auto decoded = readAll (*reader);
        const auto original = source (c);
        // Only the middle half is measured, samples 7500 to 22499 of 30000, which keeps the tone's
        // abrupt start and end out of the result.
        const int start = c.frames / 4, count = c.frames / 2;
        for (int ch = 0; ch < c.channels; ++ch)
        {
            SCOPED_TRACE (ch);
            const auto frequency = channelFrequency (c, ch);
            const auto got = measureTone (decoded.getReadPointer (ch), start + count, frequency, c.sampleRate, start);
            const auto want = measureTone (original.getReadPointer (ch), start + count, frequency, c.sampleRate, start);
            // Kept as a plain ratio because the residual below scales the source by it. The
            // expected -0.45 dB is a ratio of about 0.95.
            const auto gain = got.magnitude / want.magnitude;
            EXPECT_NEAR (juce::Decibels::gainToDecibels (gain), -0.45, 0.1);
            // Wraps the difference into -pi to pi: phases of 3.1 and -3.1 differ by 6.2, which
            // becomes about -0.08 instead of nearly a full turn.
            const auto phaseError = std::remainder (got.phase - want.phase, juce::MathConstants<double>::twoPi);
            // One sample of 1000 Hz at 44100 Hz is about 0.142 radians, so the limit there is
            // about 0.014.
            EXPECT_LT (std::abs (phaseError), 0.1 * juce::MathConstants<double>::twoPi * frequency / c.sampleRate);

            // Nothing of the other channel's tone, nor much besides the tone.
            const auto other = channelFrequency (c, 1 - ch);
            // In a mono case this is the tone a second channel would have held, which must be
            // absent as well.
            EXPECT_LT (measureTone (decoded.getReadPointer (ch), start + count, other, c.sampleRate, start).magnitude, 0.01 * want.magnitude);
            // Sums the squared difference from the source at the measured gain, so the known level
            // loss does not count as error. At level 0.5 the RMS limit is 0.005.
            double residual = 0.0;
            for (int i = start; i < start + count; ++i)
                residual += juce::square ((double) decoded.getSample (ch, i) - gain * original.getSample (ch, i));
            EXPECT_LT (std::sqrt (residual / count), 0.01 * c.level);
        }
    }
}

TEST_F (Mp3Test, ReadsAnywhereInAnyOrderAsOneReadFromTheStartDoes)
{
    const auto& c = cases[1];
    const auto reader = open (encode (c));
    ASSERT_NE (reader, nullptr);
    const auto whole = readAll (*reader);

    const int block = 3000;
    // Jumps back and forth, into the middle of a frame, one sample past a frame boundary (8065)
    // and up to the exact end (27000). Each start leaves a whole block inside the file, so
    // indexing the full read stays in range.
    const juce::int64 starts[] = { 20000, 0, 12345, 1152 * 7 + 1, c.frames - block, 20000 + block, 5 };
    for (const auto start : starts)
    {
        SCOPED_TRACE (start);
        juce::AudioBuffer<float> part (2, block);
        ASSERT_TRUE (reader->read (&part, 0, block, start, true, true));
        // Exact equality, not a tolerance. An MP3 frame overlaps the one before and may draw on
        // its bits, so a seek matches only if the decoder was run in ahead of the target.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                ASSERT_EQ (part.getSample (ch, i), whole.getSample (ch, (int) start + i)) << ch << " " << i;
    }

    // Past the end reads as silence.
    juce::AudioBuffer<float> tail (2, 1000);
    // The buffer starts as zeros with a single 1 in its last sample. A reader that left the part
    // past the end untouched would leave that 1 behind and fail the magnitude check.
    tail.applyGain (0.0f);
    tail.setSample (0, 999, 1.0f);
    ASSERT_TRUE (reader->read (&tail, 0, 1000, c.frames - 500, true, true));
    EXPECT_EQ (tail.getSample (0, 0), whole.getSample (0, c.frames - 500));
    EXPECT_EQ (tail.getMagnitude (500, 500), 0.0f);
}

TEST_F (Mp3Test, StreamsAreRecognisedByContent)
{
    const auto mp3 = encode (cases[0]);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (mp3.loadFileAsData (bytes));
    // A stream has no extension, so the formats must judge the bytes. The false means the stream
    // refers to the block without copying it, so the block must stay unchanged while the reader
    // reads.
    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (bytes, false)));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getFormatName(), "MP3 file");
    EXPECT_EQ (reader->lengthInSamples, cases[0].frames);

    const auto wav = folder.getChildFile ("tone.wav");
    ASSERT_TRUE (writeAudioFixture (wav, FixtureFormat::wav16, {}));
    bytes.reset();
    ASSERT_TRUE (wav.loadFileAsData (bytes));
    reader.reset (formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (bytes, false)));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getFormatName(), "WAV file");

    const juce::String text ("This is a note about a sample, not a sample.\n");
    // Plain text has to be turned down by all the registered formats, not just by the MP3 one.
    reader.reset (formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (text.toRawUTF8(), text.getNumBytesAsUTF8(), false)));
    EXPECT_EQ (reader, nullptr);
}

// A damaged file gives no reader, or a reader whose every sample is finite; none of them crashes or hangs.
TEST_F (Mp3Test, DamagedFilesGiveNoReaderOrFiniteAudio)
{
    const auto good = encode (cases[1]);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (good.loadFileAsData (bytes));
    const auto size = (int) bytes.getSize();

    // The value "either" is for damage after which both refusing and opening are acceptable; the
    // finite-audio check still applies if a reader comes back.
    enum class Expect
    {
        noReader,
        reader,
        either
    };
    // The bytes are made only when the case runs. Makers that alter the encoding work on a copy,
    // so each case starts from the undamaged file.
    struct Damage
    {
        const char* name;
        std::function<juce::MemoryBlock()> make;
        Expect expect;
    };
    const auto cut = [&] (int keep) { return juce::MemoryBlock (bytes.getData(), (size_t) keep); };
    // Fixed seeds give the same noise on each run. The flips hit bytes 3, 10, 17 and so on. For
    // the noise in the middle, & ~3 rounds the start down to a multiple of four, 4001 to 4000 for
    // instance, because the random fill stores whole ints.
    const Damage damages[] = {
        { "empty", [] { return juce::MemoryBlock(); }, Expect::noReader },
        { "zeros", [] { return juce::MemoryBlock (8192, true); }, Expect::noReader },
        { "noise", [] { juce::MemoryBlock m (8192); juce::Random r (7); r.fillBitsRandomly (m.getData(), m.getSize()); return m; }, Expect::noReader },
        { "text", [] { const juce::String t = juce::String::repeatedString ("not audio ", 500); return juce::MemoryBlock (t.toRawUTF8(), t.getNumBytesAsUTF8()); }, Expect::noReader },
        { "header only", [&] { return cut (200); }, Expect::noReader },
        { "first half", [&] { return cut (size / 2); }, Expect::reader },
        { "cut mid-frame", [&] { return cut (size - 211); }, Expect::reader },
        { "every 7th byte flipped", [&] { auto m = bytes; for (int i = 3; i < size; i += 7) m[i] = (char) (m[i] ^ 0x5a); return m; }, Expect::either },
        { "middle zeroed", [&] { auto m = bytes; std::memset (m.begin() + size / 3, 0, (size_t) size / 3); return m; }, Expect::reader },
        { "middle noise", [&] { auto m = bytes; juce::Random r (11); r.fillBitsRandomly (m.begin() + (size / 3 & ~3), (size_t) size / 3); return m; }, Expect::reader },
    };

    for (const auto& damage : damages)
    {
        SCOPED_TRACE (damage.name);
        // One name serves all cases, and its extension sends even the zeros and the text to the
        // MP3 format.
        const auto file = folder.getChildFile ("damaged.mp3");
        const auto data = damage.make();
        // An empty block passes whatever the write reports, as the case only needs a file without
        // data.
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()) || data.isEmpty());
        const auto reader = open (file);
        if (damage.expect != Expect::either)
        {
            EXPECT_EQ (reader != nullptr, damage.expect == Expect::reader);
        }
        if (reader == nullptr)
            continue;

        EXPECT_GT (reader->lengthInSamples, 0);
        // The claimed length sizes the buffer below, so a damaged header may not blow it up beyond
        // 300000 frames.
        EXPECT_LE (reader->lengthInSamples, 10 * cases[1].frames);
        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        // The result is deliberately not checked: a read over damage may fail, but what it leaves
        // in the buffer must be finite.
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        EXPECT_TRUE (allFinite (audio));
    }
}

// Every frame of a joint-stereo encoding of wide-band noise switched to intensity stereo: the right channel then
// holds values up to the last long band, so the intensity-stereo start lies past it. The decoder keeps to the
// bands that exist and decodes the file to its full length.
TEST_F (Mp3Test, IntensityStereoStartingPastTheLastBandDecodesWhole)
{
    const int frames = 20000;
    juce::AudioBuffer<float> noise (2, frames);
    juce::Random random (5);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            noise.setSample (ch, i, 0.35f * (2.0f * random.nextFloat() - 1.0f));
    const auto file = folder.getChildFile ("intensity.mp3");
    ASSERT_TRUE (writeMp3 (file, noise, 44100.0));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    // MPEG-1 Layer III bitrates in kbit/s by the header's four-bit index. There are 15 entries,
    // and index 15 is refused before the lookup.
    const int bitrates[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    int patched = 0;
    // The step is taken in the body: one byte while searching for a header, a whole frame after
    // one. The bound keeps all four header bytes inside the block.
    for (size_t i = 0; i + 4 <= bytes.getSize();)
    {
        // Matches the sync bits, MPEG-1, Layer III and the 44100 Hz rate index. The mask 0xfe
        // ignores the bit that tells whether a checksum follows.
        const bool layer3Mpeg1 = data[i] == 0xff && (data[i + 1] & 0xfe) == 0xfa && ((data[i + 2] >> 2) & 3) == 0;
        const auto bitrateIndex = data[i + 2] >> 4;
        if (! layer3Mpeg1 || bitrateIndex == 0 || bitrateIndex == 15)
        {
            ++i;
            continue;
        }
        data[i + 3] = (juce::uint8) ((data[i + 3] & 0x0f) | 0x50); // joint stereo, intensity on, mid/side off
        ++patched;
        // Frame length in bytes plus the padding bit: at 128 kbit/s 417, or 418 when padded.
        // Landing on the next header keeps audio bytes that look like a sync from being patched.
        i += (size_t) (144000 * bitrates[bitrateIndex] / 44100 + ((data[i + 2] >> 1) & 1));
    }
    // 20000 samples take about 18 frames, so more than ten patched shows that the walk really
    // followed them.
    ASSERT_GT (patched, 10);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto reader = open (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->lengthInSamples, frames);
    const auto decoded = readAll (*reader);
    EXPECT_TRUE (allFinite (decoded));
    // Silence would be finite too. Uniform noise of peak 0.35 has an RMS near 0.2, so 0.05 leaves
    // room for coding loss but not for an empty channel.
    EXPECT_GT (decoded.getRMSLevel (0, frames / 4, frames / 2), 0.05f);
}
