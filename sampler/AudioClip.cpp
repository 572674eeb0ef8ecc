/*
 * Holds one stereo clip in memory, loads it on a thread of its own, measures its levels for a
 * waveform and lets it grow inside preallocated recording rooms. A load is a numbered request:
 * startLoad posts it, run picks up the newest, readFile decodes into a private buffer, and install
 * swaps that in only while the number is still current. Where lock is held together with
 * requestLock or pathLock, lock is taken first. ExclusiveScope also turns away new ReadScope
 * holders while the buffer is replaced.
 */
#include "sampler/AudioClip.h"

#include "effects/time/ResamplingReader.h"
#include "framework/AudioFormats.h"
#include "framework/CommonConstants.h"
#include "framework/FileNameHelpers.h"
#include "framework/MySharedData.h"
#include "sampler/AudioFileHeader.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// A FIFO, a device or a directory is no clip file, and opening a FIFO would block the loader.
bool isRegularFile (const juce::String& filePath)
{
    if (filePath.isEmpty() || ! juce::File::isAbsolutePath (filePath))
        return false;
    std::error_code error;
    return std::filesystem::is_regular_file (filePath.toStdString(), error);
}

// Notes when the file has nothing more to give, so that a compressed file cut short is noticed although its
// decoder fills the missing part with zeros. With capReads set it hands out small reads, so that a decoder that
// reads far ahead (FLAC) meets the end of the file close to the samples it is decoding; decoders that expect
// every read to be served in full (WAV, AIFF) must not get the cap.
class DryWatchStream final : public juce::InputStream
{
public:
    explicit DryWatchStream (std::unique_ptr<juce::InputStream> source) : input (std::move (source)) {}

    juce::int64 getTotalLength() override { return input->getTotalLength(); }
    bool isExhausted() override { return input->isExhausted(); }
    juce::int64 getPosition() override { return input->getPosition(); }
    bool setPosition (juce::int64 pos) override { return input->setPosition (pos); }

    int read (void* dest, int maxBytes) override
    {
        // A request for 65536 bytes is served with at most 4096 under the cap. The test below
        // compares with the capped size, so the cap itself does not count as running dry.
        const int wanted = capReads ? juce::jmin (maxBytes, maxReadBytes) : maxBytes;
        const int got = input->read (dest, wanted);
        // isExhausted also catches a read that is served in full but ends exactly on the last
        // byte.
        if (got < wanted || input->isExhausted())
            dry = true;
        return got;
    }

    bool dry = false;
    bool capReads = false;

private:
    static constexpr int maxReadBytes = 4096;
    std::unique_ptr<juce::InputStream> input;
};

// Adds the squares of N runs of samples to their sums, each run in its own order: every sum is the one a plain
// loop over its run gives, to the bit, but the runs' additions overlap instead of each waiting on the one before.
template <int N>
void addSquares (const float* const* runs, int count, double* sums) noexcept
{
    double s[N];
    for (int r = 0; r < N; ++r)
        s[r] = sums[r];
    for (int i = 0; i < count; ++i)
        for (int r = 0; r < N; ++r)
            s[r] += (double) runs[r][i] * (double) runs[r][i];
    for (int r = 0; r < N; ++r)
        sums[r] = s[r];
}

#if defined(__SSE2__)
// addSquares for 2 × Pairs runs, each pair side by side in one register: four samples of both runs of a pair are
// read at once and their squares added in the runs' order, with the same sums to the bit.
template <int Pairs>
void addSquarePairs (const float* const* runs, int count, double* sums) noexcept
{
    __m128d s[Pairs];
    for (int p = 0; p < Pairs; ++p)
        s[p] = _mm_loadu_pd (sums + 2 * p);
    int i = 0;
    for (; i + 4 <= count; i += 4)
        for (int p = 0; p < Pairs; ++p)
        {
            const __m128 a = _mm_loadu_ps (runs[2 * p] + i), b = _mm_loadu_ps (runs[2 * p + 1] + i);
            const __m128 first = _mm_unpacklo_ps (a, b), second = _mm_unpackhi_ps (a, b); // a0 b0 a1 b1, a2 b2 a3 b3
            const __m128d x[4] = { _mm_cvtps_pd (first), _mm_cvtps_pd (_mm_movehl_ps (first, first)),
                                   _mm_cvtps_pd (second), _mm_cvtps_pd (_mm_movehl_ps (second, second)) };
            for (const auto& v : x)
                s[p] = _mm_add_pd (s[p], _mm_mul_pd (v, v));
        }
    for (int p = 0; p < Pairs; ++p)
        _mm_storeu_pd (sums + 2 * p, s[p]);
    // With count 10 the loop above stops at i = 8, and samples 8 and 9 are added here, after the
    // earlier ones, which keeps each run's order.
    for (int r = 0; r < 2 * Pairs; ++r)
        for (int j = i; j < count; ++j)
            sums[r] += (double) runs[r][j] * (double) runs[r][j];
}
#endif

constexpr int maxRunsAtOnce = 8;

// The root mean square of each run (0 for an empty one), several runs at once.
void rmsOfRuns (const float* const* runs, const int* counts, int numRuns, float* results) noexcept
{
    using Adder = void (*) (const float* const*, int, double*) noexcept;
#if defined(__SSE2__)
    // Indexed by group size minus one, so entry k must add exactly k + 1 runs.
    static constexpr Adder adders[maxRunsAtOnce] = { addSquares<1>, addSquarePairs<1>, addSquares<3>, addSquarePairs<2>,
                                                     addSquares<5>, addSquarePairs<3>, addSquares<7>, addSquarePairs<4> };
#else
    static constexpr Adder adders[maxRunsAtOnce] = { addSquares<1>, addSquares<2>, addSquares<3>, addSquares<4>,
                                                     addSquares<5>, addSquares<6>, addSquares<7>, addSquares<8> };
#endif
    for (int first = 0; first < numRuns; first += maxRunsAtOnce)
    {
        const int group = juce::jmin (maxRunsAtOnce, numRuns - first);
        // The adder covers only the length common to the group, and the loop below finishes the
        // longer runs. Counts of 512, 512, 300 and 300 share 300 and leave 212 samples to each of
        // the first two.
        const int shared = *std::min_element (counts + first, counts + first + group);
        double sums[maxRunsAtOnce] = {};
        adders[group - 1] (runs + first, shared, sums);
        for (int r = 0; r < group; ++r)
        {
            const auto* run = runs[first + r];
            const int count = counts[first + r];
            for (int i = shared; i < count; ++i)
                sums[r] += (double) run[i] * (double) run[i];
            results[first + r] = count > 0 ? (float) std::sqrt (sums[r] / count) : 0.0f;
        }
    }
}

bool headerRangeIsBad (int channels, double rate) noexcept
{
    // The range test is negated so that a NaN rate, for which both comparisons are false, counts
    // as bad too.
    return channels <= 0 || channels > AudioClip::maxChannels || ! (rate >= AudioClip::minFileRate && rate <= AudioClip::maxFileRate);
}
// The two channels of a buffer read at a constant step into a new length (the clip's resampler).
juce::AudioBuffer<float> resampleTo (const juce::AudioBuffer<float>& source, int length, int newLength)
{
    juce::AudioBuffer<float> resampled (2, newLength);
    const float step = (float) length / (float) newLength;
    for (int ch = 0; ch < 2; ++ch)
    {
        ResamplingReader resampler;
        resampler.reset (0.0f);
        resampler.readAtConstantRate (resampled.getWritePointer (ch),
                                      source.getReadPointer (juce::jmin (ch, source.getNumChannels() - 1)), length,
                                      0.0f, newLength, step, false);
    }
    return resampled;
}
} // namespace

//==============================================================================
AudioClip::RecordingRoom::RecordingRoom (int numFrames, int numLevelEntries)
    : frames (juce::jmax (0, numFrames)), levelEntries (juce::jmax (0, numLevelEntries))
{
    // One zeroed block holds both channels back to back. The two extra floats keep the allocation
    // non-empty when frames is 0, and reserveRecordingRoom relies on the zeros when it skips
    // copying a cleared buffer.
    data.calloc ((size_t) frames * 2 + 2);
    channels[0] = data.get();
    channels[1] = data.get() + frames;
}

// Tries to enter as a reader without waiting. If a writer is busy, active stays false and no count
// is kept, so the destructor gives back only what was taken.
AudioClip::ReadScope::ReadScope (AudioClip& clipToRead) noexcept : clip (clipToRead)
{
    if (clip.writersBusy.load() != 0)
        return;
    clip.readersInside.fetch_add (1);
    // The second look closes a gap: a writer could arrive between the first test and the
    // increment. It raises writersBusy before it reads readersInside, so at least one side sees
    // the other.
    if (clip.writersBusy.load() == 0)
        active = true;
    else
        clip.readersInside.fetch_sub (1);
}

AudioClip::ReadScope::~ReadScope()
{
    if (active)
        clip.readersInside.fetch_sub (1);
}

AudioClip::ExclusiveScope::ExclusiveScope (AudioClip& clipToChange) : clip (clipToChange)
{
    // Raised before the wait, so new readers are refused while those inside leave. As it is a
    // count, overlapping writers keep readers out until the last of them is done.
    clip.writersBusy.fetch_add (1);
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) maxReaderWaitMs;
    for (int spins = 0; clip.readersInside.load() > 0 && juce::Time::getMillisecondCounter() < deadline; ++spins)
    {
        if (spins < 100)
            std::this_thread::yield();
        else
            juce::Thread::sleep (1);
    }
}

AudioClip::ExclusiveScope::~ExclusiveScope()
{
    clip.writersBusy.fetch_sub (1);
}

//==============================================================================
AudioClip::AudioClip() : juce::Thread ("Clip Loader"), buffer (2, 0)
{
    registerAudioFormats (formats);
}

AudioClip::~AudioClip()
{
    {
        const juce::SpinLock::ScopedLockType sl (requestLock);
        // Outdates a request still being decoded, so the loop in readFile leaves at its next block
        // instead of reading on to the end of the file.
        ++requestSerial;
    }
    signalThreadShouldExit();
    notify();
    stopThread (4000);

    delete offeredRoom.exchange (nullptr);
    collectRetiredRooms();
    buffer = juce::AudioBuffer<float> (2, 0);
    room.reset();
}

bool AudioClip::loadFromFile (const juce::File& file)
{
    return loadFile (file.getFullPathName());
}

// A path that is already loaded is not read again; reload forces it. While a load is running the
// shortcut is off, because getPath may still name the previous clip.
bool AudioClip::loadFile (const juce::String& filePath, bool fadeEnds)
{
    if (filePath.isNotEmpty() && filePath == getPath() && ! loading.load (std::memory_order_acquire))
        return true;
    return startLoad (filePath, fadeEnds);
}

bool AudioClip::reload()
{
    juce::String current;
    bool keepEnds = false;
    {
        const juce::SpinLock::ScopedLockType sl (pathLock);
        current = path;
        keepEnds = pathKeepsEnds;
    }
    return current.isNotEmpty() && startLoad (current, ! keepEnds);
}

// Converts a copy, so lock is free during the slow part, and swaps the result in afterwards. Rates
// that are equal or not positive change nothing, and neither does a call during a load.
void AudioClip::resample (double fromRate, double toRate)
{
    if (! (fromRate > 0.0 && toRate > 0.0) || fromRate == toRate || loading.load (std::memory_order_acquire))
        return;

    juce::AudioBuffer<float> source;
    {
        const juce::ScopedLock sl (lock);
        source.makeCopyOf (buffer);
    }
    const auto length = source.getNumSamples();
    if (length <= 0 || source.getNumChannels() <= 0)
        return;
    // Rounded up, so 1000 frames taken from 44100 to 48000 become ceil (1088.4) = 1089.
    const auto newLength = (int) std::ceil (toRate * (double) length / fromRate);
    if (newLength <= 0 || (double) newLength > maxSeconds * toRate)
        return;

    auto resampled = resampleTo (source, length, newLength);
    float resolution = 0.0f;
    {
        const ExclusiveScope busy (*this);
        const juce::ScopedLock sl (lock);
        buffer = std::move (resampled);
        releaseRoomLocked();
        resolution = levelResolution;
    }
    if (resolution > 0.0f)
        buildLevelTables (resolution);
    sendChangeMessage();
}

// Returns before anything is decoded: true means the request was posted, and the outcome follows
// through getLastLoadResult and a change message. A missing file is refused at once and leaves the
// current clip and a running load alone.
bool AudioClip::startLoad (const juce::String& filePath, bool fadeEnds)
{
    if (! isRegularFile (filePath))
    {
        const juce::SpinLock::ScopedLockType sl (pathLock);
        lastResult = { LoadCode::missing, filePath };
        return false;
    }

    deletePreviewBeside (juce::File (filePath));

    {
        const juce::SpinLock::ScopedLockType sl (requestLock);
        // There is one pending slot, so a new request replaces one not yet picked up, and the
        // raised serial cancels the one being decoded. The serial and loading change under one
        // lock, which keeps finishRequest from lowering loading on behalf of a request that was
        // just replaced.
        pending = { requestSerial.load() + 1, filePath, fadeEnds };
        requestSerial.store (pending.serial);
        loading.store (true, std::memory_order_release);
    }

    if (sampleRate.load() <= 0.0f)
        sampleRate.store (MySharedData::getInstance()->getCurrentSampleRate());

    if (! isThreadRunning())
        startThread();
    notify();
    return true;
}

void AudioClip::deletePreviewBeside (const juce::File& file) const
{
    // For kick.wav this is kick_p.mp3 in the same folder. It is deleted only beneath one of the
    // two downloads folders and stays anywhere else.
    const auto preview = file.getSiblingFile (file.getFileNameWithoutExtension() + "_p.mp3");
    if (! preview.existsAsFile())
        return;
    if (preview.isAChildOf (userDownloadsFolder()) || preview.isAChildOf (commonDownloadsFolder()))
        preview.deleteFile();
}

bool AudioClip::isCurrent (juce::uint32 serial) const noexcept
{
    return requestSerial.load() == serial;
}

void AudioClip::run()
{
    while (! threadShouldExit())
    {
        Request request;
        {
            const juce::SpinLock::ScopedLockType sl (requestLock);
            // Copying the request and marking it handled under one lock hands each one out once. A
            // serial still at 0 afterwards means nothing new was posted.
            if (pending.serial != handledSerial)
            {
                request = pending;
                handledSerial = pending.serial;
            }
        }

        if (request.serial == 0)
        {
            // A notify that arrives just before this wait is not lost: the thread's event stays
            // signalled and the wait returns at once.
            wait (-1);
            continue;
        }

        finishRequest (request, readFile (request));
        sendChangeMessage();
    }
}

void AudioClip::finishRequest (const Request& request, LoadCode code)
{
    {
        const juce::SpinLock::ScopedLockType sl (pathLock);
        lastResult = { code, request.path };
    }
    const juce::SpinLock::ScopedLockType sl (requestLock);
    if (requestSerial.load() == request.serial)
        loading.store (false, std::memory_order_release);
}

AudioClip::LoadCode AudioClip::readFile (const Request& request)
{
    if (! isRegularFile (request.path))
        return LoadCode::missing;

    const juce::File file (request.path);
    double rate = sampleRate.load();
    if (rate <= 0.0)
        rate = 44100.0;

    // The header's own numbers, before any decoder trusts them.
    const auto header = AudioFileHeader::read (file);
    if (header.found)
    {
        if (headerRangeIsBad (header.numChannels, header.sampleRate))
            return LoadCode::badHeader;
        // In a 1000-byte file whose data starts at byte 44, a header may promise at most 956
        // bytes; one that promises 2000 is reported as truncated.
        if (header.dataBytes > header.fileBytes - header.dataOffset)
            return LoadCode::truncated;
    }

    auto fileStream = file.createInputStream();
    if (fileStream == nullptr)
        return LoadCode::missing;
    // The reader takes over the stream, so watch is only borrowed: it is valid while reader lives
    // and must not be used after reader.reset() below.
    auto* watch = new DryWatchStream (std::make_unique<juce::BufferedInputStream> (fileStream.release(), 65536, true));
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::unique_ptr<juce::InputStream> (watch)));
    if (reader == nullptr)
        return LoadCode::notAudio;

    if (headerRangeIsBad ((int) reader->numChannels, reader->sampleRate))
        return LoadCode::badHeader;

    const auto frames = reader->lengthInSamples;
    if (frames <= 0)
        return LoadCode::empty;

    const double limit = maxSeconds * rate;
    // Both lengths are limited, because a low file rate makes the resampled clip the longer one:
    // 8000 frames at 8000 Hz become 48000 at 48000 Hz. The comparison is made in double, before
    // either length is cast to int.
    const double resampledLength = std::ceil (rate * (double) frames / reader->sampleRate);
    if ((double) frames > limit || resampledLength > limit)
        return LoadCode::tooLong;

    // The header check above vouches for the length only when the file's own PCM reader opened it. Any other
    // decoder (one that found its sync inside a WAV or AIFF file its own reader refused) declares a length of
    // its own, watched for running dry like every compressed format.
    const auto readerName = reader->getFormatName();
    const bool compressed = ! (header.found && (readerName == juce::WavAudioFormat().getFormatName()
                                                || readerName == juce::AiffAudioFormat().getFormatName()));
    const int length = (int) frames;
    // A compressed file's header declares a length nothing vouches for (a few hundred bytes may declare half an
    // hour): its buffer grows with what is actually decoded, never past the declared length.
    int capacity = compressed ? juce::jmin (length, 2 * readBlockFrames) : length;
    juce::AudioBuffer<float> decoded (2, capacity);
    decoded.clear();
    // Opening the reader may already have touched the end of the file, so the flag starts afresh
    // for the sample data.
    watch->dry = false;
    watch->capReads = reader->getFormatName() == juce::FlacAudioFormat().getFormatName();
    juce::int64 dryAt = -1;

    for (int pos = 0; pos < length; pos += readBlockFrames)
    {
        if (threadShouldExit() || ! isCurrent (request.serial))
            return LoadCode::cancelled;

        const int count = juce::jmin (readBlockFrames, length - pos);
        if (pos + count > capacity)
        {
            // Doubling keeps the number of copies small: with blocks of B frames the capacity goes
            // 2B, 4B, 8B, until the declared length caps it. The 64-bit arithmetic keeps the
            // doubling from overflowing an int.
            capacity = (int) juce::jmin ((juce::int64) length, juce::jmax (2 * (juce::int64) capacity, (juce::int64) (pos + count)));
            decoded.setSize (2, capacity, true, true);
        }
        reader->read (&decoded, pos, count, pos, true, true);
        if (reader->numChannels == 1)
            decoded.copyFrom (1, pos, decoded, 0, pos, count);
        if (watch->dry && dryAt < 0)
        {
            // The position is known only to the block. With ten blocks declared, running dry in
            // the third gives 3 + 1 < 10, which is truncated; in the ninth, 9 + 1 is not below 10
            // and the clip is kept, since a decoder may read ahead to the end of an intact file.
            dryAt = pos + count;
            // Ran dry more than a block before its declared end: no need to read the silence after it.
            if (compressed && dryAt + readBlockFrames < frames)
                return LoadCode::truncated;
        }
    }

    const double fileRate = reader->sampleRate;
    reader.reset();

    if (fileRate != rate)
    {
        if (threadShouldExit() || ! isCurrent (request.serial))
            return LoadCode::cancelled;

        decoded = resampleTo (decoded, length, (int) resampledLength);
    }

    if (request.fadeEnds)
        fadeEdges (decoded, rate);

    if (threadShouldExit() || ! install (std::move (decoded), request, (float) rate))
        return LoadCode::cancelled;
    return LoadCode::ok;
}

bool AudioClip::install (juce::AudioBuffer<float>&& decoded, const Request& request, float rate)
{
    const ExclusiveScope busy (*this);
    const juce::ScopedLock sl (lock);
    {
        const juce::SpinLock::ScopedLockType rl (requestLock);
        // clear raises the serial before it asks for lock. So either this test fails, or clear
        // empties the buffer after install has finished; an outdated clip does not outlive a
        // clear.
        if (requestSerial.load() != request.serial)
            return false;
    }

    buffer = std::move (decoded);
    releaseRoomLocked();
    if (sampleRate.load() <= 0.0f)
        sampleRate.store (rate);
    {
        const juce::SpinLock::ScopedLockType pl (pathLock);
        path = request.path;
        pathKeepsEnds = ! request.fadeEnds;
    }
    // Ranges noted by updateLevels refer to the samples just replaced, and the tables are rebuilt
    // or emptied below anyway.
    dirtyStart = -1;
    dirtyEnd = -1;
    if (levelResolution > 0.0f)
        buildLevelTablesLocked (levelResolution);
    else
    {
        leftLevels.clear();
        rightLevels.clear();
    }
    return true;
}

void AudioClip::fadeEdges (juce::AudioBuffer<float>& audio, double rate)
{
    // Ten milliseconds, 441 frames at 44100 Hz. A clip shorter than two ramps, 882 frames at that
    // rate, is left unfaded because the ramps would overlap.
    const int n = (int) (rate * 10 / 1000);
    const int length = audio.getNumSamples();
    if (n <= 0 || length < 2 * n || audio.getNumChannels() < 2)
        return;

    if (audio.getSample (0, 0) != 0.0f || audio.getSample (1, 0) != 0.0f)
        audio.applyGainRamp (0, n, 0.0f, 1.0f);
    if (audio.getSample (0, length - 1) != 0.0f || audio.getSample (1, length - 1) != 0.0f)
        audio.applyGainRamp (length - n, n, 1.0f, 0.0f);
}

void AudioClip::clear()
{
    {
        const juce::SpinLock::ScopedLockType sl (requestLock);
        // Outdates a running load before the buffer is emptied. loading has to be lowered here as
        // well, since finishRequest does so only for the current serial.
        requestSerial.store (requestSerial.load() + 1);
        loading.store (false, std::memory_order_release);
    }

    {
        const ExclusiveScope busy (*this);
        const juce::ScopedLock sl (lock);
        buffer = juce::AudioBuffer<float> (2, 0);
        releaseRoomLocked();
        levelResolution = 0.0f;
        leftLevels.clear();
        rightLevels.clear();
        dirtyStart = -1;
        dirtyEnd = -1;
        const juce::SpinLock::ScopedLockType pl (pathLock);
        path.clear();
        pathKeepsEnds = false;
    }
    sendChangeMessage();
}

//==============================================================================
bool AudioClip::saveToFile (const juce::File& file)
{
    const auto parent = file.getParentDirectory();
    if (parent.existsAsFile() || ! parent.createDirectory())
        return false;

    // Held for the whole write, so a load or clear cannot replace the buffer halfway. Meanwhile
    // getWaveformLevel on another thread, which only tries the lock, returns 0.
    const juce::ScopedLock sl (lock);
    const double rate = sampleRate.load() > 0.0f ? (double) sampleRate.load() : 44100.0;

    const auto extension = file.getFileExtension();
    std::unique_ptr<juce::AudioFormat> format;
    int bits = 24;
    if (extension == ".wav")
    {
        format = std::make_unique<juce::WavAudioFormat>();
        bits = 32;
    }
    else if (extension == ".aif" || extension == ".aiff")
        format = std::make_unique<juce::AiffAudioFormat>();
    else
        format = std::make_unique<juce::FlacAudioFormat>();

    // The samples go to a temporary file first, so a failed write leaves the target untouched. The
    // block below ends before the swap because the writer and its stream must be closed by then.
    juce::TemporaryFile temp (file);
    {
        std::unique_ptr<juce::OutputStream> out (temp.getFile().createOutputStream (16384));
        if (out == nullptr)
            return false;

        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (out.get(), rate, 2, bits, {}, 0));
        if (writer == nullptr)
            return false;
        out.release(); // the writer owns the stream now

        const int length = buffer.getNumSamples();
        constexpr int blockFrames = 2048;
        for (int pos = 0, block = 0; pos < length; pos += blockFrames, ++block)
        {
            if (threadShouldExit() || (failSaveAfterBlocks >= 0 && block >= failSaveAfterBlocks))
                return false; // the temporary file goes, the target stays as it was

            if (! writer->writeFromAudioSampleBuffer (buffer, pos, juce::jmin (blockFrames, length - pos)))
                return false;
        }

        writer->flush(); // not every writer can flush before it closes
    }

    if (! temp.overwriteTargetFileWithTemporary())
        return false;

    const juce::SpinLock::ScopedLockType pl (pathLock);
    path = file.getFullPathName();
    pathKeepsEnds = true;
    return true;
}

//==============================================================================
void AudioClip::buildLevelTables (float resolution)
{
    // Zero, infinity and NaN are ignored; other values below 1 become 1, one entry per sample.
    // getWaveformLevel calls this while it holds lock, which works because a CriticalSection is
    // re-entrant.
    if (resolution == 0.0f || ! std::isfinite (resolution))
        return;
    resolution = juce::jmax (1.0f, resolution);

    {
        const juce::ScopedLock sl (lock);
        if (loading.load (std::memory_order_acquire) || buffer.getNumSamples() == 0)
            return;
        buildLevelTablesLocked (resolution);
    }
    sendChangeMessage();
}

void AudioClip::buildLevelTablesLocked (float resolution)
{
    const int length = buffer.getNumSamples();
    // 1000 samples at 256 per entry give 3 + 1 = 4 entries, the last covering 232 samples; 1024
    // samples give 5, of which 4 are computed.
    const int entries = (int) ((float) length / resolution) + 1;
    leftLevels.clearQuick();
    rightLevels.clearQuick();
    leftLevels.insertMultiple (0, 0.0f, entries);
    rightLevels.insertMultiple (0, 0.0f, entries);
    levelResolution = resolution;

    // Entries i < length / resolution; the last table entry stays 0 when the division is exact.
    computeLevels (0, (int) std::ceil ((float) length / resolution));
}

void AudioClip::computeLevels (int firstIndex, int count)
{
    const int length = buffer.getNumSamples();
    if (length == 0)
        return;
    const int channels = buffer.hasBeenCleared() ? 0 : juce::jmin (2, buffer.getNumChannels());

    // Entries are measured a few at a time, their channels' runs side by side, and stored in order.
    constexpr int entriesAtOnce = maxRunsAtOnce / 2;
    int entries[entriesAtOnce];
    const float* runs[maxRunsAtOnce];
    int counts[maxRunsAtOnce];
    float values[maxRunsAtOnce];
    int numEntries = 0;

    const auto store = [&]
    {
        rmsOfRuns (runs, counts, numEntries * channels, values);
        for (int e = 0; e < numEntries; ++e)
        {
            const int i = entries[e];
            const float left = channels > 0 ? values[e * channels] : 0.0f;
            const float right = channels > 1 ? values[e * channels + 1] : 0.0f;
            // An index past the end is appended, which relies on the entries being stored in
            // ascending order.
            if (i < leftLevels.size())
            {
                leftLevels.set (i, left);
                rightLevels.set (i, right);
            }
            else
            {
                leftLevels.add (left);
                rightLevels.add (right);
            }
        }
        numEntries = 0;
    };

    for (int i = firstIndex; i < firstIndex + count; ++i)
    {
        const int blockStart = (int) ((float) i * levelResolution);
        const int blockLength = (int) juce::jmin (levelResolution, (float) length - (float) i * levelResolution);
        if (blockLength < 0 || blockStart < 0)
            continue;

        // An entry that starts exactly at the end of the buffer has length 0. The remainder moves
        // its start to 0, so the read pointer stays inside the buffer, and its level comes out as
        // 0.
        const int start = blockStart % length;
        const int count2 = juce::jmin (blockLength, length - start);
        for (int ch = 0; ch < channels; ++ch)
        {
            // Runs are laid out entry by entry: in stereo, the right channel of the batch's entry
            // 2 is run 2 * 2 + 1 = 5, where store looks for it.
            runs[numEntries * channels + ch] = buffer.getReadPointer (ch, start);
            counts[numEntries * channels + ch] = count2;
        }
        entries[numEntries++] = i;
        if (numEntries == entriesAtOnce)
            store();
    }
    store();
}

// Measures again the entries touched by changed samples. With mayWait false it does not wait for
// lock: if that is taken, the range is merged into the dirty marks, which the next holder to call
// flushDirtyLevels works off.
void AudioClip::updateLevels (int startSample, int numSamples, bool mayWait)
{
    const juce::GenericScopedTryLock<juce::CriticalSection> tryLock (lock);
    std::unique_ptr<juce::ScopedLock> waitLock;
    if (! tryLock.isLocked())
    {
        if (mayWait)
            waitLock = std::make_unique<juce::ScopedLock> (lock);
        else
        {
            // Left for the next call or for the message thread.
            const int length = buffer.getNumSamples();
            const int start = startSample < 0 ? startSample + length : startSample;
            const int end = start + juce::jmax (numSamples, 1);
            int seen = dirtyStart.load();
            // Compare-exchange lets concurrent calls widen one range: 1000 to 1256 followed by
            // 1200 to 1456 leaves 1000 to 1456. A failed exchange reloads seen and the test runs
            // again. A start of -1 means nothing is marked.
            while ((seen < 0 || start < seen) && ! dirtyStart.compare_exchange_weak (seen, juce::jmax (0, start))) {}
            seen = dirtyEnd.load();
            while (end > seen && ! dirtyEnd.compare_exchange_weak (seen, end)) {}
            return;
        }
    }

    flushDirtyLevels();

    if (levelResolution == 0.0f)
        levelResolution = 512.0f;

    const int length = buffer.getNumSamples();
    if (length == 0)
        return;

    const int entries = (int) ((float) length / levelResolution) + 1;
    leftLevels.resize (entries);
    rightLevels.resize (entries);

    const int start = startSample < 0 ? startSample + length : startSample;
    const int first = (int) ((float) start / levelResolution);
    const int count = (int) juce::jmax ((float) numSamples / levelResolution, 1.0f);
    computeLevels (first, count);
}

void AudioClip::flushDirtyLevels()
{
    const int start = dirtyStart.exchange (-1);
    const int end = dirtyEnd.exchange (-1);
    if (start < 0 || end <= start || levelResolution <= 0.0f || buffer.getNumSamples() == 0)
        return;
    // Call with lock held. The end is exclusive: samples 1000 to 1456 at 512 per entry give first
    // = 1 and last = 1455 / 512 = 2, so two entries are measured.
    const int first = (int) ((float) start / levelResolution);
    const int last = (int) ((float) (end - 1) / levelResolution);
    computeLevels (first, last - first + 1);
}

float AudioClip::getWaveformLevel (int sample, float samplesPerPixel, int channel)
{
    if (loading.load (std::memory_order_acquire) || ! std::isfinite (samplesPerPixel) || samplesPerPixel <= 0.0f)
        return 0.0f;

    const juce::GenericScopedTryLock<juce::CriticalSection> tryLock (lock);
    if (! tryLock.isLocked())
        return 0.0f;

    flushDirtyLevels();

    // A table finer than a pixel can be averaged below, but a coarser one lacks the detail, so
    // only the latter is rebuilt.
    if (levelResolution == 0.0f || levelResolution > samplesPerPixel)
        buildLevelTables (samplesPerPixel);

    if (levelResolution <= 0.0f || sample < 0 || sample > buffer.getNumSamples())
        return 0.0f;

    float s = (float) sample;
    // Snapping to the start of a pixel makes all samples within that pixel average the same
    // entries and so give the same level.
    if (samplesPerPixel != levelResolution)
        s = std::floor (s / samplesPerPixel) * samplesPerPixel;

    // At 1024 samples per pixel and 512 per entry, n is 5. Sample 3000 snaps to 2048, so entries 4
    // to 8 are averaged. Entries past the table's end add nothing while the divisor stays n, so
    // the level falls off towards the end of the clip.
    const float n = samplesPerPixel / levelResolution + 3.0f;
    float sum = 0.0f;
    for (int i = 0; (float) i < n; ++i)
    {
        const int index = (int) ((float) i + s / levelResolution);
        if (index >= leftLevels.size())
            continue;
        if (channel < 0)
            sum += (leftLevels.getUnchecked (index) + rightLevels.getUnchecked (index)) / (2.0f * n);
        else
            sum += (channel == 0 ? leftLevels.getUnchecked (index) : rightLevels.getUnchecked (index)) / n;
    }
    return sum;
}

float AudioClip::getLevelResolution() const
{
    const juce::ScopedLock sl (lock);
    return levelResolution;
}

juce::Array<float> AudioClip::getLevelTable (int channel) const
{
    const juce::ScopedLock sl (lock);
    return channel == 0 ? leftLevels : rightLevels;
}

//==============================================================================
juce::String AudioClip::getPath() const
{
    const juce::SpinLock::ScopedLockType sl (pathLock);
    return path;
}

int AudioClip::getNumSamples() const
{
    const juce::ScopedLock sl (lock);
    return buffer.getNumSamples();
}

AudioClip::LoadResult AudioClip::getLastLoadResult() const
{
    const juce::SpinLock::ScopedLockType sl (pathLock);
    return lastResult;
}

// A ValueTree passed by value still refers to the caller's data, so the properties land in the
// caller's tree. A file that no longer exists is saved as an empty path.
void AudioClip::saveState (juce::ValueTree tree) const
{
    juce::String current;
    bool keepEnds = false;
    {
        const juce::SpinLock::ScopedLockType sl (pathLock);
        current = path;
        keepEnds = pathKeepsEnds;
    }
    if (isRegularFile (current))
    {
        tree.setProperty ("path", current, nullptr);
        tree.setProperty ("fileToLoad", current, nullptr);
    }
    else
        tree.setProperty ("path", juce::String(), nullptr);
    // A recording comes back as it was recorded: no end fades on its reload.
    if (keepEnds && isRegularFile (current))
        tree.setProperty (keepEndsKey, true, nullptr);
    else
        tree.removeProperty (keepEndsKey, nullptr);
}

bool AudioClip::savedWithEnds (const juce::ValueTree& tree)
{
    return (bool) tree.getProperty (keepEndsKey, false);
}

void AudioClip::loadState (const juce::ValueTree& tree)
{
    if (loading.load (std::memory_order_acquire))
        return;

    // path wins over fileToLoad, and the AudioClip child is asked only when neither leads to a
    // file. Without a name the clip stays as it is; a name without a file clears it.
    juce::String name;
    if (tree.hasProperty ("fileToLoad"))
        name = tree["fileToLoad"].toString();
    if (tree.hasProperty ("path"))
        name = tree["path"].toString();

    if (! isRegularFile (normalisePresetPath (name)))
    {
        const auto child = tree.getChildWithName ("AudioClip");
        if (child.isValid() && child["path"].toString().isNotEmpty())
            name = child["path"].toString();
    }

    if (name.isEmpty())
        return;

    // The keep-ends mark belongs to the tree's own path, so a path taken from the child is loaded
    // with its ends faded.
    const auto saved = name == tree["path"].toString() || name == tree["fileToLoad"].toString();
    name = normalisePresetPath (name);
    if (isRegularFile (name))
        loadFile (name, ! (saved && savedWithEnds (tree)));
    else
        clear();
}

//==============================================================================
void AudioClip::releaseRoomLocked()
{
    // Call with lock held and only after buffer has been given other storage: it may refer to the
    // room's memory, which is freed here.
    room.reset();
    roomFrames.store (0);
}

// Frees the rooms that takeOfferedRoom has put aside, as that method deletes nothing itself. Its
// slots fill up unless this is called from time to time, which reserveRecordingRoom and offerRoom
// do.
void AudioClip::collectRetiredRooms()
{
    for (auto& slot : retiredRooms)
        delete slot.exchange (nullptr);
}

int AudioClip::getRecordingRoomFrames() const noexcept
{
    return roomFrames.load();
}

bool AudioClip::reserveRecordingRoom (int frames)
{
    if (frames <= 0)
        return false;

    const float resolution = getLevelResolution() > 0.0f ? getLevelResolution() : 512.0f;
    auto next = std::make_unique<RecordingRoom> (frames, (int) ((float) frames / resolution) + 2);

    collectRetiredRooms();
    const ExclusiveScope busy (*this);
    const juce::ScopedLock sl (lock);

    const int keep = juce::jmin (frames, buffer.getNumSamples());
    if (! buffer.hasBeenCleared())
        for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
            juce::FloatVectorOperations::copy (next->channels[(size_t) ch], buffer.getReadPointer (ch), keep);
    next->validFrames = keep;

    // buffer must point at the new room before the next line frees the old one, which it may have
    // been using.
    buffer.setDataToReferTo (next->channels.data(), 2, keep);
    room = std::move (next);
    roomFrames.store (frames);
    // With this storage in place, the tables can grow to levelEntries entries during a recording
    // without allocating.
    leftLevels.ensureStorageAllocated (room->levelEntries);
    rightLevels.ensureStorageAllocated (room->levelEntries);
    return true;
}

bool AudioClip::setRecordingLength (int frames) noexcept
{
    const int current = buffer.getNumSamples();
    if (frames < 0)
        return false;
    // Shrinking keeps the storage, so the length can grow again later without an allocation.
    if (frames <= current)
    {
        buffer.setSize (2, frames, true, true, true);
        return true;
    }
    // Growing works only inside the current room and only while buffer really refers to it. A
    // false result leaves the length as it was.
    if (room == nullptr || frames > room->frames || buffer.getReadPointer (0) != room->channels[0])
        return false;

    // Frames beyond the current length may still hold samples from before a shrink: going from 400
    // to 600 clears frames 400 to 599.
    for (auto* channel : room->channels)
        juce::FloatVectorOperations::clear (channel + current, frames - current);
    buffer.setDataToReferTo (room->channels.data(), 2, frames);
    return true;
}

// Builds a larger room beside the one in use and copies the first validFrames frames, limited to
// what both hold. The clip itself does not change; the caller passes the result to offerRoom, and
// takeOfferedRoom copies the frames that are still lacking.
std::unique_ptr<AudioClip::RecordingRoom> AudioClip::prepareLargerRoom (int frames, int validFrames) const
{
    const float resolution = getLevelResolution() > 0.0f ? getLevelResolution() : 512.0f;
    auto next = std::make_unique<RecordingRoom> (frames, (int) ((float) frames / resolution) + 2);
    const int keep = juce::jlimit (0, juce::jmin (frames, buffer.getNumSamples()), validFrames);
    for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
        juce::FloatVectorOperations::copy (next->channels[(size_t) ch], buffer.getReadPointer (ch), keep);
    next->validFrames = keep;
    return next;
}

void AudioClip::offerRoom (std::unique_ptr<RecordingRoom> next)
{
    collectRetiredRooms();
    if (next != nullptr)
    {
        // The level tables get their storage before the room is published, so it is there by the
        // time the room is taken.
        const juce::ScopedLock sl (lock);
        leftLevels.ensureStorageAllocated (next->levelEntries);
        rightLevels.ensureStorageAllocated (next->levelEntries);
    }
    // The exchange publishes the new room and hands back an earlier offer nobody took, which is
    // deleted here. A null room withdraws the offer.
    delete offeredRoom.exchange (next.release());
}

bool AudioClip::takeOfferedRoom() noexcept
{
    auto* next = offeredRoom.load();
    const int current = buffer.getNumSamples();
    if (next == nullptr || room == nullptr || current > next->frames)
        return false;

    std::atomic<RecordingRoom*>* freeSlot = nullptr;
    // A place for the old room is found before the offer is claimed, because this method must not
    // free memory. With all slots full it returns false and the offer stays for a later call.
    for (auto& slot : retiredRooms)
        if (slot.load() == nullptr)
            freeSlot = &slot;
    if (freeSlot == nullptr || ! offeredRoom.compare_exchange_strong (next, nullptr))
        return false;

    // Only frames the offered room lacks are copied: with validFrames 48000 and a current length
    // of 50000, that is the last 2000.
    const int from = juce::jmin (next->validFrames, current);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::copy (next->channels[(size_t) ch] + from, buffer.getReadPointer (ch) + from, current - from);

    // buffer moves to the new room before the old one is stored in the slot, since from then on
    // collectRetiredRooms may delete it.
    buffer.setDataToReferTo (next->channels.data(), 2, current);
    auto* old = room.release();
    room.reset (next);
    roomFrames.store (next->frames);
    freeSlot->store (old);
    return true;
}
