/*
 * Feeds a spectrum display from the audio thread and offers forward and inverse transforms of the
 * same size. Incoming blocks are mixed to mono and pushed into lock-free queues; a reader holding
 * readerLock unrolls the newest samples into a frame, windows and transforms it, and maps the bins
 * to display points. A second queue carries a reference signal for difference spectra, and an
 * optional ring stores one bar of audio by timeline position. Resizing holds resizeLock, which the
 * audio path only tries to take, so a block that arrives meanwhile is dropped instead of waiting.
 */
#include "effects/dynamics/FFTProcessor.h"

#include "effects/dynamics/CircularBufferFunctions.h"
#include "effects/dynamics/SpectrumBands.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"

#include <cmath>
#include <cstring>

namespace
{
// A requested transform length as a whole number of samples: not finite or below the smallest counts as the
// smallest, beyond the largest as the largest.
int clampedLength (float samples)
{
    // Written as a negation so that NaN, which fails every comparison, also yields the smallest
    // size. Together with the upper check this keeps the cast to int within range.
    if (!(samples > (float)FFTProcessor::minFFTSize))
        return FFTProcessor::minFFTSize;
    if (samples >= (float)FFTProcessor::maxFFTSize)
        return FFTProcessor::maxFFTSize;
    return (int)samples;
}

float blockRms (const juce::AudioBuffer<float>& block, int channel)
{
    return block.getNumSamples() > 0 ? block.getRMSLevel (channel, 0, block.getNumSamples()) : 0.0f;
}
} // namespace

FFTProcessor::FFTProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    // Must be set before setFFTSize below, which builds the window from it. The two queues must
    // exist by then as well, because that call resizes them.
    windowType = 1;
    effectTypeId = typeId;
    getEnabledParam().setRange (0.0f, 1.0f);
    getEnabledParam().setPlainValue (1.0f);
    autoLoadDefaultPreset = false;
    mainReader.queue = new LockFreeQueue();
    referenceReader.queue = new LockFreeQueue();
    setFFTSize (2048);
    registerParameters();
}

FFTProcessor::~FFTProcessor() = default;

void FFTProcessor::prepareHook (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    {
        const juce::ScopedLock resize (resizeLock);
        // Two seconds of audio, capped at maxBarRingSamples: 96000 samples at 48 kHz if the cap
        // allows.
        const int ringLength = juce::jlimit (0, maxBarRingSamples, (int)(2.0 * sampleRate));
        if (barRing.getNumSamples() != ringLength)
        {
            const juce::ScopedLock ring (barRingLock);
            setBarRingLength (ringLength);
        }
        // Room for any stretch the audio thread pushes, whatever block size arrives.
        const int monoLength = std::max (2 * blockSize, fftSize.load());
        if (monoBuffer.getNumSamples() != monoLength)
            monoBuffer.setSize (2, monoLength, false, true, true);
    }
    // The history ring follows the bar length: have room for the present one before audio runs.
    growBarRing (getSharedData()->getSamplesPerBar());
    // Asks for 100 ms, which setFFTSize rounds up to a power of two: 4800 samples at 48 kHz become
    // 8192, limits permitting. It runs after the scope above has released resizeLock, because
    // setFFTSize takes the callback lock first and nesting it there would reverse the lock order.
    setFFTSize (clampedLength (hostSampleRate * 0.1f));
}

void FFTProcessor::processHook (juce::AudioBuffer<float>& block, juce::MidiBuffer&)
{
    if (getEnabledParam().getPlainValue() == 0.0f)
        return;

    const juce::ScopedTryLock resize (resizeLock);
    if (!resize.isLocked() || block.getNumChannels() == 0)
        return;

    updateSignalState (block);
    pushMono (block, *mainReader.queue);
    lastPushTime = juce::Time::getMillisecondCounter();

    if (historyEnabled.load (std::memory_order_relaxed))
        writeHistory (block);
}

// Takes both signals under one lock, so a resize cannot fall between the two pushes. The output
// drives the signal state and the main queue, the input the reference queue.
void FFTProcessor::pushInputOutput (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output)
{
    const juce::ScopedTryLock resize (resizeLock);
    if (!resize.isLocked())
        return;

    if (output.getNumChannels() > 0)
        updateSignalState (output);
    if (input.getNumChannels() > 0)
        pushMono (input, *referenceReader.queue);
    if (output.getNumChannels() > 0)
        pushMono (output, *mainReader.queue);
    lastPushTime = juce::Time::getMillisecondCounter();
}

void FFTProcessor::updateSignalState (const juce::AudioBuffer<float>& block) noexcept
{
    float level = std::abs (blockRms (block, 0));
    if (block.getNumChannels() >= 2)
        level = std::abs (blockRms (block, 1) * 0.5f) + level * 0.5f;
    // The threshold is -100 dB on the mean of the two channels' RMS, so 1.5e-5 in one channel with
    // silence in the other does not count as signal.
    hasSignal = level >= 1.0e-5f;
}

void FFTProcessor::pushMono (const juce::AudioBuffer<float>& block, LockFreeQueue& queue) noexcept
{
    const int n = block.getNumSamples();
    const int size = fftSize.load (std::memory_order_relaxed);
    // A block as long as the transform or longer keeps its newest size - 1 samples: with size 2048
    // and 4096 samples, count is 2047 and offset 2049.
    int count = n >= size ? size - 1 : n;
    count = std::min (count, monoBuffer.getNumSamples());
    if (count <= 0)
        return;
    const int offset = n - count;

    float* mono = monoBuffer.getWritePointer (0);
    juce::FloatVectorOperations::copy (mono, block.getReadPointer (0, offset), count);
    if (block.getNumChannels() >= 2)
    {
        juce::FloatVectorOperations::add (mono, block.getReadPointer (1, offset), count);
        // A one-channel view of the scratch memory limits the gain to the count samples just
        // written. Halving the sum gives the channels' mean.
        juce::AudioBuffer<float> stretch (&mono, 1, count);
        applyGainToWholeBuffer (stretch, 0.5f);
    }
    queue.pushSamples (mono, count);
}

void FFTProcessor::writeHistory (const juce::AudioBuffer<float>& block) noexcept
{
    // Stays 0 when the host gives no sample position, so the block is then written from the ring's
    // start.
    juce::int64 timelinePosition = 0;
    if (auto* playHead = getPlayHead())
        if (const auto position = playHead->getPosition())
            if (const auto samples = position->getTimeInSamples())
                timelinePosition = *samples;

    const int barLength = getSharedData()->getSamplesPerBar();
    if (barLength <= 0 || barLength > maxBarRingSamples)
        return;

    if (barRing.getNumSamples() != barLength)
    {
        if (barLength > barRingCapacity)
        {
            // Growing allocates: leave it to a thread that may, and skip the ring until then.
            barRingRequest = barLength;
            return;
        }
        // The new length fits the memory already allocated, so this resize does not allocate on
        // the audio thread.
        setBarRingLength (barLength);
    }

    // The remainder keeps the sign of the timeline position, which can be negative in pre-roll.
    // With a bar of 96000 samples, -100 becomes 95900, and a 512-sample block from there wraps to
    // a ringWriteEnd of 412.
    auto position = (int)(timelinePosition % barLength);
    if (position < 0)
        position += barLength;
    writeToCircularBuffer (barRing, position, block, 1.0f, 1.0f);
    ringWriteEnd = (int)(((juce::int64)position + block.getNumSamples()) % barLength);
}

void FFTProcessor::setBarRingLength (int length)
{
    barRing.setSize (2, length, false, true, true);
    // Old samples were placed modulo the previous length, so they would sit at wrong positions in
    // the new bar.
    barRing.clear();
    barRingCapacity = std::max (barRingCapacity, length);
}

// Ensures capacity only: a length that already fits returns without touching the ring, and
// writeHistory adopts it later. It can wait and allocate, so it does not belong in the audio
// callback.
void FFTProcessor::growBarRing (int length)
{
    if (length <= 0 || length > maxBarRingSamples)
        return;
    const juce::ScopedLock resize (resizeLock);
    if (length > barRingCapacity)
    {
        const juce::ScopedLock ring (barRingLock);
        setBarRingLength (length);
    }
}

void FFTProcessor::serviceBarRingRequest()
{
    // The exchange takes and clears the request in one step, so a length posted meanwhile is kept
    // for the next call. With no request pending, the 0 is rejected by growBarRing.
    growBarRing (barRingRequest.exchange (0));
}

void FFTProcessor::setFFTSize (int size)
{
    size = juce::nextPowerOfTwo (juce::jlimit (minFFTSize, maxFFTSize, size));

    // Keep this order, callback then resize then reader, wherever these locks are nested. Together
    // they keep out the audio callback, both push paths and the readers while the buffers disagree
    // in size.
    const juce::ScopedLock callback (getCallbackLock());
    const juce::ScopedLock resize (resizeLock);
    const juce::ScopedLock reader (readerLock);

    if (size == fftSize.load())
        return;

    fftSize = size;
    fft = std::make_unique<juce::dsp::FFT> (juce::roundToInt (std::log2 (size)));
    // JUCE's real-only transforms work in place and need room for 2 * size floats.
    workBuffer.assign ((size_t)(2 * size), 0.0f);
    spectrum.resize ((size_t)size);
    mainReader.queue->setSize (2 * size);
    referenceReader.queue->setSize (2 * size);
    window.resize ((size_t)size);
    for (int i = 0; i < size; ++i)
        window[(size_t)i] =
            windowType == 1 ? 0.5f * (1.0f - std::cos (2.0f * juce::MathConstants<float>::pi * (float)i / (float)size))
                            : 1.0f;
    displayPoints.assign ((size_t)size, 0.0f);
    if (monoBuffer.getNumSamples() < size)
        monoBuffer.setSize (2, size, false, true, true);

    sendChangeMessage();
}

void FFTProcessor::setFFTLengthMs (float ms)
{
    setFFTSize (clampedLength (ms / 1000.0f * hostSampleRate));
}

int FFTProcessor::getNumReadySamples() const noexcept
{
    return mainReader.queue != nullptr ? mainReader.queue->getNumReady() : 0;
}

// Needs frameBuffer to hold n samples, which prepareReading ensures. After a size change the ring
// restarts as zeros, so early frames are partly silent.
void FFTProcessor::readNewest (QueueReader& reader, int n)
{
    if (reader.ring.size() != n)
    {
        reader.ring.clearQuick();
        reader.ring.insertMultiple (0, 0.0f, n);
        reader.writeIndex = 0;
    }

    int taken = 0;
    if (reader.writeIndex >= 0 && !reader.ring.isEmpty())
        taken = reader.queue->readIntoRing (reader.ring, reader.writeIndex);

    // After the read, w is the oldest sample's index, so copying from w to the end and then from
    // the start puts the frame in time order. With n = 8, writeIndex 6 and 4 samples taken, w is
    // 2: ring[2..7] goes first, then ring[0..1].
    const int w = (taken + reader.writeIndex) % n;
    reader.writeIndex = w;
    float* frame = frameBuffer.getWritePointer (0);
    const float* ring = reader.ring.getRawDataPointer();
    std::memcpy (frame, ring + w, sizeof (float) * (size_t)(n - w));
    std::memcpy (frame + (n - w), ring, sizeof (float) * (size_t)w);
}

void FFTProcessor::prepareReading (int numPoints, std::vector<float>& points)
{
    const int n = fftSize.load();
    if (frameBuffer.getNumSamples() < n)
    {
        frameBuffer.setSize (2, n);
        frameBuffer.clear();
    }
    if ((int)points.size() < numPoints)
        points.resize ((size_t)numPoints, 0.0f);
}

bool FFTProcessor::refreshPoints (QueueReader& reader, std::vector<float>& points, int numPoints, bool logScale)
{
    const int n = fftSize.load();
    // Waits for more than an eighth of a frame of new samples, 257 at size 2048, so successive
    // frames overlap. Until then it returns false and leaves points as they were.
    if (reader.queue->getNumReady() <= n / 8)
        return false;

    readNewest (reader, n);
    forwardTransform (frameBuffer.getReadPointer (0), spectrum, true);
    mapSpectrumToBands (spectrum.data(), n, points.data(), numPoints, getSharedData()->getCurrentSampleRate(), nullptr,
                        logScale);
    return true;
}

std::vector<float> FFTProcessor::getSpectrum (int numPoints, bool logScale)
{
    numPoints = std::max (0, numPoints);
    const juce::ScopedLock reader (readerLock);
    prepareReading (numPoints, displayPoints);
    refreshPoints (mainReader, displayPoints, numPoints, logScale);
    // The vector may be longer than numPoints, because displayPoints is sized to the transform and
    // never shrunk here; entries past numPoints are not refreshed.
    return displayPoints;
}

void FFTProcessor::getSpectrum (int numPoints, bool logScale, float* destination)
{
    numPoints = std::max (0, numPoints);
    const juce::ScopedLock reader (readerLock);
    prepareReading (numPoints, displayPoints);
    refreshPoints (mainReader, displayPoints, numPoints, logScale);
    // The caller's array must have room for numPoints values.
    std::copy (displayPoints.begin(), displayPoints.begin() + numPoints, destination);
}

std::vector<float> FFTProcessor::getDifferenceSpectrum (int numPoints)
{
    numPoints = std::max (0, numPoints);
    const juce::ScopedLock reader (readerLock);
    prepareReading (numPoints, displayPoints);
    prepareReading (numPoints, mainPoints);

    refreshPoints (mainReader, mainPoints, numPoints, true);
    // displayPoints still holds the previous result here, not a reference reading, so it is zeroed
    // when no new reference frame is ready. mainPoints has its own vector and can keep its last
    // reading.
    if (!refreshPoints (referenceReader, displayPoints, numPoints, true))
        std::fill (displayPoints.begin(), displayPoints.begin() + numPoints, 0.0f);

    for (int i = 0; i < numPoints; ++i)
        displayPoints[(size_t)i] = (mainPoints[(size_t)i] - displayPoints[(size_t)i]) * 20.0f;
    return displayPoints;
}

void FFTProcessor::forwardTransform (const float* source, std::vector<std::complex<float>>& destination, bool windowed)
{
    // Callers such as refreshPoints already hold readerLock; JUCE's CriticalSection is re-entrant,
    // so taking it again does not deadlock. The source must supply fftSize floats.
    const juce::ScopedLock reader (readerLock);
    const int n = fftSize.load();
    if ((int)workBuffer.size() != 2 * n)
        workBuffer.assign ((size_t)(2 * n), 0.0f);

    std::memcpy (workBuffer.data(), source, sizeof (float) * (size_t)n);
    if (windowed)
        juce::FloatVectorOperations::multiply (workBuffer.data(), window.data(), n);
    // The flag asks for the non-negative frequencies only, so bins above n / 2 should not be
    // relied on.
    fft->performRealOnlyForwardTransform (workBuffer.data(), true);

    // The destination grows but never shrinks, so a vector kept from a larger transform stays too
    // long and inverseTransform will refuse it.
    if ((int)destination.size() < n)
        destination.resize ((size_t)n);
    std::memcpy (reinterpret_cast<float*> (destination.data()), workBuffer.data(), sizeof (float) * (size_t)(2 * n));
}

void FFTProcessor::inverseTransform (float* destination, const std::vector<std::complex<float>>& source)
{
    const juce::ScopedLock reader (readerLock);
    const int n = (int)source.size();
    // The transform works on exactly fftSize complex values; any other length would overrun its buffers.
    if (n != fftSize.load())
        return;
    if ((int)workBuffer.size() != 2 * n)
        workBuffer.assign ((size_t)(2 * n), 0.0f);

    // The transform overwrites its input, so it runs on a copy and source stays intact. On a
    // length mismatch the return above leaves destination unwritten.
    std::memcpy (workBuffer.data(), source.data(), sizeof (float) * (size_t)(2 * n));
    fft->performRealOnlyInverseTransform (workBuffer.data());
    std::memcpy (destination, workBuffer.data(), sizeof (float) * (size_t)n);
}
