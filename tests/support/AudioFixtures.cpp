/*
 * Builds audio files for tests, both well-formed and deliberately damaged. A spec is rendered into
 * a float buffer, which is then encoded by a JUCE format writer or, for MP3, by the external lame
 * tool. The damaged variants load a finished file into memory, cut it short or overwrite some
 * bytes, and write the result to another file; the WAV patchers first locate a chunk by its id.
 * Failures are reported through return values: false, -1 or an empty block.
 */
#include "AudioFixtures.h"
#include "ChildProcesses.h"

#include <cmath>

namespace ql::test
{
juce::AudioBuffer<float> makeFixtureAudio (const FixtureSpec& spec)
{
    juce::AudioBuffer<float> audio (spec.channels, spec.frames);
    for (int ch = 0; ch < spec.channels; ++ch)
    {
        auto* data = audio.getWritePointer (ch);
        for (int i = 0; i < spec.frames; ++i)
        {
            switch (spec.signal)
            {
                case FixtureSignal::tone:
                    // The phase comes from the sample index in double precision instead of being
                    // accumulated, so long tones do not drift. At 1000 Hz and 48000 samples per
                    // second, i = 12 is a quarter period and yields the full level.
                    data[i] = spec.level * (float) std::sin (juce::MathConstants<double>::twoPi * spec.frequency * i / spec.sampleRate);
                    break;
                case FixtureSignal::dc:
                    data[i] = spec.level;
                    break;
                case FixtureSignal::ramp:
                {
                    // The ramp climbs towards the level but starts and ends on zero: five frames
                    // at level 1 give 0, 0.25, 0.5, 0.75, 0. A single frame counts as an edge,
                    // which also avoids dividing by zero. Channels after the first are negated, so
                    // they can be told apart from it.
                    const bool edge = i == 0 || i == spec.frames - 1;
                    const float value = edge ? 0.0f : spec.level * (float) i / (float) (spec.frames - 1);
                    data[i] = ch == 0 ? value : -value;
                    break;
                }
            }
        }
    }
    return audio;
}

namespace
{
bool writeWithFormat (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio,
                      double sampleRate, int bits, int quality)
{
    // JUCE's file output stream appends to an existing file, so old contents must go first.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> out (file.createOutputStream());
    if (out == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (out.get(), sampleRate, (unsigned int) audio.getNumChannels(), bits, {}, quality));
    if (writer == nullptr)
        return false;
    // A created writer owns the stream and deletes it, so the unique_ptr lets go only now; after a
    // failed creation it still frees the stream itself.
    out.release();
    // An empty buffer counts as success and leaves a file without audio frames. The writer
    // finishes the file when it is destroyed on return.
    return audio.getNumSamples() == 0 || writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}
} // namespace

// Encodes through a temporary 16-bit WAV beside the target, for example take-lame-source.wav for
// take.mp3, and needs lame to be runnable.
bool writeMp3 (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const auto wav = file.getSiblingFile (file.getFileNameWithoutExtension() + "-lame-source.wav");
    juce::WavAudioFormat wavFormat;
    if (! writeWithFormat (wavFormat, wav, audio, sampleRate, 16, 0))
        return false;

    // Removes any earlier MP3, so that the existence check at the end cannot pass on a leftover.
    file.deleteFile();
    // Starts as a failure, so a run that sets no exit code is not taken for success.
    int exitCode = -1;
    ql::test::runTool (juce::StringArray { "lame", "--quiet", "-b", "128", wav.getFullPathName(), file.getFullPathName() },
                       &exitCode);
    const bool ok = exitCode == 0;
    wav.deleteFile();
    return ok && file.existsAsFile();
}

bool writeAudioFixture (const juce::File& file, FixtureFormat format, const FixtureSpec& spec)
{
    file.getParentDirectory().createDirectory();
    const auto audio = makeFixtureAudio (spec);
    switch (format)
    {
        case FixtureFormat::wav16: { juce::WavAudioFormat f; return writeWithFormat (f, file, audio, spec.sampleRate, 16, 0); }
        case FixtureFormat::wav24: { juce::WavAudioFormat f; return writeWithFormat (f, file, audio, spec.sampleRate, 24, 0); }
        case FixtureFormat::wav32: { juce::WavAudioFormat f; return writeWithFormat (f, file, audio, spec.sampleRate, 32, 0); }
        case FixtureFormat::aiff24: { juce::AiffAudioFormat f; return writeWithFormat (f, file, audio, spec.sampleRate, 24, 0); }
        case FixtureFormat::flac24: { juce::FlacAudioFormat f; return writeWithFormat (f, file, audio, spec.sampleRate, 24, 0); }
        case FixtureFormat::ogg:
        {
            juce::OggVorbisAudioFormat f;
            // The quality argument is an index into the format's option list; this picks the last
            // entry.
            return writeWithFormat (f, file, audio, spec.sampleRate, 16, f.getQualityOptions().size() - 1);
        }
        case FixtureFormat::mp3: return writeMp3 (file, audio, spec.sampleRate);
    }
    return false;
}

// Encodes 8192 real stereo frames, then makes the header claim declaredFrames and keeps at most
// keepBytes of the file. Returns an empty block if encoding fails or the header is not as
// expected.
juce::MemoryBlock makeFlacDeclaringFrames (size_t keepBytes, juce::uint64 declaredFrames)
{
    juce::AudioBuffer<float> noise (2, 8192);
    // The fixed seed gives the same noise on every run, and noise compresses badly, so plenty of
    // bytes remain to cut from.
    juce::Random random (51);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (c, i, random.nextFloat() - 0.5f);

    juce::MemoryBlock bytes;
    {
        juce::FlacAudioFormat flac;
        // The writer takes over this stream only if it is created, hence the manual delete below.
        // The enclosing scope ends the writer, and with it the stream, before the bytes are
        // inspected and patched.
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream, 44100.0, 2, 16, {}, 0));
        if (writer == nullptr)
        {
            delete stream;
            return {};
        }
        writer->writeFromAudioSampleBuffer (noise, 0, noise.getNumSamples());
    }

    // "fLaC", the STREAMINFO block's 4-byte header, then its fields: the 36-bit total sample count takes the low
    // nibble of its byte 13 and all of bytes 14 to 17.
    constexpr size_t streamInfo = 8;
    if (bytes.getSize() < streamInfo + 34 || std::memcmp (bytes.getData(), "fLaC", 4) != 0)
        return {};
    auto* info = static_cast<juce::uint8*> (bytes.getData()) + streamInfo;
    // The upper nibble of this byte belongs to another field and is kept. The count is stored
    // big-endian: 0x123456789 puts 1 in this nibble and 23 45 67 89 in the next four bytes. Bits
    // above the 36th are dropped.
    info[13] = (juce::uint8) ((info[13] & 0xf0) | ((declaredFrames >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        info[14 + i] = (juce::uint8) (declaredFrames >> (8 * (3 - i)));
    bytes.setSize (juce::jmin (keepBytes, bytes.getSize()));
    return bytes;
}

bool writeTruncatedCopy (const juce::File& source, const juce::File& dest, juce::int64 bytes)
{
    juce::MemoryBlock data;
    if (! source.loadFileAsData (data))
        return false;
    // A negative length gives an empty copy, and one beyond the source gives a full copy.
    data.setSize ((size_t) juce::jlimit ((juce::int64) 0, (juce::int64) data.getSize(), bytes));
    return dest.replaceWithData (data.getData(), data.getSize()) || data.getSize() == 0;
}

bool writePatchedCopy (const juce::File& source, const juce::File& dest, juce::int64 offset, const void* bytes, size_t count)
{
    juce::MemoryBlock data;
    // The patch must lie wholly inside the file, so a copy never grows. The sign is tested before
    // the cast, which would turn a negative offset into a huge one.
    if (! source.loadFileAsData (data) || offset < 0 || (size_t) offset + count > data.getSize())
        return false;
    data.copyFrom (bytes, (size_t) offset, count);
    return dest.replaceWithData (data.getData(), data.getSize());
}

// Returns the offset of the first matching chunk's contents, just past its id and size, or -1 if
// there is none. chunkId must have at least four characters.
juce::int64 findWavChunkBody (const juce::File& file, const char* chunkId)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.getSize() < 12)
        return -1;
    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    size_t pos = 12;
    while (pos + 8 <= data.getSize())
    {
        const auto size = juce::ByteOrder::littleEndianInt (bytes + pos + 4);
        if (std::memcmp (bytes + pos, chunkId, 4) == 0)
            return (juce::int64) pos + 8;
        // RIFF chunks are padded to an even length that the size field leaves out: a chunk at 12
        // with size 5 is followed by one at 12 + 8 + 5 + 1 = 26.
        pos += 8 + size + (size & 1);
    }
    return -1;
}

// Overwrites a field with its low byte first, as WAV stores it; offsetInBody counts from the
// chunk's contents. Fails if the chunk is not found.
bool patchWavField16 (const juce::File& source, const juce::File& dest, const char* chunkId, int offsetInBody, juce::uint16 value)
{
    const auto body = findWavChunkBody (source, chunkId);
    const juce::uint8 bytes[2] = { (juce::uint8) (value & 0xff), (juce::uint8) (value >> 8) };
    return body >= 0 && writePatchedCopy (source, dest, body + offsetInBody, bytes, 2);
}

bool patchWavField32 (const juce::File& source, const juce::File& dest, const char* chunkId, int offsetInBody, juce::uint32 value)
{
    const auto body = findWavChunkBody (source, chunkId);
    juce::uint8 bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = (juce::uint8) (value >> (8 * i));
    return body >= 0 && writePatchedCopy (source, dest, body + offsetInBody, bytes, 4);
}

bool patchWavChunkSize (const juce::File& source, const juce::File& dest, const char* chunkId, juce::uint32 value)
{
    // The size field occupies the four bytes just before the contents, so with contents at 44 this
    // rewrites bytes 40 to 43. The chunk's data stays as it was.
    return patchWavField32 (source, dest, chunkId, -4, value);
}
} // namespace ql::test
