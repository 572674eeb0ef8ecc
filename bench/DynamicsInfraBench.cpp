// Dynamics building blocks against their JUCE peers at 48 kHz with 512-sample stereo blocks. Each case
// reports ours_ns, peer_ns and ratio (ours / peer).
#include "PeerComparison.h"

#include "effects/dynamics/CircularBufferFunctions.h"
#include "effects/dynamics/FFTProcessor.h"
#include "effects/dynamics/FFT_History.h"
#include "framework/SimpleLimiter.h"

#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <vector>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;

void fillNoise (juce::AudioBuffer<float>& buffer, float amplitude, int seed = 5)
{
    juce::Random random (seed);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * amplitude);
}
} // namespace

static void BM_DynamicsInfra_LimiterVsJuceLimiter (benchmark::State& state)
{
    SimpleLimiter limiter;
    limiter.setAttack ((float)benchRate / 1000.0f);
    limiter.setRelease ((float)benchRate * 100.0f / 1000.0f);

    juce::dsp::Limiter<float> peer;
    peer.prepare ({benchRate, (juce::uint32)benchBlock, 2});
    peer.setThreshold (-6.0f);
    peer.setRelease (100.0f);

    juce::AudioBuffer<float> source (2, benchBlock), ours (2, benchBlock), theirs (2, benchBlock);
    fillNoise (source, 1.5f);

    compareWithPeer (
        state,
        [&]
        {
            ours.makeCopyOf (source, true);
            limiter.process (ours);
            benchmark::DoNotOptimize (ours.getReadPointer (0));
        },
        [&]
        {
            theirs.makeCopyOf (source, true);
            juce::dsp::AudioBlock<float> block (theirs);
            peer.process (juce::dsp::ProcessContextReplacing<float> (block));
            benchmark::DoNotOptimize (theirs.getReadPointer (0));
        });
    state.SetItemsProcessed (state.iterations() * benchBlock);
}
BENCHMARK (BM_DynamicsInfra_LimiterVsJuceLimiter);

static void BM_DynamicsInfra_RingWriteReadVsCopyFromWithRamp (benchmark::State& state)
{
    juce::AudioBuffer<float> ring (2, (int)benchRate / 2), block (2, benchBlock), out (2, benchBlock);
    juce::AudioBuffer<float> peerOut (2, benchBlock), peerMid (2, benchBlock);
    fillNoise (block, 0.5f);
    int position = 0;
    const int ringLength = ring.getNumSamples();

    compareWithPeer (
        state,
        [&]
        {
            writeToCircularBuffer (ring, position, block, 0.25f, 0.75f);
            readFromCircularBuffer (out, ring, position, 0.75f, 0.25f);
            position = (position + benchBlock + 7) % ringLength;
            benchmark::DoNotOptimize (out.getReadPointer (0));
        },
        [&]
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                peerMid.copyFromWithRamp (ch, 0, block.getReadPointer (ch), benchBlock, 0.25f, 0.75f);
                peerOut.copyFromWithRamp (ch, 0, peerMid.getReadPointer (ch), benchBlock, 0.75f, 0.25f);
            }
            benchmark::DoNotOptimize (peerOut.getReadPointer (0));
        });
    state.SetItemsProcessed (state.iterations() * benchBlock);
}
BENCHMARK (BM_DynamicsInfra_RingWriteReadVsCopyFromWithRamp);

// The analyser's audio-thread work per block (signal test, mono mix and queue push) against the same three jobs
// done with JUCE: the RMS of both channels, a copy, add and halving into a mono buffer, and a push into a ring
// guarded by a juce::AbstractFifo. Both queues are drained between blocks outside both timings, so every block
// is pushed.
static void BM_DynamicsInfra_AnalyserHookVsCopyAdd (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    FFTProcessor analyser;
    analyser.prepareToPlay (benchRate, benchBlock);
    juce::AudioBuffer<float> block (2, benchBlock), peerMono (1, benchBlock);
    fillNoise (block, 0.5f);
    juce::MidiBuffer midi;
    std::vector<float> drain ((size_t)analyser.fftSize.load() * 2);
    const int ringSize = analyser.fftSize.load() * 2;
    juce::AbstractFifo peerFifo (ringSize);
    std::vector<float> peerRing ((size_t)ringSize);
    bool peerHasSignal = false;
    std::chrono::duration<double, std::nano> oursTime{0}, peerTime{0};

    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        analyser.processHook (block, midi);
        const auto t1 = Clock::now();
        const float level = 0.5f * (block.getRMSLevel (0, 0, benchBlock) + block.getRMSLevel (1, 0, benchBlock));
        peerHasSignal = level >= 1.0e-5f;
        float* mono = peerMono.getWritePointer (0);
        juce::FloatVectorOperations::copy (mono, block.getReadPointer (0), benchBlock);
        juce::FloatVectorOperations::add (mono, block.getReadPointer (1), benchBlock);
        juce::FloatVectorOperations::multiply (mono, 0.5f, benchBlock);
        {
            const auto scope = peerFifo.write (benchBlock);
            if (scope.blockSize1 > 0)
                std::copy (mono, mono + scope.blockSize1, peerRing.data() + scope.startIndex1);
            if (scope.blockSize2 > 0)
                std::copy (mono + scope.blockSize1, mono + scope.blockSize1 + scope.blockSize2,
                           peerRing.data() + scope.startIndex2);
        }
        benchmark::DoNotOptimize (peerRing.data());
        benchmark::DoNotOptimize (peerHasSignal);
        const auto t2 = Clock::now();
        oursTime += t1 - t0;
        peerTime += t2 - t1;
        if (analyser.getNumReadySamples() > analyser.fftSize.load())
            analyser.mainReader.queue->read (drain.data(), (int)drain.size());
        if (peerFifo.getNumReady() > analyser.fftSize.load())
            peerFifo.reset();
    }

    const auto iterations = (double)state.iterations();
    if (iterations > 0)
    {
        state.counters["ours_ns"] = oursTime.count() / iterations;
        state.counters["peer_ns"] = peerTime.count() / iterations;
        state.counters["ratio"] = peerTime.count() > 0 ? oursTime.count() / peerTime.count() : 0.0;
        // The real-time budget of one block, for scale.
        state.counters["budget_share"] = oursTime.count() / iterations / (1.0e9 * benchBlock / benchRate);
    }
    state.SetItemsProcessed (state.iterations() * benchBlock);
}
BENCHMARK (BM_DynamicsInfra_AnalyserHookVsCopyAdd);

// A spectrum of 600 display points at 8192 (read, window, transform, band mapping) against JUCE's
// magnitude-only forward transform of the same length. Each iteration queues just over an eighth of a frame
// first, so every call recomputes.
static void BM_DynamicsInfra_SpectrumVsJuceMagnitudeTransform (benchmark::State& state)
{
    FFTProcessor analyser;
    analyser.setFFTSize (8192);
    const int n = analyser.fftSize.load();
    juce::AudioBuffer<float> source (1, n);
    fillNoise (source, 0.5f);
    const int chunk = n / 8 + 1;
    int offset = 0;

    juce::dsp::FFT peer (13);
    std::vector<float> peerData ((size_t)(2 * n));

    compareWithPeer (
        state,
        [&]
        {
            analyser.mainReader.queue->pushSamples (source.getReadPointer (0, offset), chunk);
            offset = (offset + chunk) % (n - chunk);
            benchmark::DoNotOptimize (analyser.getSpectrum (600, true).data());
        },
        [&]
        {
            std::copy (source.getReadPointer (0), source.getReadPointer (0) + n, peerData.begin());
            peer.performFrequencyOnlyForwardTransform (peerData.data(), true);
            benchmark::DoNotOptimize (peerData.data());
        });
}
BENCHMARK (BM_DynamicsInfra_SpectrumVsJuceMagnitudeTransform);

// One frame of the spectral history at 4096 (transform, bins, mel bands, cepstrum). The hop at 120 bpm in
// 4/4 and 44.1 kHz is 689 samples, 15.6 ms.
static void BM_DynamicsInfra_HistoryFrameAt4096 (benchmark::State& state)
{
    FFTProcessor analyser;
    analyser.prepareToPlay (44100.0, benchBlock);
    analyser.setFFTSize (4096);
    FFT_History history (analyser);
    history.allocateFrames();
    {
        const juce::ScopedLock lock (analyser.getBarRingLock());
        fillNoise (analyser.barRing, 0.5f);
    }

    int k = 0;
    for (auto _ : state)
    {
        history.computeFrame (k);
        k = (k + 1) % FFT_History::numFrames;
    }
    state.counters["hop_us"] = 1.0e6 * (88200 / FFT_History::numFrames) / 44100.0;
}
BENCHMARK (BM_DynamicsInfra_HistoryFrameAt4096)->Unit (benchmark::kMicrosecond);
