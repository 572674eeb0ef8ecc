/*
 * Turns a local file or the first bytes of a web address into one decoded buffer that the audio
 * callback mixes into its output. A file is decoded inside playFile; an address goes to a Download
 * thread, which returns through installDownload, and both paths meet in startReader and
 * decodePreview. previewLock keeps the buffer and its reader from changing under the callback,
 * while requestId tells a download whether its result is still wanted. prepareToPlay has to supply
 * an output rate first, since without one neither path decodes anything.
 */
#include "library/AudioPlayer.h"

#include "framework/AudioFormats.h"
#include "web/ServiceBaseSetting.h"

#include <algorithm>
#include <cmath>

juce::CriticalSection AudioPlayer::previewLock;

//==============================================================================
// One web preview: fetches the first bytes of an address and hands them to the player while its request is
// still the current one. The player cancels it (stopping a blocked connect or read) and waits for it before it
// goes away, so the thread never outlives the player.
class AudioPlayer::Download : private juce::Thread
{
public:
    Download (AudioPlayer& p, const juce::URL& u, juce::int64 requestId, int maxBytes)
        : juce::Thread ("Preview download"), player (p), url (u), id (requestId), bytesWanted (maxBytes)
    {
        startThread();
    }

    ~Download() override
    {
        cancel();
        stopThread (-1); // waits without killing: the cancelled stream returns promptly
    }

    void cancel()
    {
        // The signal goes up before the lock is taken: fetch() tests it under the same lock, so
        // either it makes no stream or the stream is found here and cancelled.
        signalThreadShouldExit();
        const juce::ScopedLock sl (streamLock);
        if (stream != nullptr)
            stream->cancel();
    }

    bool isDone() const { return ! isThreadRunning(); }

private:
    bool isCurrent() const { return ! threadShouldExit() && player.requestId.load() == id; }

    juce::MemoryBlock fetch()
    {
        juce::WebInputStream* s = nullptr;
        {
            const juce::ScopedLock sl (streamLock);
            if (threadShouldExit())
                return {};
            stream = std::make_unique<juce::WebInputStream> (url, false);
            stream->withConnectionTimeout (connectionTimeoutMs);
            // The raw pointer lets connect and read block without streamLock, which cancel() needs
            // to interrupt them; the stream itself lives until the destructor has joined the
            // thread.
            s = stream.get();
        }

        if (! s->connect (nullptr) || ! isCurrent())
            return {};

        juce::MemoryBlock bytes ((size_t) bytesWanted);
        int got = 0;
        while (got < bytesWanted && isCurrent())
        {
            const auto n = s->read (static_cast<char*> (bytes.getData()) + got, bytesWanted - got);
            if (n <= 0)
                break;
            got += n;
        }
        bytes.setSize ((size_t) got);
        return bytes;
    }

    void run() override
    {
        if (! isCurrent())
            return;

        auto bytes = fetch();

        if (! isCurrent())
            return;

        // Waiting for the lock can take as long as a file decode, so the id is compared again once
        // it is held.
        const juce::ScopedLock sl (previewLock);
        if (player.requestId.load() == id && ! threadShouldExit())
            player.installDownload (std::move (bytes));
    }

    AudioPlayer& player;
    const juce::URL url;
    const juce::int64 id;
    const int bytesWanted;

    juce::CriticalSection streamLock;
    std::unique_ptr<juce::WebInputStream> stream;
};

//==============================================================================
AudioPlayer::AudioPlayer()
{
    registerAudioFormats (formatManager);
    previewBuffer.clear();
}

AudioPlayer::~AudioPlayer()
{
    requestId = 0;
    cancelDownloads();
    // Each destructor joins its thread, and a thread may be waiting for previewLock, so this must
    // not run with that lock held.
    downloads.clear();
}

void AudioPlayer::prepareToPlay (int, double sampleRate)
{
    const auto rate = std::isfinite (sampleRate) && sampleRate > 0.0 && sampleRate < 1.0e7 ? sampleRate : 0.0;
    const juce::ScopedLock sl (previewLock);
    // At 44100 Hz this gives 132300 samples and 1323000 bytes. The limit of 1.0e7 keeps the byte
    // count within 300000000, which fits an int; a refused rate becomes 0, which playFile and
    // installDownload take as no output yet.
    deviceRate = (int) rate;
    maxPreviewSamples = (int) (rate * previewSeconds);
    downloadBytes = bytesPerPreviewSample * maxPreviewSamples.load();

    // The reader may read the download's bytes: it goes with the memory it reads.
    reader.reset();
    downloadData.setSize ((size_t) maxPreviewSamples.load());
}

//==============================================================================
void AudioPlayer::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (! playing.load())
        return;

    const juce::ScopedTryLock tl (previewLock);
    if (! tl.isLocked() || ! playing.load() || info.buffer == nullptr)
        return;

    const int n = info.numSamples;
    const int p = position;
    const int length = previewBuffer.getNumSamples();
    const int previewChannels = previewBuffer.getNumChannels();
    const bool goesOn = p + n < length;
    // With 1000 samples, position 900 and a block of 256, k is 100 and the preview ends in this
    // block.
    const int k = goesOn ? n : length - p;

    if (k > 0 && n > 0 && previewChannels > 0)
    {
        auto& out = *info.buffer;
        // Read before the loop because getWritePointer resets the buffer's cleared flag.
        const bool wasClear = out.hasBeenCleared();
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
        {
            // The modulo sends a mono preview to all outputs and repeats a stereo one over further
            // pairs.
            const auto* src = previewBuffer.getReadPointer (ch % previewChannels, p);
            auto* dst = out.getWritePointer (ch, info.startSample);

            if (wasClear)
                juce::FloatVectorOperations::clear (dst, n);

            if (goesOn)
            {
                juce::FloatVectorOperations::add (dst, src, k);
            }
            else
            {
                // The block in which the preview ends fades the preview's own samples out, not the block.
                const float step = 1.0f / (float) n;
                for (int j = 0; j < k; ++j)
                    dst[j] += src[j] * (1.0f - (float) j * step);
            }
        }
    }

    if (goesOn)
    {
        position = p + n;
    }
    else
    {
        position = 0;
        playing = false;
    }
}

//==============================================================================
void AudioPlayer::play (const juce::URL& url)
{
    const auto text = url.toString (true);

    // Only an address that is still sounding restarts from the buffer; once it has ended or been
    // stopped it is downloaded again.
    if (playing.load() && currentUrl.isNotEmpty() && text == getCurrentSource())
    {
        restart();
        return;
    }

    stop();

    // Only web addresses are fetched: a "file:" address would read this machine's files.
    if (! isFetchableWebAddress (text))
        return;

    currentUrl = text;
    currentFile = {};
    const auto id = ++requestCounter;
    // Set before the thread starts, as run() gives up at once when the id differs. Ids count up
    // from 1, so 0 matches no download.
    requestId = id;

    cancelDownloads();
    // Destroying a download joins its thread, so cancelled ones that are still running stay in the
    // list for a later call and the message thread does not wait for them.
    downloads.erase (std::remove_if (downloads.begin(), downloads.end(), [] (auto& d) { return d->isDone(); }),
                     downloads.end());
    downloads.push_back (std::make_unique<Download> (*this, url, id, downloadBytes.load()));
}

void AudioPlayer::playOrStop (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return;

    const juce::File file (path);
    if (! file.existsAsFile())
    {
        stop();
        return;
    }

    playFile (file);
}

void AudioPlayer::playFile (const juce::File& file)
{
    if (deviceRate.load() == 0)
        return;

    if (previewReady && currentUrl.isEmpty() && file.getFullPathName() == currentFile)
    {
        restart();
        return;
    }

    stop();

    const juce::ScopedLock sl (previewLock);
    currentUrl = {};
    // stop() has cleared playing, but a download already past its last check may have installed
    // its audio since; the state is reset here under the lock, after such an install.
    playing = false;
    previewReady = false;
    previewBuffer.clear();
    position = 0;

    if (! file.existsAsFile())
        return;

    currentFile = file.getFullPathName();
    if (startReader (std::unique_ptr<juce::AudioFormatReader> (formatManager.createReaderFor (file))))
        sendChangeMessage();
}

void AudioPlayer::stop()
{
    requestId = 0;
    cancelDownloads();

    // A call while something sounds only silences it: the source and the decoded buffer stay, so
    // playFile on the same file can restart it. A call with nothing sounding forgets the source,
    // and the next playFile decodes afresh.
    if (playing.exchange (false))
        return;

    currentUrl = {};
    currentFile = {};
    previewReady = false;
}

juce::String AudioPlayer::getCurrentSource() const
{
    if (! playing.load())
        return {};
    if (currentUrl.isNotEmpty())
        return currentUrl;
    if (currentFile.isNotEmpty() && juce::File (currentFile).existsAsFile())
        return currentFile;
    return {};
}

//==============================================================================
void AudioPlayer::restart()
{
    {
        const juce::ScopedLock sl (previewLock);
        position = 0;
        playing = true;
    }
    sendChangeMessage();
}

void AudioPlayer::cancelDownloads()
{
    for (auto& d : downloads)
        d->cancel();
}

void AudioPlayer::installDownload (juce::MemoryBlock&& bytes)
{
    // The old reader may read the old bytes: it goes first.
    reader.reset();
    playing = false;
    previewReady = false;
    downloadData = std::move (bytes);

    if (deviceRate.load() == 0)
        return; // no output rate yet: dropped like a file preview

    // The stream does not copy (false), so the reader works directly on downloadData, which must
    // stay unchanged while that reader exists. An empty download leaves no reader, and listeners
    // are still told.
    std::unique_ptr<juce::AudioFormatReader> newReader;
    if (downloadData.getSize() > 0)
        newReader.reset (formatManager.createReaderFor (
            std::make_unique<juce::MemoryInputStream> (downloadData.getData(), downloadData.getSize(), false)));

    startReader (std::move (newReader));
    sendChangeMessage();
}

bool AudioPlayer::startReader (std::unique_ptr<juce::AudioFormatReader> newReader)
{
    // Decoded audio comes from outside: only a reader with a usable rate, channels and length is kept, so no
    // arithmetic below sees an infinite ratio or a huge size.
    const auto usable = newReader != nullptr && std::isfinite (newReader->sampleRate) && newReader->sampleRate > 0.0
                        && newReader->numChannels > 0 && (int) newReader->numChannels <= maxPreviewChannels
                        && newReader->lengthInSamples > 0;

    reader = usable ? std::move (newReader) : nullptr;
    if (reader == nullptr)
        return false;

    decodePreview();
    return previewReady;
}

void AudioPlayer::decodePreview()
{
    const auto n = (int) juce::jmin (reader->lengthInSamples, (juce::int64) maxPreviewSamples.load());
    const auto channels = (int) reader->numChannels;
    if (n <= 0)
        return;

    // The reader seeks to sample 0 itself; moving its stream underneath it would leave the FLAC decoder
    // reading from a place it does not expect (it never returns).
    previewBuffer.setSize (channels, n, false, false, true);
    reader->read (&previewBuffer, 0, n, 0, true, true);

    const auto ratio = (float) (reader->sampleRate / (double) deviceRate.load());
    if (ratio != 1.0f)
    {
        // The ratio is source rate over output rate: 96000 into 48000 gives 2, so 144000 decoded
        // samples become 72000.
        const auto outLength = (int) ((1.0 / (double) ratio) * (double) n);
        if (! std::isfinite (ratio) || ratio <= 0.0f || outLength <= 0)
            return;

        // Resampling needs a separate source, because the next setSize does not keep the contents
        // and the output can be longer than the input.
        juce::AudioBuffer<float> copy (previewBuffer);
        previewBuffer.setSize (2, outLength, false, false, true);
        juce::LagrangeInterpolator interpolator;
        // A mono source fills both sides; of more than two channels the first two are kept.
        for (int ch = 0; ch < 2; ++ch)
        {
            // The interpolator remembers recent input, which would otherwise carry the end of one
            // channel into the start of the next.
            interpolator.reset();
            interpolator.process ((double) ratio, copy.getReadPointer (ch % channels),
                                  previewBuffer.getWritePointer (ch), outLength, n, 0);
        }
    }

    position = 0;
    previewReady = true;
    playing = true;
}
