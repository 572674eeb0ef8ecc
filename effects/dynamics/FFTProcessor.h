#pragma once

#include "framework/InternalPlugin.h"
#include "framework/LockFreeQueue.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <complex>
#include <memory>
#include <vector>

// Spectrum analyser. As an effect it passes audio through untouched; on the audio thread it mixes each
// block to mono and pushes it into a lock-free queue, and readers (a spectrum view, an effect, the spectral
// history) ask for spectra mapped onto display points, transformed on demand on their own thread. A second
// queue carries a reference signal for difference spectra. With historyEnabled it also keeps the last bar of
// stereo audio in barRing, aligned to the host's timeline, for FFT_History.
//
// Locks: size changes (setFFTSize, off the audio thread only) take the processor's callback lock, then
// resizeLock, then readerLock; bar ring reallocation takes resizeLock, then barRingLock. The audio thread only tries
// resizeLock and drops a block's push while it is held, so it never waits. Readers (getSpectrum, getDifferenceSpectrum,
// forwardTransform, inverseTransform) take readerLock; two readers of one analyser therefore run one after the other.
class FFTProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 12;
    static constexpr int minFFTSize = 16;
    static constexpr int maxFFTSize = 1 << 20;
    // Longest bar the history ring keeps, in samples per channel.
    static constexpr int maxBarRingSamples = 1 << 24;

    // A queue of the analysed or reference signal with the reader's own copy of its newest samples.
    struct QueueReader
    {
        LockFreeQueue::Ptr queue;
        juce::Array<float> ring;
        int writeIndex = 0;
    };

    FFTProcessor();
    ~FFTProcessor() override;

    const juce::String getName() const override { return "FFT Processor"; }

    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) override;
    // No editor content.
    ColorShiftingComponent* createUI() override { return nullptr; }

    // For owners that process audio themselves: the input goes to the reference queue, the output to the
    // main queue. Audio thread; drops the push while a size change runs.
    void pushInputOutput (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output);

    // Sets the transform length to the power of two at or above size (at least 16). Not on the audio thread.
    void setFFTSize (int size);
    void setFFTLengthMs (float ms);

    int getNumReadySamples() const noexcept;

    // The display points (at least numPoints of them) of the main signal's spectrum, recomputed when more
    // than an eighth of a frame of new audio is queued, else the previous values.
    std::vector<float> getSpectrum (int numPoints, bool logScale);
    // The same into the first numPoints values of destination, without allocating once the analyser has been read
    // at this size.
    void getSpectrum (int numPoints, bool logScale, float* destination);
    // Per point, the main spectrum minus the reference spectrum in dB.
    std::vector<float> getDifferenceSpectrum (int numPoints);

    // Forward real transform of fftSize samples from source into fftSize complex values (non-negative
    // frequencies computed); destination grows to fftSize when shorter.
    void forwardTransform (const float* source, std::vector<std::complex<float>>& destination, bool windowed);
    // Inverse real transform of a full-length spectrum (fftSize complex values) into fftSize samples; a
    // spectrum of another length leaves destination untouched.
    void inverseTransform (float* destination, const std::vector<std::complex<float>>& source);

    // Grows the bar ring to a length the audio thread asked for and could not take itself. The spectral
    // history's thread calls it; anything off the audio thread may.
    void serviceBarRingRequest();

    juce::CriticalSection& getResizeLock() noexcept { return resizeLock; }
    juce::CriticalSection& getReaderLock() noexcept { return readerLock; }
    // Held while barRing is reallocated and by threads other than the audio thread that read or clear it.
    // The audio thread never takes it: it only writes the ring and changes its length within the reserved
    // capacity (no reallocation), under resizeLock.
    juce::CriticalSection& getBarRingLock() noexcept { return barRingLock; }

    std::atomic<bool> historyEnabled{false};
    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> workBuffer;
    std::vector<std::complex<float>> spectrum;
    std::vector<float> displayPoints;
    std::vector<float> window;
    int windowType = 1;
    std::atomic<int> ringWriteEnd{0};
    juce::AudioBuffer<float> barRing{2, 0};
    juce::AudioBuffer<float> monoBuffer{2, 0};
    juce::AudioBuffer<float> frameBuffer{2, 0};
    QueueReader mainReader;
    std::vector<float> mainPoints;
    QueueReader referenceReader;
    std::atomic<int> fftSize{0};
    std::atomic<bool> hasSignal{false};
    std::atomic<juce::uint32> lastPushTime{0};

private:
    void updateSignalState (const juce::AudioBuffer<float>& block) noexcept;
    void pushMono (const juce::AudioBuffer<float>& block, LockFreeQueue& queue) noexcept;
    void writeHistory (const juce::AudioBuffer<float>& block) noexcept;
    // Bar ring length changes, under resizeLock; only a length beyond the capacity allocates.
    void setBarRingLength (int length);
    void growBarRing (int length);
    // Reader side, under readerLock.
    void readNewest (QueueReader& reader, int n);
    void prepareReading (int numPoints, std::vector<float>& points);
    bool refreshPoints (QueueReader& reader, std::vector<float>& points, int numPoints, bool logScale);

    juce::CriticalSection resizeLock, readerLock, barRingLock;
    int barRingCapacity = 0;
    std::atomic<int> barRingRequest{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTProcessor)
};
