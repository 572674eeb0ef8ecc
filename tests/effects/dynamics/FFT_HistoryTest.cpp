/*
 * Checks a bar's worth of FFT frames against worked numbers, a direct transform and a running
 * thread. The static helpers are tried with plain values, then single frames are computed on the
 * test thread, and lastly the history's own thread resizes and fills them. The signal passes from
 * the analyser's bar ring, guarded by its lock, through computeFrame into the frames. A size
 * change reaches the history when the analyser's pending messages are dispatched, so the tests
 * decide when its thread starts. Where a transport is used it is declared first and so outlives
 * the analyser and the history.
 */
#include <gtest/gtest.h>

#include "support/TransportForTests.h"
#include "effects/dynamics/FFT_History.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace
{
// Polls with a sleep of 1 ms until the condition holds. The condition is tested ahead of the
// deadline in every round, so it is tried once even with 0 ms, and again after the last sleep
// before false is returned.
bool waitFor (const std::function<bool()>& condition, int milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

// Fills the analyser's bar ring with a stereo signal: left a sine, right a slower one.
void fillRing (FFTProcessor& analyser)
{
    // The whole fill happens under the ring's lock, so a reader that takes the lock cannot see
    // half a signal.
    const juce::ScopedLock lock (analyser.getBarRingLock());
    auto& ring = analyser.barRing;
    for (int i = 0; i < ring.getNumSamples(); ++i)
    {
        // The channels differ in amplitude and rate, so a mix that dropped or doubled one side
        // would miss the expected bin. setSample also resets the buffer's cleared flag, which the
        // stop test relies on.
        ring.setSample (0, i, std::sin (0.07f * (float)i));
        ring.setSample (1, i, 0.5f * std::sin (0.011f * (float)i));
    }
}
} // namespace

TEST (FFT_History, FramePositionsInABar)
{
    ql::test::SharedTransport transport;
    EXPECT_EQ (transport.sharedData->getSamplesPerBar(), 88200);
    EXPECT_EQ (88200 / FFT_History::numFrames, 689);
    EXPECT_EQ (FFT_History::frameStart (0, 88200), 0);
    EXPECT_EQ (FFT_History::frameStart (1, 88200), 689);
    // Rounding once at the end matters: 127 x 88200 / 128 gives 87510, while 127 steps of the
    // rounded 689 would give 87503.
    EXPECT_EQ (FFT_History::frameStart (127, 88200), 87510);
}

TEST (FFT_History, SamplesPerBarAndBarPositionLimitTheBeats)
{
    ql::test::SharedTransport transport;
    struct Case
    {
        int numerator;
        double ppq;
        int samplesPerBar;
        float barPosition;
    };
    // At 22050 samples per beat the beat count is held between 2 and 20: a numerator of 1 gives 2
    // beats (44100) and 25 gives 20 (441000). The position wraps by the same count: 30 mod 20 is
    // 10, and 10 / 20 is 0.5.
    for (const auto& c : {Case{4, 2.0, 88200, 0.5f}, Case{1, 3.0, 44100, 0.5f}, Case{25, 30.0, 441000, 0.5f},
                          Case{3, 7.5, 66150, 0.5f}})
    {
        ql::test::ScriptedPlayHead host;
        host.position.setTimeSignature (juce::AudioPlayHead::TimeSignature{c.numerator, 4});
        host.position.setPpqPosition (c.ppq);
        transport.apply (host);
        EXPECT_EQ (transport.sharedData->getSamplesPerBar(), c.samplesPerBar) << c.numerator;
        EXPECT_FLOAT_EQ (FFT_History::barPositionOf (host.position), c.barPosition) << c.numerator;
    }

    ql::test::ScriptedPlayHead stopped;
    stopped.position.setBpm (0.0);
    stopped.position.setPpqPosition (3.0);
    EXPECT_EQ (FFT_History::barPositionOf (stopped.position), 0.0f) << "tempo exactly 0";

    ql::test::ScriptedPlayHead noSignature;
    noSignature.position.setTimeSignature ({});
    noSignature.position.setPpqPosition (3.0);
    EXPECT_FLOAT_EQ (FFT_History::barPositionOf (noSignature.position), 0.75f) << "four beats without a signature";
    // A position before zero gives 0 and does not wrap round to 0.75.
    noSignature.position.setPpqPosition (-1.0);
    EXPECT_EQ (FFT_History::barPositionOf (noSignature.position), 0.0f);
}

TEST (FFT_History, FrameCompleteOnlyOnceTheWriterLeftItsSpan)
{
    struct Case
    {
        int start, end, ringLength, writeEnd;
        bool complete;
    };
    // The span includes its start and excludes its end. In a ring of 88200 the end 90096 wraps to
    // 1896, so a writer at 1895 is still inside and one at 1896 is out.
    const Case cases[] = {
        {1000, 5096, 88200, 999, true},     // writer before the span
        {1000, 5096, 88200, 1000, false},   // inside
        {1000, 5096, 88200, 5095, false},   // inside
        {1000, 5096, 88200, 5096, true},    // past the end
        {86000, 90096, 88200, 1895, false}, // wrapping span, writer inside its wrapped part
        {86000, 90096, 88200, 1896, true},  // between the span's end modulo the ring and its start
        {86000, 90096, 88200, 85999, true},  {86000, 90096, 88200, 86000, false},
        {86000, 90096, 88200, 88199, false}, {0, 4096, 0, 10, false}, // no ring
    };
    for (const auto& c : cases)
        EXPECT_EQ (FFT_History::frameIsComplete (c.start, c.end, c.ringLength, c.writeEnd), c.complete)
            << c.start << ".." << c.end << " in " << c.ringLength << " at " << c.writeEnd;
}

TEST (FFT_History, ComputedFrameMatchesTheMath)
{
    ql::test::SharedTransport transport;
    FFTProcessor analyser;
    analyser.prepareToPlay (44100.0, 512);
    analyser.setFFTSize (4096);
    FFT_History history (analyser);
    history.allocateFrames();
    ASSERT_EQ (history.getNumFrames(), 128);
    fillRing (analyser);

    // Frame 4 goes first because the changes held in frame 5 are differences from the frame before
    // it.
    history.computeFrame (4);
    history.computeFrame (5);
    const auto* frame = history.getFrame (5);
    const auto* previous = history.getFrame (4);
    ASSERT_NE (frame, nullptr);
    ASSERT_EQ (frame->spectrum.size(), 4096u);

    // Bin 100 against a direct transform of the frame's windowed mono mix from 5 x 689 on.
    const int n = 4096;
    std::complex<double> expected;
    for (int i = 0; i < n; ++i)
    {
        const int index = (5 * 689 + i) % analyser.barRing.getNumSamples();
        const double x = 0.5 * analyser.barRing.getSample (1, index) + 0.5 * analyser.barRing.getSample (0, index);
        // The Hann window is in its periodic form, divided by n and not by n - 1.
        const double w = 0.5 * (1.0 - std::cos (juce::MathConstants<double>::twoPi * i / n));
        expected += x * w * std::polar (1.0, -juce::MathConstants<double>::twoPi * 100.0 * i / n);
    }
    const auto& bin = frame->bins[100];
    // Magnitudes are unscaled, so the direct sum is not divided by n either.
    EXPECT_NEAR (bin.magnitude, std::abs (expected), 1e-3 * std::abs (expected) + 1e-3);
    EXPECT_NEAR (frame->spectrum[100].real(), expected.real(), 1e-3 * std::abs (expected) + 1e-3);
    EXPECT_NEAR (frame->spectrum[n - 100].real(), expected.real(), 1e-3 * std::abs (expected) + 1e-3)
        << "both halves are computed";
    // The spectrum of a real signal is mirrored: bin n - 100 is the conjugate of bin 100, with the
    // same real part and the opposite imaginary part.
    EXPECT_NEAR (frame->spectrum[n - 100].imag(), -expected.imag(), 1e-3 * std::abs (expected) + 1e-3);
    EXPECT_NEAR (bin.magnitudeChange, bin.magnitude - previous->bins[100].magnitude, 1e-4f);
    const float twoPi = juce::MathConstants<float>::twoPi;
    // Adding a full turn before fmod brings a negative difference into the range from 0 to 2 pi:
    // -1 becomes about 5.283.
    EXPECT_NEAR (bin.phaseChange, std::fmod (bin.phase - previous->bins[100].phase + twoPi, twoPi), 1e-5f);
    EXPECT_GE (bin.phaseChange, 0.0f);
    // Bin 100 turns 100 / 4096 x 689 = 16.82 times between two frame starts, so 0.82 of a turn,
    // about 5.16 rad, is expected. The deviation is that value less the measured change, in units
    // of pi.
    EXPECT_NEAR (bin.phaseDeviation,
                 (std::fmod (100.0f / 4096.0f * twoPi * 689.0f, twoPi) - bin.phaseChange) /
                     juce::MathConstants<float>::pi,
                 1e-5f);
    EXPECT_EQ (frame->bins[n / 2].magnitude, 0.0f) << "only the lower half has records";

    for (size_t j = 0; j < 128; ++j)
        EXPECT_NEAR (frame->melChange[j], frame->mel[j] - previous->mel[j], 1e-5f);

    // Coefficient 0 is held at zero instead of twice the mel sum, so the comparison below starts
    // at 1.
    EXPECT_EQ (frame->mfcc[0], 0.0f);
    float largest = 0.0f;
    for (float c : frame->mfcc)
        largest = std::max (largest, std::abs (c));
    ASSERT_GT (largest, 0.0f);
    for (int c = 1; c < 64; ++c)
    {
        double sum = 0.0;
        for (int j = 0; j < 128; ++j)
            sum += frame->mel[(size_t)j] * std::cos (juce::MathConstants<double>::pi * c * (2 * j + 1) / 256.0);
        // The reference is a DCT-II over the 128 mel bands with a factor of 2. The tolerance
        // follows the largest coefficient, because one close to zero could not meet a bound
        // relative to itself.
        EXPECT_NEAR (frame->mfcc[(size_t)c], 2.0 * sum, 1e-3 * largest) << "coefficient " << c;
    }
}

TEST (FFT_History, SizeChangeReallocatesBeforeComputingAgain)
{
    ql::test::SharedTransport transport;
    FFTProcessor analyser;
    analyser.prepareToPlay (44100.0, 512);
    analyser.setFFTSize (4096);
    // Delivered before the history exists, so this change cannot start its thread; the change to
    // 8192 does.
    analyser.dispatchPendingMessages();
    FFT_History history (analyser);
    ASSERT_EQ (history.getFrame (0)->bins.size(), 4096u);
    EXPECT_FALSE (history.isThreadRunning()) << "the thread waits for the analyser's next change";

    analyser.setFFTSize (8192);
    // A frame not yet resized is skipped.
    history.computeFrame (3);
    EXPECT_EQ (history.getFrame (3)->spectrum.size(), 4096u);

    analyser.dispatchPendingMessages();
    EXPECT_TRUE (history.isThreadRunning());
    // The frames are read after the flag falls, since until then the thread may still be replacing
    // their arrays.
    ASSERT_TRUE (waitFor ([&] { return !history.reallocPending.load(); }, 5000));
    for (int k = 0; k < history.getNumFrames(); ++k)
    {
        ASSERT_EQ (history.getFrame (k)->bins.size(), 8192u) << k;
        ASSERT_EQ (history.getFrame (k)->spectrum.size(), 8192u) << k;
    }
    EXPECT_EQ (history.frameLength.load(), 8192.0f);
}

TEST (FFT_History, StoppingRewindsAndClearsTheRingEvenWhileWaitingInASpan)
{
    ql::test::SharedTransport transport;
    FFTProcessor analyser;
    analyser.prepareToPlay (44100.0, 512);
    analyser.dispatchPendingMessages();
    FFT_History history (analyser);
    fillRing (analyser);

    // Half a bar in, with the writer inside frame 6's span: frames 0 to 5 are computed, then the thread
    // waits for frame 6's audio.
    ql::test::ScriptedPlayHead host;
    host.position.setPpqPosition (2.0);
    transport.apply (host);
    // Frame 5 covers 3445 to 7541 and is complete with the writer at 8000; frame 6 covers 4134 to
    // 8230 and is not. Ring, position and writer are set before the size change is dispatched,
    // because that starts the thread.
    analyser.ringWriteEnd = 8000;
    analyser.setFFTSize (4096);
    analyser.dispatchPendingMessages();
    ASSERT_TRUE (waitFor ([&] { return history.nextFrame.load() == 6; }, 10000));
    // Leaves time for several of the thread's checks, so a frame counted too early would show.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_EQ (history.nextFrame.load(), 6) << "waiting inside frame 6's span";
    EXPECT_FALSE (analyser.barRing.hasBeenCleared());

    host.position.setIsPlaying (false);
    transport.apply (host);
    // The thread leaves its wait without the transport resuming (it sleeps 2 ms between checks).
    ASSERT_TRUE (waitFor (
        [&]
        {
            // The buffer's cleared flag is not atomic, so it is read under the ring lock while the
            // thread may be clearing.
            const juce::ScopedLock lock (analyser.getBarRingLock());
            return history.nextFrame.load() == 0 && analyser.barRing.hasBeenCleared();
        },
        5000));
    EXPECT_EQ (analyser.ringWriteEnd.load(), 0);
    EXPECT_EQ (analyser.barRing.getSample (0, 100), 0.0f);
}
