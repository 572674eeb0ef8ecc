/*
 * Lets JUCE read MP3 data by decoding it with libmpg123; writing is not supported. createReaderFor
 * wraps the stream in a reader and hands it out only if open() succeeds, which must come before
 * any read. open() connects the decoder to the stream through two callbacks, fixes the output to
 * 32-bit float and finds the length. readSamples then decodes in chunks into an interleaved
 * buffer, from which copyOut fills the separate destination channels. The decoder, that buffer and
 * the tracked position carry over from one read to the next, so reads on one reader must not
 * overlap.
 */
#include "framework/Mp3AudioFormat.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace
{
const char* const mp3FormatName = "MP3 file";

// libmpg123 reads its input through these two, with the reader's input stream as the handle.
mpg123_ssize_t readFromStream (void* handle, void* buffer, size_t bytes)
{
    auto* stream = static_cast<juce::InputStream*> (handle);
    // JUCE's read takes an int count, so a larger request is cut to the int maximum and served as
    // a short read.
    const auto wanted = (int) std::min (bytes, (size_t) std::numeric_limits<int>::max());
    const auto got = stream->read (buffer, wanted);
    return got < 0 ? -1 : (mpg123_ssize_t) got;
}

off_t seekInStream (void* handle, off_t offset, int whence)
{
    auto* stream = static_cast<juce::InputStream*> (handle);
    juce::int64 base = 0;
    if (whence == SEEK_CUR)
        base = stream->getPosition();
    else if (whence == SEEK_END)
        base = stream->getTotalLength();
    else if (whence != SEEK_SET)
        return -1;

    // A negative base, such as the total length of a stream that doesn't know it, fails the seek.
    // The subtraction tests for overflow without causing one.
    const auto move = (juce::int64) offset;
    if (base < 0 || (move > 0 && base > std::numeric_limits<juce::int64>::max() - move))
        return -1;
    const auto target = base + move;
    if (target < 0 || ! stream->setPosition (target))
        return -1;
    return (off_t) stream->getPosition();
}

struct HandleDeleter
{
    void operator() (mpg123_handle* handle) const noexcept { mpg123_delete (handle); }
};

bool libraryReady()
{
    // Initialised once, even when several threads arrive together; a failure is remembered and not
    // retried.
    static const bool ready = mpg123_init() == MPG123_OK;
    return ready;
}

class Mp3Reader final : public juce::AudioFormatReader
{
public:
    explicit Mp3Reader (juce::InputStream* source) : juce::AudioFormatReader (source, mp3FormatName) {}

    // Opens the decoder on the stream and scans every frame for the exact length; false when the stream
    // holds no MPEG audio the decoder can use.
    bool open()
    {
        if (! libraryReady())
            return false;
        int error = MPG123_OK;
        decoder.reset (mpg123_new (nullptr, &error));
        if (decoder == nullptr)
            return false;

        auto* const d = decoder.get();
        if (mpg123_param (d, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_FORCE_FLOAT, 0.0) != MPG123_OK)
            return false;
        // Clears the accepted formats so that only float output at the library's listed rates is
        // allowed; copyOut relies on float samples.
        mpg123_format_none (d);
        const long* rates = nullptr;
        size_t rateCount = 0;
        mpg123_rates (&rates, &rateCount);
        for (size_t i = 0; i < rateCount; ++i)
            mpg123_format (d, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

        // The callbacks must be in place before the handle is opened. The null cleanup function
        // leaves the stream's lifetime to the reader.
        if (mpg123_replace_reader_handle (d, readFromStream, seekInStream, nullptr) != MPG123_OK
            || mpg123_open_handle (d, input) != MPG123_OK)
            return false;

        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat (d, &rate, &channels, &encoding) != MPG123_OK || rate <= 0
            || (channels != 1 && channels != 2) || encoding != MPG123_ENC_FLOAT_32)
            return false;
        if (mpg123_scan (d) != MPG123_OK)
            return false;
        const auto length = mpg123_length (d);
        if (length <= 0)
            return false;

        sampleRate = (double) rate;
        numChannels = (unsigned int) channels;
        bitsPerSample = 32;
        // Tells JUCE that the int destination buffers really hold floats, which is why copyOut
        // casts them.
        usesFloatingPointData = true;
        lengthInSamples = (juce::int64) length;
        decodedChannels = channels;
        position = -1; // the first read seeks to where it starts
        // Room for two channels even when the file opens as mono, since readSamples accepts a
        // later change to stereo.
        interleaved.resize ((size_t) chunkFrames * 2);
        return true;
    }

    // The base class deletes its input on destruction; clearing it leaves the stream with the
    // caller after a failed open.
    void forgetStream() noexcept { input = nullptr; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        // Silences what lies past the end and shortens numSamples: with a length of 1000, a read
        // of 300 from 900 goes on with 100. Nothing is left for a start at or past the end.
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                           numSamples, lengthInSamples);
        if (numSamples <= 0)
            return true;

        auto* const d = decoder.get();
        bool ok = true;
        int done = 0;
        // A read that continues where the last one stopped needs no seek. A seek that lands
        // anywhere else counts as a failure.
        if (startSampleInFile != position)
        {
            const auto reached = mpg123_seek (d, (off_t) startSampleInFile, SEEK_SET);
            position = reached;
            ok = reached >= 0 && (juce::int64) reached == startSampleInFile;
        }

        // A decoder call that gives nothing, again and again, is a stream that has nothing more to give.
        for (int idle = 0; ok && done < numSamples && idle < 8;)
        {
            const auto wanted = (size_t) std::min (numSamples - done, chunkFrames);
            size_t bytes = 0;
            const auto result = mpg123_read (d, interleaved.data(), wanted * (size_t) decodedChannels * sizeof (float), &bytes);
            const auto frames = (int) std::min (bytes / (sizeof (float) * (size_t) decodedChannels), wanted);
            copyOut (destChannels, numDestChannels, startOffsetInDestBuffer + done, frames);
            done += frames;
            position += frames;
            idle = frames > 0 ? 0 : idle + 1;

            if (result == MPG123_NEW_FORMAT)
            {
                // A damaged stream can change its layout part way; what follows is mapped onto the
                // channels the file opened with.
                long rate = 0;
                // The frames from this call were already copied with the old channel count; the
                // new one applies from the next call.
                int channels = 0, encoding = 0;
                ok = mpg123_getformat (d, &rate, &channels, &encoding) == MPG123_OK && (channels == 1 || channels == 2)
                     && encoding == MPG123_ENC_FLOAT_32;
                if (ok)
                    decodedChannels = channels;
            }
            else if (result == MPG123_DONE)
            {
                // An early end is not an error: ok stays true and the rest is filled with silence
                // below.
                break;
            }
            else if (result != MPG123_OK)
            {
                ok = false;
            }
        }

        if (done < numSamples)
            for (int c = 0; c < numDestChannels; ++c)
                if (destChannels[c] != nullptr)
                    juce::zeromem (destChannels[c] + startOffsetInDestBuffer + done, sizeof (float) * (size_t) (numSamples - done));
        // Forces the next read to seek, wherever it starts.
        if (! ok)
            position = -1;
        return ok;
    }

private:
    static constexpr int chunkFrames = 4096;

    void copyOut (int* const* destChannels, int numDestChannels, int offset, int frames) const noexcept
    {
        for (int c = 0; c < numDestChannels; ++c)
        {
            if (destChannels[c] == nullptr)
                continue;
            auto* out = reinterpret_cast<float*> (destChannels[c]) + offset;
            // Destination channels beyond the decoded ones repeat the last: mono goes to every
            // channel, and a third channel of a stereo file gets the second.
            const auto* in = interleaved.data() + std::min (c, decodedChannels - 1);
            for (int i = 0; i < frames; ++i)
                out[i] = in[i * decodedChannels];
        }
    }

    // Destroyed before the base class deletes the stream that the decoder reads from.
    std::unique_ptr<mpg123_handle, HandleDeleter> decoder;
    std::vector<float> interleaved;
    int decodedChannels = 0;
    juce::int64 position = -1;
};
} // namespace

Mp3AudioFormat::Mp3AudioFormat() : juce::AudioFormat (mp3FormatName, ".mp3") {}

juce::Array<int> Mp3AudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
}

juce::Array<int> Mp3AudioFormat::getPossibleBitDepths()
{
    return {};
}

juce::AudioFormatReader* Mp3AudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;
    auto reader = std::make_unique<Mp3Reader> (sourceStream);
    if (reader->open())
        return reader.release();
    if (! deleteStreamIfOpeningFails)
        reader->forgetStream();
    return nullptr;
}

juce::AudioFormatWriter* Mp3AudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                          const juce::StringPairArray&, int)
{
    return nullptr;
}
