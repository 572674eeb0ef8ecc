/*
 * Tests a spectrum analyser that queues audio on the audio thread and turns it into display points
 * when a caller asks. Blocks enter through processHook, processBlock or pushInputOutput;
 * getSpectrum and getDifferenceSpectrum take the queued samples, transform them and map the bins
 * to points. The expected curve comes from a separate, slow direct DFT. Other tests cover the
 * history ring, which stores blocks at their place in the bar as told by the host, and the last
 * ones run resizing, reading and pushing on several threads at once. Transform and ring sizes
 * depend on the rate given to prepareToPlay.
 */
#include <gtest/gtest.h>

#include "support/TransportForTests.h"
#include "effects/dynamics/FFTProcessor.h"
#include "framework/CommonConstants.h"
#include "framework/MidiParam.h"
#include "support/AllocationCounter.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <map>
#include <numeric>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
// JUCE delivers change messages asynchronously, so a test calls dispatchPendingMessages() on the
// analyser before it reads the count.
struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

// Reading removes the samples, so a second call returns only what was queued since. The result is
// cut to the number actually read, which may be less than the number announced.
std::vector<float> drain (LockFreeQueue& queue)
{
    std::vector<float> values ((size_t)queue.getNumReady());
    const int read = queue.read (values.data(), (int)values.size());
    values.resize ((size_t)read);
    return values;
}

// The analyser's own processing of one block.
void process (FFTProcessor& analyser, juce::AudioBuffer<float>& block)
{
    juce::MidiBuffer midi;
    analyser.processHook (block, midi);
}

// The phase is computed from the absolute sample index in double precision, so blocks made one
// after another join without a jump and the reference can start at any sample.
float sineSample (int64_t n, double frequency = 1000.0, double sampleRate = 44100.0)
{
    return (float)std::sin (juce::MathConstants<double>::twoPi * frequency * (double)n / sampleRate);
}

// Queues `total` samples of a unit 1 kHz sine in blocks of 1024 (the same on every channel).
void queueSine (FFTProcessor& analyser, int total, int numChannels = 1)
{
    juce::AudioBuffer<float> block (numChannels, 1024);
    // Only whole blocks are queued, so a total that is not a multiple of 1024 is rounded up. The
    // callers use 9216, which is exactly nine blocks.
    for (int start = 0; start < total; start += 1024)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < 1024; ++i)
                block.setSample (ch, i, sineSample (start + i));
        process (analyser, block);
    }
}

// The display mapping of the newest N samples of a unit 1 kHz sine, computed from scratch in double
// precision: a periodic Hann window, a direct DFT, and triangle weights between neighbouring centres on the
// mel axis.
struct ReferenceSpectrum
{
    ReferenceSpectrum (int fftLength, int64_t firstSample, int numPointsToMap)
        : n (fftLength)
        , numPoints (numPointsToMap)
    {
        frame.resize ((size_t)n);
        for (int i = 0; i < n; ++i)
        {
            // Dividing by n and not n - 1 gives the periodic window that the analyser uses; a
            // symmetric one would shift the reference values slightly.
            const double w = 0.5 * (1.0 - std::cos (juce::MathConstants<double>::twoPi * i / n));
            frame[(size_t)i] = w * (double)sineSample (firstSample + i);
        }
    }

    // One bin costs a pass over the whole frame, and neighbouring bands share bins, so results are
    // kept in the map. This holds because the frame never changes after construction. Magnitudes
    // are not normalised: a unit sine exactly on a bin gives n / 4, which is 2048 for n = 8192, or
    // 3.31 as log10.
    double binMagnitude (int k)
    {
        if (auto found = magnitudes.find (k); found != magnitudes.end())
            return found->second;
        std::complex<double> sum;
        for (int i = 0; i < n; ++i)
            sum += frame[(size_t)i] * std::polar (1.0, -juce::MathConstants<double>::twoPi * k * i / n);
        return magnitudes[k] = std::abs (sum);
    }

    // Point j lies at j / numPoints along the axis, so the last point stays short of the end, and
    // centre (numPoints) can still serve as the upper edge of its band.
    double centre (int j) const { return (double)convertSpectrumFullRange_Mel ((float)j / (float)numPoints); }

    // log10 of the weighted sum of point j (every point asked for here has bins in its band).
    double point (int j)
    {
        const double c = centre (j);
        const double b = centre (j + 1);
        // Point 0 has no lower neighbour, so its lower edge mirrors the distance to the upper one.
        const double a = j > 0 ? centre (j - 1) : c - (b - c);
        const double nyquist = 22050.0;
        const int half = n / 2;
        double sum = 0.0;
        // Only bins inside the band are visited: the lower edge is rounded up and the upper one
        // down. With n = 8192 the bins are 22050 / 4096, about 5.4 Hz, apart.
        for (int k = (int)std::ceil (a / nyquist * half); k <= (int)std::floor (b / nyquist * half); ++k)
        {
            const double f = (double)k / half * nyquist;
            // The weight is 1 at the centre and falls in a straight line to 0 at the neighbouring
            // centres. The two sides usually differ in width, so each uses its own distance.
            const double w = f <= c ? 1.0 - (c - f) / (c - a) : 1.0 - (f - c) / (b - c);
            if (w > 0.0)
                sum += w * binMagnitude (k);
        }
        // The floor keeps the logarithm finite when the sum is zero, giving -10 as the lowest
        // value.
        return std::log10 (std::max (sum, 1e-10));
    }

    // A strict comparison means that the lower index wins when two centres are equally near.
    int nearestPoint (double frequency) const
    {
        int best = 0;
        for (int j = 1; j < numPoints; ++j)
            if (std::abs (centre (j) - frequency) < std::abs (centre (best) - frequency))
                best = j;
        return best;
    }

    int n, numPoints;
    std::vector<double> frame;
    std::map<int, double> magnitudes;
};

std::unique_ptr<FFTProcessor> preparedAnalyser (double sampleRate = 44100.0, int blockSize = 1024)
{
    auto analyser = std::make_unique<FFTProcessor>();
    analyser->prepareToPlay (sampleRate, blockSize);
    // Change messages raised during construction and preparation are delivered here, so they do
    // not show up later in a test.
    analyser->dispatchPendingMessages();
    return analyser;
}
// A prepared analyser for 512-sample blocks with its history ring on, following the given host transport.
std::unique_ptr<FFTProcessor> historyAnalyser (double sampleRate, ql::test::ScriptedPlayHead& host)
{
    auto analyser = preparedAnalyser (sampleRate, 512);
    analyser->historyEnabled = true;
    // The processor keeps only a pointer to the play head. The host must therefore outlive its
    // use, and the tests declare it before the analyser and clear the pointer at the end.
    analyser->setPlayHead (&host);
    return analyser;
}
} // namespace

TEST (FFTProcessor, Identity)
{
    FFTProcessor analyser;
    EXPECT_EQ (analyser.getName(), "FFT Processor");
    EXPECT_EQ (analyser.effectTypeId, 12);
    EXPECT_FALSE (analyser.autoLoadDefaultPreset) << "no default preset loads on prepare";
    // This is the size before any prepareToPlay call, which replaces it with one that suits the
    // rate.
    EXPECT_EQ (analyser.fftSize.load(), 2048);
    EXPECT_EQ (analyser.windowType, 1);
    EXPECT_EQ (analyser.getEnabledParam().getPlainValue(), 1.0f);
    EXPECT_EQ (analyser.getTotalNumInputChannels(), 2);
    EXPECT_EQ (analyser.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (analyser.getBus (true, 0)->getName(), "In");
    EXPECT_EQ (analyser.getBus (false, 0)->getName(), "Out");
    EXPECT_EQ (analyser.createUI(), nullptr) << "no editor content";
}

TEST (FFTProcessor, PrepareSizesTheTransformToATenthOfASecond)
{
    // The size is the next power of two above a tenth of the rate: 4410 and 4800 both pass 4096
    // and give 8192, while 9600 gives 16384.
    for (const auto& [rate, expected] : {std::pair{44100.0, 8192}, {48000.0, 8192}, {96000.0, 16384}})
    {
        FFTProcessor analyser;
        analyser.prepareToPlay (rate, 512);
        EXPECT_EQ (analyser.fftSize.load(), expected) << rate;
        // The ring starts with two seconds, one 4/4 bar at 120 bpm, and at least 88200 samples. At
        // 48 kHz that makes 96000.
        EXPECT_EQ (analyser.barRing.getNumSamples(), std::max ((int)(2.0 * rate), 88200)) << rate;
    }
}

TEST (FFTProcessor, SetFFTSizeRoundsUpAndAnnouncesOnlyChanges)
{
    FFTProcessor analyser;
    // Messages left from construction are cleared before the listener is added, so the count
    // starts from a known state.
    analyser.dispatchPendingMessages();
    ChangeCounter listener;
    analyser.addChangeListener (&listener);

    analyser.setFFTSize (4000);
    analyser.dispatchPendingMessages();
    EXPECT_EQ (analyser.fftSize.load(), 4096);
    EXPECT_EQ (listener.count, 1);
    EXPECT_EQ (analyser.window.size(), 4096u);
    // The work buffer is twice the transform length because JUCE's real-only transform works in
    // place and needs room for complex output.
    EXPECT_EQ (analyser.workBuffer.size(), 8192u);
    EXPECT_EQ (analyser.displayPoints.size(), 4096u);

    analyser.setFFTSize (4096);
    analyser.dispatchPendingMessages();
    EXPECT_EQ (listener.count, 1);

    analyser.setFFTSize (0); // smallest transform, never order log2 0
    EXPECT_EQ (analyser.fftSize.load(), 16);
    analyser.setFFTSize (-5);
    EXPECT_EQ (analyser.fftSize.load(), 16);
    // The listener is destroyed before the analyser, being declared after it, so it has to be
    // removed while both exist.
    analyser.removeChangeListener (&listener);
}

TEST (FFTProcessor, HannWindowIsPeriodic)
{
    FFTProcessor analyser;
    const int n = analyser.fftSize.load();
    EXPECT_EQ (analyser.window[0], 0.0f);
    EXPECT_NEAR (analyser.window[(size_t)n / 2], 1.0f, 1e-6f);
    EXPECT_NEAR (analyser.window[(size_t)n / 4], 0.5f, 1e-6f);
    // Equality of these two samples is what marks the window as periodic. With 2048 points both
    // are about 2.4e-6, while a symmetric window would end on 0 and miss the tolerance.
    EXPECT_NEAR (analyser.window[1], analyser.window[(size_t)n - 1], 1e-6f);
}

TEST (FFTProcessor, LongMonoBlockQueuesItsNewestSamples)
{
    auto analyser = preparedAnalyser (44100.0, 10000);
    ASSERT_EQ (analyser->fftSize.load(), 8192);
    juce::AudioBuffer<float> block (1, 10000);
    for (int i = 0; i < 10000; ++i)
        block.setSample (0, i, (float)i);
    process (*analyser, block);

    const auto queued = drain (*analyser->mainReader.queue);
    // The queue holds one sample less than the transform size. Of 10000 samples the oldest 1809
    // are skipped, so the ramp kept runs from 1809 to 9999 and its values show directly which
    // samples survived.
    ASSERT_EQ (queued.size(), 8191u);
    EXPECT_EQ (queued.front(), 1809.0f);
    EXPECT_EQ (queued.back(), 9999.0f);
    for (size_t i = 0; i < queued.size(); ++i)
        ASSERT_EQ (queued[i], (float)(1809 + i));
    EXPECT_EQ (block.getSample (0, 5000), 5000.0f) << "audio passes untouched";
}

TEST (FFTProcessor, AudioCallbackPassesTheBlockAndFeedsTheAnalysis)
{
    auto analyser = preparedAnalyser (44100.0, 512);
    juce::AudioBuffer<float> block (2, 512), original (2, 512);
    for (int i = 0; i < 512; ++i)
    {
        block.setSample (0, i, sineSample (i));
        block.setSample (1, i, 0.25f * sineSample (i, 300.0));
    }
    original.makeCopyOf (block);
    juce::MidiBuffer midi;
    // This goes through the full processBlock path and not the hook alone, so the pass-through
    // check allows a small tolerance.
    analyser->processBlock (block, midi);

    EXPECT_EQ (analyser->getNumReadySamples(), 512);
    EXPECT_TRUE (analyser->hasSignal.load());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR (block.getSample (ch, i), original.getSample (ch, i), 1e-6f) << ch << " " << i;
}

TEST (FFTProcessor, StereoBlockQueuesTheMidSignal)
{
    auto analyser = preparedAnalyser();
    juce::AudioBuffer<float> block (2, 256);
    for (int i = 0; i < 256; ++i)
    {
        block.setSample (0, i, (float)i);
        block.setSample (1, i, 1.0f);
    }
    process (*analyser, block);
    const auto queued = drain (*analyser->mainReader.queue);
    ASSERT_EQ (queued.size(), 256u);
    // The queue gets the mean of both channels. With a ramp on the left and a constant 1 on the
    // right, sample 10 becomes (10 + 1) / 2 = 5.5.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ (queued[(size_t)i], ((float)i + 1.0f) / 2.0f);
    EXPECT_TRUE (analyser->hasSignal.load());
    EXPECT_EQ (block.getSample (0, 10), 10.0f);
    EXPECT_EQ (block.getSample (1, 10), 1.0f);
}

TEST (FFTProcessor, DisabledAnalyserQueuesNothing)
{
    auto analyser = preparedAnalyser();
    analyser->getEnabledParam().setPlainValue (0.0f);
    // A loud block while hasSignal is false and a silent one while it is true: neither changes it.
    for (const bool signalBefore : {false, true})
    {
        analyser->hasSignal = signalBefore;
        // An arbitrary known time is planted so that any update by the disabled analyser would be
        // noticed.
        analyser->lastPushTime = 1234u;
        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        if (!signalBefore)
            for (int i = 0; i < 512; ++i)
                block.setSample (0, i, 0.5f);
        process (*analyser, block);
        EXPECT_EQ (analyser->getNumReadySamples(), 0);
        EXPECT_EQ (analyser->hasSignal.load(), signalBefore);
        EXPECT_EQ (analyser->lastPushTime.load(), 1234u);
    }
}

TEST (FFTProcessor, SignalTestAndPushTime)
{
    auto analyser = preparedAnalyser();
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    process (*analyser, block);
    EXPECT_FALSE (analyser->hasSignal.load());
    // A silent block still counts as a push: the time is updated although no signal is reported.
    EXPECT_GT (analyser->lastPushTime.load(), 0u);

    for (int i = 0; i < 512; ++i)
        block.setSample (1, i, 1.0e-4f);
    process (*analyser, block);
    EXPECT_TRUE (analyser->hasSignal.load()) << "channel 1 alone: 0.5 x 1e-4 is above 1e-5";
}

TEST (FFTProcessor, RecomputesOnlyWithMoreThanAnEighthOfAFrameWaiting)
{
    auto analyser = preparedAnalyser();
    ASSERT_EQ (analyser->fftSize.load(), 8192);
    juce::AudioBuffer<float> block (1, 1024);
    for (int i = 0; i < 1024; ++i)
        block.setSample (0, i, sineSample (i));
    process (*analyser, block);
    ASSERT_EQ (analyser->getNumReadySamples(), 1024);

    // An eighth of 8192 is 1024, and the queue holds exactly that many. The limit must be
    // exceeded, so this call returns the old points and leaves the queue alone.
    const auto before = analyser->getSpectrum (600, true);
    for (int j = 0; j < 600; ++j)
        ASSERT_EQ (before[(size_t)j], 0.0f) << "previous values (none yet) come back";
    EXPECT_EQ (analyser->getNumReadySamples(), 1024) << "nothing was read";

    // One more sample makes 1025 and crosses the limit. The next call then takes everything that
    // is waiting.
    juce::AudioBuffer<float> one (1, 1);
    one.setSample (0, 0, sineSample (1024));
    process (*analyser, one);
    const auto after = analyser->getSpectrum (600, true);
    EXPECT_EQ (analyser->getNumReadySamples(), 0);
    EXPECT_GT (*std::max_element (after.begin(), after.begin() + 600), 1.0f);
}

TEST (FFTProcessor, SpectrumMatchesTheMath)
{
    SCOPED_TRACE ("shared sample rate 44100, fftSize 8192, Hann, unit 1 kHz sine");
    // The last case prepares the analyser at 48 kHz: the mapping still uses the shared rate, not the processor's.
    for (const auto& [numPoints, peakPoint, peakValue, processorRate] :
         {std::tuple{600, 322, 3.380, 44100.0}, {250, 134, 3.465, 44100.0}, {600, 322, 3.380, 48000.0}})
    {
        // Both processor rates lead to a transform of 8192, so the 48 kHz case differs from the
        // first in the prepared rate alone.
        auto analyser = preparedAnalyser (processorRate);
        ASSERT_EQ (analyser->fftSize.load(), 8192);
        ASSERT_EQ (analyser->getSharedData()->getCurrentSampleRate(), 44100.0f);
        queueSine (*analyser, 9216);
        const auto points = analyser->getSpectrum (numPoints, true);
        ASSERT_GE ((int)points.size(), numPoints);

        // The frame starts at sample 1024, which makes it the newest 8192 of the 9216 samples
        // queued.
        ReferenceSpectrum reference (8192, 9216 - 8192, numPoints);
        const int peak = (int)(std::max_element (points.begin(), points.begin() + numPoints) - points.begin());
        EXPECT_EQ (peak, peakPoint) << numPoints;
        EXPECT_EQ (reference.nearestPoint (1000.0), peakPoint);
        // With 250 points the bands are wider than with 600 and collect more bins around the tone,
        // hence the higher peak of 3.465 against 3.380.
        EXPECT_NEAR (points[(size_t)peak], peakValue, 0.01);
        for (int j : {peakPoint - 1, peakPoint, peakPoint + 1})
            EXPECT_NEAR (points[(size_t)j], reference.point (j), 0.01) << "point " << j;

        for (double frequency : {250.0, 4000.0})
        {
            const int j = reference.nearestPoint (frequency);
            // Far from the tone the bands sit near the single-precision transform's noise floor: only the
            // distance to the peak is compared there.
            EXPECT_LE (points[(size_t)j], points[(size_t)peak] - 4.0f) << frequency;
            // The points are log10 magnitudes, so a distance of 4 is 80 dB. The reference has to
            // show the same gap, which confirms that the limit comes from the mapping itself.
            EXPECT_LE (reference.point (j), reference.point (peakPoint) - 4.0) << frequency;
        }

        if (numPoints == 600)
        {
            EXPECT_NEAR (reference.centre (322), 996.8, 0.1);
            // The tone at 1000 Hz lies slightly above the centre of point 322 at 996.8 Hz, so the
            // upper neighbour receives more of it than the lower one.
            EXPECT_NEAR (points[321], 2.357, 0.01);
            EXPECT_NEAR (points[323], 3.197, 0.01);
            for (int j = 1; j <= 5; ++j)
                EXPECT_EQ (points[(size_t)j], points[0]) << "no bin in the band of point " << j;
        }
        else
        {
            EXPECT_NEAR (reference.centre (134), 992.9, 0.1);
        }
    }
}

TEST (FFTProcessor, DifferenceSpectrum)
{
    auto reference = preparedAnalyser();
    queueSine (*reference, 9216);
    const auto single = reference->getSpectrum (600, true);

    // A second analyser is fed the same samples because reading a spectrum empties the queue of
    // the first.
    auto analyser = preparedAnalyser();
    queueSine (*analyser, 9216);
    const auto withoutReference = analyser->getDifferenceSpectrum (600);
    // With nothing pushed as a second signal the result is the plain spectrum in decibels, which
    // is the log10 value times 20.
    for (int j = 0; j < 600; ++j)
        ASSERT_NEAR (withoutReference[(size_t)j], 20.0f * single[(size_t)j], 1e-3f) << j;

    auto both = preparedAnalyser();
    juce::AudioBuffer<float> block (2, 1024);
    for (int start = 0; start < 9216; start += 1024)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 1024; ++i)
                block.setSample (ch, i, sineSample (start + i));
        // The same block serves as input and output, so the two spectra cancel and every point
        // reads 0 dB.
        both->pushInputOutput (block, block);
    }
    const auto same = both->getDifferenceSpectrum (600);
    for (int j = 0; j < 600; ++j)
        ASSERT_NEAR (same[(size_t)j], 0.0f, 1e-3f) << j;
}

TEST (FFTProcessor, ForwardAndInverseTransformsRoundTrip)
{
    FFTProcessor analyser;
    analyser.setFFTSize (64);
    // The vector is twice the transform length, with zeros in the upper half, to leave room for
    // the in-place real transform.
    std::vector<float> signal (128, 0.0f);
    for (int i = 0; i < 64; ++i)
        signal[(size_t)i] = std::sin (0.3f * (float)i) + 0.25f;
    std::vector<std::complex<float>> bins;
    analyser.forwardTransform (signal.data(), bins, false);
    ASSERT_GE (bins.size(), 64u);
    // Bin 0 is the plain sum of the samples, since the test asks for no window and the forward
    // transform is not scaled. The offset of 0.25 keeps that sum well away from zero.
    EXPECT_NEAR (bins[0].real(), std::accumulate (signal.begin(), signal.begin() + 64, 0.0f), 1e-3f);

    // The inverse accepts only a spectrum of exactly the transform length, as the refused one of
    // 32 below shows, so anything beyond 64 bins is cut off first.
    bins.resize (64);
    std::vector<float> back (64, 0.0f);
    analyser.inverseTransform (back.data(), bins);
    // JUCE's real-only inverse reconstructs the signal from the non-negative frequencies.
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR (back[(size_t)i], signal[(size_t)i], 1e-3f) << i;

    std::vector<float> untouched (64, -3.0f);
    analyser.inverseTransform (untouched.data(), std::vector<std::complex<float>> (32));
    EXPECT_EQ (untouched[0], -3.0f) << "a spectrum of another length is refused";
}

TEST (FFTProcessor, HistoryRingWithoutPlayHeadPositionWritesAtZero)
{
    ql::test::SharedTransport transport;
    auto analyser = preparedAnalyser (44100.0, 512);
    analyser->historyEnabled = true;
    juce::AudioBuffer<float> block (2, 300);
    for (int i = 0; i < 300; ++i)
    {
        block.setSample (0, i, 1.0f + (float)i);
        block.setSample (1, i, -1.0f);
    }
    process (*analyser, block);
    // Without a position both blocks are written from 0, so the second overwrites the first and
    // the write end stays at 300 instead of reaching 600.
    process (*analyser, block);

    ASSERT_EQ (analyser->barRing.getNumSamples(), 88200) << "one bar at 120 bpm in 4/4";
    EXPECT_EQ (analyser->ringWriteEnd.load(), 300);
    EXPECT_EQ (analyser->barRing.getSample (0, 0), 1.0f);
    EXPECT_EQ (analyser->barRing.getSample (0, 299), 300.0f);
    EXPECT_EQ (analyser->barRing.getSample (1, 299), -1.0f);
    // The left ramp starts at 1, so a 0 here can only mean that nothing was written past the
    // block.
    EXPECT_EQ (analyser->barRing.getSample (0, 300), 0.0f);
}

TEST (FFTProcessor, HistoryRingFollowsTheTimeline)
{
    ql::test::SharedTransport transport;
    ql::test::ScriptedPlayHead host;
    auto analyser = historyAnalyser (44100.0, host);

    juce::AudioBuffer<float> block (2, 400);
    block.clear();
    for (int i = 0; i < 400; ++i)
        block.setSample (0, i, (float)i);

    host.position.setTimeInSamples (88200 * 3 - 100); // 100 samples before a bar end: wraps
    process (*analyser, block);
    EXPECT_EQ (analyser->ringWriteEnd.load(), 300);
    EXPECT_EQ (analyser->barRing.getSample (0, 88100), 0.0f);
    // The block begins at ring position 88100. Its first 100 samples, 0 to 99, fill the ring to
    // the end, and sample 100 continues at position 0, leaving the write end at 300.
    EXPECT_EQ (analyser->barRing.getSample (0, 88199), 99.0f);
    EXPECT_EQ (analyser->barRing.getSample (0, 0), 100.0f);

    host.position.setTimeInSamples (-50); // before the timeline start: counts back from the ring's end
    process (*analyser, block);
    // Time -50 maps to 88200 - 50 = 88150. That place held 50 from the previous block, so reading
    // 0 proves that the new block starts there. The remaining 350 samples go to the front.
    EXPECT_EQ (analyser->barRing.getSample (0, 88150), 0.0f);
    EXPECT_EQ (analyser->ringWriteEnd.load(), 350);

    // A new tempo changes the bar length; a shorter bar fits the reserved ring.
    host.position.setTimeInSamples (0);
    // At 240 bpm a bar of four beats lasts one second, which is 44100 samples, half the earlier
    // length.
    host.position.setBpm (240.0);
    transport.apply (host);
    process (*analyser, block);
    EXPECT_EQ (analyser->barRing.getNumSamples(), 44100);
    analyser->setPlayHead (nullptr);
}

TEST (FFTProcessor, AudioPathAllocatesNothingAfterPrepare)
{
    ql::test::SharedTransport transport;
    ql::test::ScriptedPlayHead host;
    auto analyser = historyAnalyser (48000.0, host);

    juce::AudioBuffer<float> block (2, 512), longBlock (2, 20000), mono (1, 700);
    // A fixed seed gives the same noise on every run.
    juce::Random random (3);
    for (auto* b : {&block, &longBlock, &mono})
        for (int ch = 0; ch < b->getNumChannels(); ++ch)
            for (int i = 0; i < b->getNumSamples(); ++i)
                b->setSample (ch, i, random.nextFloat() - 0.5f);
    juce::MidiBuffer midi;
    // The first block runs outside the count, so one-time work after preparation is not held
    // against the steady audio path.
    analyser->processHook (block, midi); // first block after prepare

    const auto count = ql::test::countAllocations (
        [&]
        {
            for (int b = 0; b < 8; ++b)
            {
                host.position.setTimeInSamples (512 * b);
                analyser->processHook (block, midi);
                analyser->processHook (mono, midi);
                analyser->pushInputOutput (block, mono);
            }
            // This block is longer than both the prepared 512 samples and the transform size, and
            // it must still be handled without allocating.
            analyser->processHook (longBlock, midi);
            // The bar length changes: shorter fits the reserved ring, longer waits for another thread.
            host.position.setBpm (150.0);
            transport.apply (host);
            analyser->processHook (block, midi);
            host.position.setBpm (30.0);
            transport.apply (host);
            analyser->processHook (block, midi);
        });
    EXPECT_EQ (count, 0u);
    // At 150 bpm the bar is 1.6 s or 70560 samples. The later change to 30 bpm asks for 352800,
    // more than was reserved, so the ring keeps its old length until the request is served. The
    // 44100 is the shared rate, not the 48000 given to prepareToPlay.
    EXPECT_EQ (analyser->barRing.getNumSamples(), (int)(60.0 / 150.0 * 4 * 44100)) << "bar length at the set-up's rate";

    // The longer ring is grown off the audio thread, and the next block is written.
    analyser->serviceBarRingRequest();
    // Serving the request makes room, and this block then runs with the longer bar.
    analyser->processHook (block, midi);
    EXPECT_EQ (analyser->barRing.getNumSamples(), (int)(60.0 / 30.0 * 4 * 44100));
    analyser->setPlayHead (nullptr);
}

TEST (FFTProcessor, AudioThreadDropsABlockWhileASizeChangeHoldsTheLock)
{
    auto analyser = preparedAnalyser();
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    std::atomic<bool> pushed{false};
    {
        const juce::ScopedLock hold (analyser->getResizeLock());
        // A separate thread is needed because JUCE's critical section is re-entrant: the thread
        // that holds the lock could take it again, and no block would be dropped.
        std::thread audio (
            [&]
            {
                juce::MidiBuffer midi;
                analyser->processBlock (block, midi);
                pushed = true;
            });
        // The wait is limited to ten seconds so that a blocked audio thread is reported by the
        // check below.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (!pushed && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        EXPECT_TRUE (pushed.load()) << "the audio thread never waits for the lock";
        audio.join();
    }
    // Silence is enough for this test, because samples are queued whatever their level. The same
    // block pushed after the lock is released brings the count to 512.
    EXPECT_EQ (analyser->getNumReadySamples(), 0) << "the block was dropped";
    juce::MidiBuffer midi;
    analyser->processBlock (block, midi);
    EXPECT_EQ (analyser->getNumReadySamples(), 512);
}

TEST (FFTProcessor, ResizingWhileReadingAndPushingStaysSound)
{
    auto analyser = preparedAnalyser (44100.0, 256);
    std::atomic<bool> stop{false};
    std::atomic<int> audioBlocks{0}, reads{0};

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> block (2, 256);
            juce::MidiBuffer midi;
            int64_t n = 0;
            while (!stop)
            {
                for (int i = 0; i < 256; ++i, ++n)
                    block.setSample (0, i, sineSample (n)), block.setSample (1, i, sineSample (n));
                analyser->processBlock (block, midi);
                ++audioBlocks;
            }
        });
    std::thread reader (
        [&]
        {
            while (!stop)
            {
                // The points must stay finite whichever size is current, so a read that met a
                // half-finished resize could show up here.
                const auto points = analyser->getSpectrum (300, true);
                for (size_t j = 0; j < 300; ++j)
                    if (!std::isfinite (points[j]))
                        ADD_FAILURE() << "non-finite point";
                ++reads;
            }
        });

    // Neighbouring entries differ, also from the last back to the first, so each call in the first
    // loop is a real resize. Sixty rounds go through the list ten times without a pause.
    const int sizes[] = {1024, 4096, 256, 16384, 2048, 8192};
    for (int round = 0; round < 60; ++round)
        analyser->setFFTSize (sizes[round % 6]);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    // Resizing goes on until both threads have made progress, with 30 seconds as the limit. The
    // size is picked from their counters, so the order varies with the timing of the threads.
    while ((audioBlocks < 200 || reads < 20) && std::chrono::steady_clock::now() < deadline)
    {
        analyser->setFFTSize (sizes[(audioBlocks + reads) % 6]);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    // Both threads use the analyser, so they are stopped and joined before the counts are checked
    // and the analyser is destroyed.
    stop = true;
    audio.join();
    reader.join();
    EXPECT_GE (audioBlocks.load(), 200);
    EXPECT_GE (reads.load(), 20);
    // Change messages still waiting from the many resizes are delivered while the analyser exists.
    analyser->dispatchPendingMessages();
}
