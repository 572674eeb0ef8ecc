/*
 * Drives a compressor with signals computed from channel and sample index, and checks the output
 * against figures that follow from its gain law. In the fixture cases parameters are set, prepare
 * fixes the rate, render runs the signal through in blocks, and mostly settled stretches are
 * compared. Settings and envelopes live on in the fixture's compressor, so a case that needs a
 * clean start replaces it. The later cases go below that level: the fast gain computer is held
 * against log10 and exp2, and wider vector forms against narrower ones, bit for bit.
 */
#include "CompressorTestSupport.h"
#include "support/TransportForTests.h"
#include "support/AllocationCounter.h"
#include "support/PostedMessages.h"
#include "support/ResidentPages.h"
#include "support/WideRegisterState.h"

#include "editors/TransferCurve.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace comptest;
using P = CompressorProcessor;

TEST_F (CompressorFixture, ConstructionGivesTheTableOfTwentyParameters)
{
    CompressorProcessor fresh;
    EXPECT_EQ (fresh.getName(), "Compressor");
    EXPECT_EQ (fresh.effectTypeId, 40);
    EXPECT_FALSE (fresh.usesBaseMix);
    EXPECT_FALSE (fresh.detectorEq.autoLoadDefaultPreset);
    EXPECT_FALSE (fresh.detectorEq.limiter.enabled.load());

    // Two entries are called "Auto", at indices 10 and 14, so a parameter is told apart by its
    // place in this list and not by its name.
    const char* names[] = { "Enabled", "Mix", "Pre", "Threshold", "Ratio", "Attack", "Release",
                            "Knee", "Lookahead", "Post", "Auto", "Sidechain", "Mid Side Mode", "Stereo Link",
                            "Auto", "Peak", "Soft Clip", "Saturation", "TanH Saturation", "Enable EQ" };
    ASSERT_EQ (fresh.params.size(), P::numParameters);
    for (int i = 0; i < P::numParameters; ++i)
        EXPECT_EQ (fresh.params[i]->getParamName(), names[i]) << i;
    EXPECT_EQ (fresh.params[P::enabledIndex]->getLearnId(), "intPlugEnabled");
    EXPECT_EQ (fresh.params[P::enableEqIndex]->getLearnId(), "EnableEQ");

    auto plain = [&] (int i) { return fresh.params[i]->getPlainValue(); };
    // The starting value and the default differ. A new compressor stands at -15 dB, while the
    // default is 48 / 60 = 0.8 of the range from -60 to 0 dB, which is -12 dB. Peak detection
    // likewise starts off but has on as its default.
    EXPECT_NEAR (plain (P::thresholdIndex), -15.0f, 1e-4f);
    EXPECT_NEAR (fresh.params[P::thresholdIndex]->getDefaultValue(), 48.0f / 60.0f, 1e-6f); // -12 dB
    EXPECT_NEAR (plain (P::ratioIndex), 0.5f, 1e-6f);
    EXPECT_NEAR (plain (P::attackIndex), 1.0f, 1e-4f);
    EXPECT_NEAR (plain (P::releaseIndex), 50.0f, 1e-3f);
    EXPECT_NEAR (plain (P::kneeIndex), 0.5f, 1e-6f);
    EXPECT_EQ (plain (P::lookaheadIndex), 0.0f);
    EXPECT_NEAR (plain (P::postGainIndex), 0.0f, 1e-4f);
    EXPECT_EQ (plain (P::usePeakIndex), 0.0f);
    EXPECT_EQ (fresh.params[P::usePeakIndex]->getDefaultValue(), 1.0f);
    EXPECT_NEAR (plain (P::mixIndex), 100.0f, 1e-4f);
    EXPECT_EQ (plain (P::enableEqIndex), 1.0f);
    EXPECT_NEAR (fresh.params[P::attackIndex]->getNormalisableRange().skew, 0.1f, 1e-6f);
    EXPECT_NEAR (fresh.params[P::releaseIndex]->getNormalisableRange().skew, 0.3010065f, 1e-5f);
    EXPECT_NEAR (fresh.params[P::postGainIndex]->getNormalisableRange().skew, 2.6419268f, 1e-5f);
    EXPECT_EQ (fresh.sideCompBy.load(), 2);

    // The mirrors share the base's and the detector equaliser's values.
    fresh.params[P::mixIndex]->setPlainValue (40.0f);
    EXPECT_NEAR (fresh.getMixParam().getPlainValue(), 40.0f, 1e-4f);
    fresh.params[P::enableEqIndex]->setPlainValue (0.0f);
    EXPECT_EQ (fresh.detectorEq.getEnabledParam().getPlainValue(), 0.0f);

    // The caller owns the curve. It is declared after the compressor it points to, so it is
    // destroyed first.
    std::unique_ptr<TransferCurve> curve (createTransferCurve (fresh));
    EXPECT_EQ (curve->processor, &fresh);
}

TEST_F (CompressorFixture, LatencyFollowsTheLookaheadOnlyOncePrepared)
{
    set (P::lookaheadIndex, 1.0f);
    // Before prepare there is no rate to turn milliseconds into samples, so the latency stays 0.
    EXPECT_EQ (compressor->getLatencySamples(), 0);

    prepare (44100.0);
    // The look-ahead already stands at 1 ms, so it goes to 0.5 ms first to make the next call a
    // real change. At 44.1 kHz, 1 ms is 44.1 samples, reported as 44.
    set (P::lookaheadIndex, 0.5f);
    set (P::lookaheadIndex, 1.0f);
    EXPECT_EQ (compressor->getLatencySamples(), 44);

    prepare (48000.0);
    set (P::lookaheadIndex, 10.0f);
    EXPECT_EQ (compressor->getLatencySamples(), 480);
}

// A host shifts the track back by the latency reported: an impulse must come out exactly that many samples late,
// for every look-ahead of k samples' length at 44.1 kHz (k = 1 to 441) and over other rates.
TEST_F (CompressorFixture, AnImpulseMovesByExactlyTheReportedLatency)
{
    // With the threshold at 0 dB and no knee, an impulse of 0.5 stays below the curve's bend, so
    // its gain is 1 and its peak marks the delay alone.
    set (P::thresholdIndex, 0.0f);
    set (P::kneeIndex, 0.0f);
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        prepare (rate);
        render (*compressor, [] (int, int) { return 0.0f; }, (int) rate); // past the start fade
        const auto stepMs = 1000.0 / rate;
        // At 44.1 kHz, 441 samples make 10 ms; at the higher rates the same count is a shorter
        // time. The stride of 7 there keeps the number of renders down.
        for (int k = 1; k <= 441; k += (rate == 44100.0 ? 1 : 7))
        {
            set (P::lookaheadIndex, (float) (k * stepMs));
            const auto latency = compressor->getLatencySamples();
            // Silence longer than the longest delay flushes what the previous round left in the
            // ring, so the old impulse cannot be taken for the new one.
            render (*compressor, [] (int, int) { return 0.0f; }, 1024);
            // The impulse enters at 100, so with up to 441 samples of delay it leaves by index
            // 541, well inside the block rendered.
            const auto out = render (*compressor, [] (int, int i) { return i == 100 ? 0.5f : 0.0f; }, 1024);
            int peak = 0;
            for (int i = 1; i < out.getNumSamples(); ++i)
                if (std::abs (out.getSample (0, i)) > std::abs (out.getSample (0, peak)))
                    peak = i;
            ASSERT_EQ (peak - 100, latency) << rate << " Hz, " << k << " / " << rate / 1000.0 << " ms";
        }
    }
}

TEST_F (CompressorFixture, StateExtrasWriteTheFourKeysThenTheEqualisersAndMissingKeysReadZero)
{
    compressor->setCompressorMode (3);
    compressor->midCompBy = 1;
    compressor->useMidSideMode = true;
    juce::ValueTree tree ("state");
    compressor->saveStateExtras (tree);

    // The order of the properties is checked too: the compressor's four keys come first, and
    // enabled0 is the first one the equaliser adds.
    const char* first[] = { "compressorMode", "midCompBy", "sideCompBy", "useMidSideMode", "enabled0" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (tree.getPropertyName (i).toString(), first[i]);
    for (const auto* key : { "use_R9", "useLimiter", "limThreshold", "limAtt", "limRel" })
        EXPECT_TRUE (tree.hasProperty (key)) << key;

    CompressorProcessor restored;
    restored.loadStateExtras (tree);
    EXPECT_EQ (restored.compressorMode.load(), 3);
    EXPECT_EQ (restored.midCompBy.load(), 1);
    EXPECT_EQ (restored.sideCompBy.load(), 2);
    EXPECT_TRUE (restored.useMidSideMode.load());
    EXPECT_FALSE (restored.detectorEq.limiter.enabled.load());

    // Loading from an empty tree resets the values instead of keeping them. sideCompBy goes from 2
    // to 0, although a new compressor starts with 2, so a missing key does not mean the
    // constructor's value.
    restored.loadStateExtras (juce::ValueTree ("state"));
    EXPECT_EQ (restored.compressorMode.load(), 0);
    EXPECT_EQ (restored.midCompBy.load(), 0);
    EXPECT_EQ (restored.sideCompBy.load(), 0);
    EXPECT_FALSE (restored.useMidSideMode.load());
    EXPECT_FALSE (restored.detectorEq.limiter.enabled.load());
}

TEST_F (CompressorFixture, RingKeepsItsContentOnlyWhileTheHalfSecondLengthHolds)
{
    // One marked sample tells whether prepare renewed the ring: if it still reads 0.25, the
    // content was kept.
    auto mark = [&] { compressor->lookaheadBuffer.setSample (0, 7, 0.25f); };
    auto marked = [&] { return compressor->lookaheadBuffer.getSample (0, 7) == 0.25f; };

    prepare (44100.0);
    EXPECT_EQ (compressor->lookaheadBuffer.getNumSamples(), 22050);
    mark();
    prepare (44100.0);
    EXPECT_TRUE (marked());
    // Half a second grows from 22050 to 24000 samples, so the ring is renewed and the mark is
    // lost.
    prepare (48000.0);
    EXPECT_FALSE (marked());
    EXPECT_EQ (compressor->lookaheadBuffer.getNumSamples(), 24000);

    // Half of 11025 is 5512.5, which is not a whole number of samples. Here even the same rate a
    // second time renews the ring.
    prepare (11025.0);
    mark();
    prepare (11025.0);
    EXPECT_FALSE (marked());
}

TEST_F (CompressorFixture, PreparedRingsAreZeroWithTheirMemoryInPlace)
{
    // Both look-ahead rings, on the first preparation and on a new rate after the rings were written: the audio
    // thread's first writes never wait for the system to map the memory.
    for (double rate : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        prepare (rate);
        for (auto* ring : { &compressor->lookaheadBuffer, &compressor->rawLookaheadBuffer })
        {
            ASSERT_EQ (ring->getNumSamples(), (int) (rate * 0.5));
            EXPECT_TRUE (ql::test::zeroWithMemoryInPlace (*ring));
        }
        // Leaves sound in both rings, so the next pass has old samples to get rid of and not just
        // fresh memory to check.
        render (*compressor, sineAt (-6.0), 2048);
    }
}

TEST_F (CompressorFixture, DamagedModeKeysGiveFiniteUnchangedOutput)
{
    juce::ValueTree tree ("state");
    // No mode has the number 1000000000 and -3 is no routing the other cases use, while JUCE reads
    // "abc" as the integer 0. A mode that matches nothing gives a gain change of 0 dB, so the
    // settled output must equal the input, even through the mid/side path.
    tree.setProperty ("compressorMode", 1000000000, nullptr);
    tree.setProperty ("midCompBy", -3, nullptr);
    tree.setProperty ("sideCompBy", "abc", nullptr);
    tree.setProperty ("useMidSideMode", true, nullptr);
    compressor->loadStateExtras (tree);
    EXPECT_EQ (compressor->sideCompBy.load(), 0);

    prepare();
    const auto input = sineAt (-1.0);
    const auto out = render (*compressor, input, 60000);
    for (int c = 0; c < 2; ++c)
        for (int i = 50000; i < 60000; ++i)
            ASSERT_NEAR (out.getSample (c, i), input (c, i), 1e-6f) << c << " " << i;
}

TEST_F (CompressorFixture, TransferCurveFollowsTheFourModesAndTheKnee)
{
    struct Row
    {
        int mode;
        float knee;
        float y[7];
    };
    // Positive values are decibels taken off, negative ones decibels added. With threshold -15 and
    // ratio 0.5, mode 0 gives 0.5 * (0 + 15) = 7.5 at 0 dB. Knee 0.5 reaches 12 dB to either side,
    // and inside it the change is 0.5 * (L + 27)^2 / 48, so 0.5 * 144 / 48 = 1.5 at the threshold.
    // Below the threshold mode 1 raises the level and mode 2 lowers it; above it mode 3 raises the
    // level. Mode 7 matches nothing and changes nothing.
    const Row rows[] = {
        { 0, 0.5f, { 0.0f, 0.042f, 0.510f, 1.500f, 3.010f, 5.042f, 7.500f } },
        { 0, 0.0f, { 0.0f, 0.0f, 0.0f, 0.0f, 2.500f, 5.000f, 7.500f } },
        { 1, 0.5f, { -7.500f, -5.042f, -3.010f, -1.500f, -0.510f, -0.042f, 0.0f } },
        { 2, 0.5f, { 7.500f, 5.042f, 3.010f, 1.500f, 0.510f, 0.042f, 0.0f } },
        { 3, 0.5f, { 0.0f, -0.042f, -0.510f, -1.500f, -3.010f, -5.042f, -7.500f } },
        { 7, 0.5f, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f } },
    };
    for (const auto& row : rows)
    {
        compressor->setCompressorMode (row.mode);
        set (P::kneeIndex, row.knee);
        for (int j = 0; j < 7; ++j)
        {
            const auto L = -30.0 + 5.0 * j;
            EXPECT_NEAR (compressor->getTransferCurveLevel (dbToGain (L)), row.y[j], 1e-3f)
                << "mode " << row.mode << " knee " << row.knee << " at " << L;
        }
    }

    compressor->setCompressorMode (1);
    // Zero has no logarithm, so the level is taken as -100 dB, which gives 0.5 * (-100 + 15) =
    // -42.5.
    EXPECT_NEAR (compressor->getTransferCurveLevel (0.0f), -42.5f, 1e-3f);
}

TEST_F (CompressorFixture, SteadySinesFollowTheStaticCurve)
{
    struct Row
    {
        float usePeak, knee;
        double out[5];
    };
    const double in[] = { -40.0, -20.0, -12.0, -6.0, -1.0 };
    // Without peak detection a sine counts by its RMS level, 3.01 dB below its peak. At -6 dB with
    // no knee that is -9.01, which is 5.99 over the threshold of -15; half of it, 2.995, comes off
    // and leaves -8.995. At -12 dB the RMS level is -15.01, just under the threshold, so nothing
    // happens. With peak detection and the knee, -6 dB loses 0.5 * 21^2 / 48 = 4.594.
    const Row rows[] = {
        { 0.0f, 0.5f, { -40.000, -20.166, -13.497, -9.371, -6.506 } },
        { 0.0f, 0.0f, { -40.000, -20.000, -12.000, -8.995, -6.495 } },
        { 1.0f, 0.5f, { -40.000, -20.510, -14.344, -10.594, -8.000 } },
    };
    for (const auto& row : rows)
        for (int j = 0; j < 5; ++j)
        {
            // A new compressor for each entry keeps the envelope of a louder sine from reaching
            // into the next measurement.
            compressor = std::make_unique<CompressorProcessor>();
            set (P::enableEqIndex, 0.0f);
            set (P::usePeakIndex, row.usePeak);
            set (P::kneeIndex, row.knee);
            EXPECT_NEAR (steadyPeak (in[j]), row.out[j], 0.02) << "peak " << row.usePeak << " knee " << row.knee << " in " << in[j];
        }
}

// The detector equaliser's own limiter never runs, so a 0 dBFS peak is seen whole.
TEST_F (CompressorFixture, DetectorEqualiserBoostsWithoutLimitingThePeaks)
{
    set (P::enableEqIndex, 1.0f);
    set (P::usePeakIndex, 1.0f);
    set (P::thresholdIndex, -3.0f);
    set (P::kneeIndex, 0.0f);
    // A loss of 2.72 dB at ratio 0.5 puts the detector 5.44 dB over the threshold, at +2.44 dB. A
    // detector held at 0 dB would have taken off just 1.5 dB.
    EXPECT_NEAR (steadyPeak (0.0), -2.72, 0.02);
}

TEST_F (CompressorFixture, AttackAndReleaseFollowTheirTimeConstants)
{
    for (const bool autoRelease : { false, true })
    {
        SCOPED_TRACE (autoRelease);
        compressor = std::make_unique<CompressorProcessor>();
        set (P::enableEqIndex, 0.0f);
        set (P::usePeakIndex, 1.0f);
        set (P::kneeIndex, 0.0f);
        set (P::thresholdIndex, -20.0f);
        set (P::ratioIndex, 0.5f);
        set (P::attackIndex, 10.0f);
        set (P::releaseIndex, autoRelease ? 500.0f : 100.0f);
        set (P::autoReleaseIndex, autoRelease ? 1.0f : 0.0f);
        prepare();

        const int up = 48000, down = 96000;
        // Steps from 0.01 to 0.5 and back. Constant levels make the peak detector's target plain,
        // so the envelope between them is a pure exponential.
        const auto level = [] (int, int i) { return i >= up && i < down ? 0.5f : 0.01f; };
        const auto out = render (*compressor, level, 120000);

        const double fs = 48000.0;
        // The time is read back from the parameter, because its skewed range may not hold exactly
        // the value that was set.
        const auto tauAttack = param (P::attackIndex).getPlainValue() * fs / 1000.0;
        // With automatic release the envelope falls with a constant of 960 samples, 20 ms at 48
        // kHz. The release time is set to 500 ms there, so that following it by mistake would show
        // clearly.
        const auto tauRelease = autoRelease ? 960.0 : param (P::releaseIndex).getPlainValue() * fs / 1000.0;
        // Works the envelope back from the gain. Threshold -20 dB is 0.1, and ratio 0.5 gives g =
        // (e / 0.1)^-0.5, so e = 0.1 * g^-2; a gain of 0.5 means e = 0.4. Below the threshold the
        // gain is 1 whatever the envelope is, so -1 marks those samples as unusable.
        auto envelopeAt = [&] (int i) {
            const auto g = out.getSample (0, i) / level (0, i);
            return g < 0.999f ? 0.1 * std::pow ((double) g, -2.0) : -1.0;
        };

        int checked = 0;
        for (int k = 0; k < 3000; ++k)
            if (const auto e = envelopeAt (up + k); e > 0.0)
            {
                const auto expected = 0.5 - 0.49 * std::exp (-(k + 1) / tauAttack);
                ASSERT_NEAR (e, expected, 0.001 * expected) << "attack sample " << k;
                ++checked;
            }
        // Guards against passing with nothing compared. The envelope needs about 97 samples to
        // climb past 0.1, which leaves some 2900 of the 3000.
        EXPECT_GT (checked, 2500);

        checked = 0;
        // The envelope holds for 32 samples after the drop before it starts to fall, so sample
        // down + 32 is the first with one release step behind it.
        for (int j = 0; j < 4000; ++j)
            if (const auto e = envelopeAt (down + 32 + j); e > 0.0)
            {
                const auto expected = 0.01 + 0.49 * std::exp (-(j + 1) / tauRelease);
                ASSERT_NEAR (e, expected, 0.001 * expected) << "release sample " << j;
                ++checked;
            }
        // With automatic release the envelope sinks below 0.1 after about 1620 samples, and past
        // that point the gain no longer shows it. The slower release stays above 0.1 for all 4000.
        EXPECT_GT (checked, 1000);
    }
}

TEST_F (CompressorFixture, LookaheadDelaysTheMainPairAndReducesTheFirstLoudSample)
{
    set (P::thresholdIndex, 0.0f);
    set (P::kneeIndex, 0.0f);
    set (P::lookaheadIndex, 10.0f);
    prepare();
    // Past the start fades first.
    render (*compressor, [] (int, int) { return 0.0f; }, 48000);
    // 10 ms at 48 kHz is 480 samples, so the impulse at 1000 comes out at 1480. It peaks at 0 dB,
    // right at the threshold, and keeps its full height.
    const auto out = render (*compressor, [] (int, int i) { return i == 1000 ? 1.0f : 0.0f; }, 4096);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4096; ++i)
            ASSERT_NEAR (out.getSample (c, i), i == 1480 ? 1.0f : 0.0f, 1e-6f) << c << " " << i;

    compressor = std::make_unique<CompressorProcessor>();
    set (P::enableEqIndex, 0.0f);
    set (P::usePeakIndex, 1.0f);
    set (P::kneeIndex, 0.0f);
    set (P::thresholdIndex, -20.0f);
    set (P::attackIndex, 10.0f);
    set (P::lookaheadIndex, 10.0f);
    prepare();
    const auto step = render (*compressor, [] (int, int i) { return i >= 48000 ? 0.5f : 0.01f; }, 49000);
    const auto tau = param (P::attackIndex).getPlainValue() * 48.0;
    // When the first loud sample leaves the ring at 48480, the detector has already seen 481 loud
    // samples. With a constant of 480 samples the envelope is then 0.5 - 0.49 * 0.367 = 0.320, the
    // gain (0.320 / 0.1)^-0.5 = 0.559 and the output 0.2795.
    const auto e = 0.5 - 0.49 * std::exp (-481.0 / tau);
    EXPECT_NEAR (step.getSample (0, 48480), 0.5 * std::pow (e / 0.1, -0.5), 1e-4);
    // A fixed figure beside the formula, so that a change in what the attack parameter reads back
    // cannot move both sides together.
    EXPECT_NEAR (step.getSample (0, 48480), 0.27946, 2e-4);
}

// "Mix" mixes the wet signal with the input delayed by the same look-ahead: no comb filter.
TEST_F (CompressorFixture, MixBlendsWithTheDelayedInput)
{
    set (P::thresholdIndex, 0.0f);
    set (P::kneeIndex, 0.0f);
    set (P::lookaheadIndex, 10.0f);
    set (P::mixIndex, 50.0f);
    prepare();
    // A period of 50 Hz is 960 samples at 48 kHz, so the delay of 480 is half a period. If the dry
    // half were not delayed, it would cancel the wet half and leave near silence.
    const auto input = sineAt (-20.0, 50.0);
    const auto out = render (*compressor, input, 60000);
    EXPECT_NEAR (tailPeakDb (out, 0), -20.0, 0.02);
    for (int i = 50000; i < 60000; ++i)
        ASSERT_NEAR (out.getSample (0, i), input (0, i - 480), 1e-5f) << i;
}

TEST_F (CompressorFixture, AuditionOutputsTheDetectorUndelayed)
{
    set (P::stereoLinkIndex, 100.0f);
    set (P::lookaheadIndex, 5.0f);
    compressor->audition = true;
    prepare();
    const auto left = sineAt (-6.0);
    // Sound on the left alone with full link makes the detector the mean of both channels, so each
    // output carries half the left signal. The comparison uses index i on both sides, although the
    // look-ahead is 240 samples.
    const auto out = render (*compressor, [&] (int c, int i) { return c == 0 ? left (0, i) : 0.0f; }, 60000);
    for (int c = 0; c < 2; ++c)
        for (int i = 50000; i < 60000; ++i)
            ASSERT_NEAR (out.getSample (c, i), 0.5f * left (0, i), 1e-6f) << c << " " << i;
}

TEST_F (CompressorFixture, HistoryQueuesFillOnlyWhileTheTransportPlays)
{
    ql::test::SharedTransport transport;
    ql::test::ScriptedPlayHead stopped;
    // While the transport stands still the three history queues must stay empty, but the two curve
    // queues fill all the same.
    stopped.position.setIsPlaying (false);
    transport.apply (stopped);

    prepare (44100.0, 441);
    render (*compressor, sineAt (-6.0, 1000.0, 44100.0), 44100, 2, 441);
    EXPECT_EQ (compressor->inputHistoryQueue->getNumReady(), 0);
    EXPECT_EQ (compressor->outputHistoryQueue->getNumReady(), 0);
    EXPECT_EQ (compressor->gainHistoryQueue->getNumReady(), 0);
    EXPECT_GT (compressor->curveInQueue->getNumReady(), 0);
    EXPECT_GT (compressor->curveOutQueue->getNumReady(), 0);

    ql::test::ScriptedPlayHead playing;
    transport.apply (playing);
    // 100 points a second at 44.1 kHz is one point for each 441 samples, so 50 blocks of 441 give
    // 50.
    compressor->historyRate = 100.0f;
    render (*compressor, sineAt (-6.0, 1000.0, 44100.0), 441 * 50, 2, 441);
    EXPECT_EQ (compressor->inputHistoryQueue->getNumReady(), 50);
    EXPECT_EQ (compressor->outputHistoryQueue->getNumReady(), 50);
    EXPECT_EQ (compressor->gainHistoryQueue->getNumReady(), 50);
}

TEST_F (CompressorFixture, DisabledCompressorPassesTheBlockAndKeepsItsEnvelopes)
{
    prepare();
    const auto input = sineAt (-1.0);
    render (*compressor, input, 48000);
    const auto envelope = compressor->envelope;
    set (P::enabledIndex, 0.0f);
    // The last argument starts the signal at sample 48000, so the sine carries on where the first
    // render stopped. The comparison is exact, because a disabled compressor must not even round
    // the samples.
    const auto out = render (*compressor, input, 2048, 2, 512, 48000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ (out.getSample (c, i), input (c, 48000 + i));
    EXPECT_EQ (compressor->envelope, envelope);
}

TEST_F (CompressorFixture, RoutingLinkSidechainMidSideAndMakeup)
{
    // Starts each part from default settings and empty envelopes. The detector equaliser is
    // switched off, so the detector sees the plain signal.
    auto fresh = [&] {
        compressor = std::make_unique<CompressorProcessor>();
        set (P::enableEqIndex, 0.0f);
        prepare();
    };
    auto two = [] (double leftDb, double rightDb) {
        const auto l = sineAt (leftDb), r = sineAt (rightDb);
        return Signal ([l, r] (int c, int i) { return c == 0 ? l (0, i) : r (0, i); });
    };

    fresh();
    // Unlinked, each side follows its own level. The left gives -6.506, the figure for a -1 dB
    // sine in the steady-sine table, which is a loss of 5.506 dB; the right stays below the knee.
    auto out = render (*compressor, two (-1.0, -40.0), 60000);
    EXPECT_NEAR (tailPeakDb (out, 0), -6.506, 0.02);
    EXPECT_NEAR (tailPeakDb (out, 1), -40.000, 0.02);

    fresh();
    set (P::stereoLinkIndex, 100.0f);
    // Full link averages the amplitudes, (0.891 + 0.010) / 2 = 0.451, which is an RMS level of
    // -9.93 dB. The knee then takes off 0.5 * 17.07^2 / 48 = 3.03 dB, and both sides lose the same
    // amount.
    out = render (*compressor, two (-1.0, -40.0), 60000);
    EXPECT_NEAR (tailPeakDb (out, 0), -4.034, 0.02);
    EXPECT_NEAR (tailPeakDb (out, 1), -43.034, 0.02);

    fresh();
    set (P::sidechainIndex, 1.0f);
    const auto main = sineAt (-20.0), side = sineAt (-1.0);
    // Channels 2 and 3 feed the detector. The side-chain sine at -1 dB calls for 5.506 dB, which
    // comes off the main pair at -20 dB.
    out = render (*compressor, [&] (int c, int i) { return c < 2 ? main (0, i) : side (0, i); }, 60000, 4);
    EXPECT_NEAR (tailPeakDb (out, 0), -25.506, 0.02);
    EXPECT_NEAR (tailPeakDb (out, 1), -25.506, 0.02);
    // The side-chain switch is still on, but a block of two channels has no side-chain pair, so
    // the main signal drives the detector again.
    out = render (*compressor, main, 60000, 2);
    EXPECT_NEAR (tailPeakDb (out, 0), -20.166, 0.02);

    // A non-finite side-chain block does not switch the detector off.
    fresh();
    set (P::sidechainIndex, 1.0f);
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // One NaN in each side-chain channel. A recursive envelope that took it in would stay NaN from
    // then on, so the render after it must still reach the usual figure.
    render (*compressor, [&] (int c, int i) { return c < 2 ? main (0, i) : (i == 100 ? nan : 0.0f); }, 512, 4);
    out = render (*compressor, [&] (int c, int i) { return c < 2 ? main (0, i) : side (0, i); }, 60000, 4);
    EXPECT_NEAR (tailPeakDb (out, 0), -25.506, 0.02);

    fresh();
    compressor->useMidSideMode = true;
    compressor->midCompBy = 0;
    compressor->sideCompBy = 2;
    // Equal channels are pure mid, and the mid is compressed by its own level here, so the result
    // matches a plain stereo run.
    out = render (*compressor, sineAt (-1.0), 60000);
    EXPECT_NEAR (tailPeakDb (out, 0), -6.506, 0.02);
    EXPECT_NEAR (tailPeakDb (out, 1), -6.506, 0.02);
    const auto s = sineAt (-1.0);
    // Opposite channels are pure side. With sideCompBy at 2 the side gets no gain change, so the
    // signal must come back as it went in.
    const Signal opposite = [s] (int c, int i) { return c == 0 ? s (0, i) : -s (0, i); };
    out = render (*compressor, opposite, 20000, 2, 512, 60000);
    for (int i = 10000; i < 20000; ++i)
        ASSERT_NEAR (out.getSample (0, i), opposite (0, 60000 + i), 1e-6f);

    // Now neither half is compressed, so left and right must survive the trip through mid and side
    // and back, from the first sample on.
    compressor->midCompBy = 2;
    const auto mixed = two (-3.0, -9.0);
    out = render (*compressor, mixed, 20000, 2, 512, 80000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 20000; ++i)
            ASSERT_NEAR (out.getSample (c, i), mixed (c, 80000 + i), 1e-6f);

    fresh();
    set (P::autoMakeupIndex, 1.0f);
    set (P::thresholdIndex, -30.0f);
    set (P::kneeIndex, 0.0f);
    // The RMS level of -9.01 dB is 20.99 over the threshold, so 10.495 dB come off and leave
    // -16.495. The makeup gives back half of that loss, 5.248 dB, for -11.247.
    out = render (*compressor, sineAt (-6.0), 60000);
    EXPECT_NEAR (tailPeakDb (out, 0), -11.247, 0.02);

    fresh();
    set (P::autoMakeupIndex, 1.0f);
    set (P::ratioIndex, 1.0f);
    set (P::thresholdIndex, -60.0f);
    set (P::kneeIndex, 0.0f);
    // Ratio 1 takes off the full 56.99 dB between -3.01 and -60. Half of that would be 28.5 dB of
    // makeup, but the result of -32.990 shows it limited to 24 dB.
    out = render (*compressor, sineAt (0.0), 60000);
    EXPECT_NEAR (tailPeakDb (out, 0), -32.990, 0.02);
}

TEST_F (CompressorFixture, ProcessingAllocatesNothing)
{
    ql::test::SharedTransport transport;
    ql::test::ScriptedPlayHead playing;
    transport.apply (playing);

    set (P::enableEqIndex, 1.0f);
    set (P::sidechainIndex, 1.0f);
    set (P::autoMakeupIndex, 1.0f);
    set (P::lookaheadIndex, 3.0f);
    set (P::stereoLinkIndex, 50.0f);
    set (P::autoReleaseIndex, 1.0f);
    prepare (48000.0, 512);

    juce::AudioBuffer<float> four (4, 512), two (2, 512);
    juce::MidiBuffer midi;
    const auto noise = [] (juce::AudioBuffer<float>& b, int seed) {
        juce::Random random (seed);
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (c, i, random.nextFloat() - 0.5f);
    };

    for (int block = 0; block < 40; ++block)
    {
        // The switches run with different periods, so the 40 blocks meet many combinations of
        // mid/side, audition, side-chain channels and block length, and a change of history rate
        // halfway.
        compressor->useMidSideMode = block % 4 == 1;
        compressor->audition = block % 5 == 2;
        compressor->historyRate = block < 20 ? 100.0f : 20.0f;
        auto& buffer = block % 2 == 0 ? four : two;
        noise (buffer, block);
        // Refers to the samples of the larger buffer without copying them, and is made outside the
        // counted call, so that what is counted belongs to processBlock.
        juce::AudioBuffer<float> shorter (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), block % 3 == 0 ? 200 : 512);
        const auto allocations = ql::test::countAllocations ([&] { compressor->processBlock (shorter, midi); });
        EXPECT_EQ (allocations, 0u) << "block " << block;
        // What the block handed over reaches the message thread between blocks, as in a running program.
        ql::test::deliverPostedMessages();
    }
}

namespace
{
// The gain computer's former steps through the library's log10 and exp2, at a level in dB.
double exactGainAtLevel (const P::StaticCurve& c, float L)
{
    // dbToLog2 turns decibels into powers of two, so a change of 6.02 dB gives an exponent of
    // about -1 and a gain of 0.5. A positive change lowers the level.
    return (double) std::exp2 (-P::computeGainChange (c.mode, L, c.T, c.r, c.K, c.lo, c.hi) * P::dbToLog2);
}

float exactLevel (float e)
{
    // The comparison is false for NaN as well, so NaN counts as -100 dB, like the values at or
    // below the floor.
    return e > P::envelopeFloor ? 20.0f * std::log10 (e) : -100.0f;
}

// Builds the curve for a knee from 0 to 1, where 1 means 24 dB to either side. The knee's ends are
// computed by calling computeGainChange with a knee of 0. For mode 0, T = -15, r = 0.5 and k =
// 0.5, K is 12, lo is -27 + 0 = -27 and hi is -3 + 6 = 3. With k = 0 the three fields keep their
// initial values.
P::StaticCurve curveOf (int mode, float T, float r, float k)
{
    P::StaticCurve c { mode, T, r };
    if (k != 0.0f)
    {
        c.K = 24.0f * k;
        c.lo = (T - c.K) + P::computeGainChange (mode, T - c.K, T, r, 0.0f, 0.0f, 0.0f);
        c.hi = (T + c.K) + P::computeGainChange (mode, T + c.K, T, r, 0.0f, 0.0f, 0.0f);
    }
    return c;
}

// Checks gainsOfEnvelopes over the envelope values e against the former steps: within the stated relative error
// (or a denormal's step, for gains below the normal range). At a knee's edge the curve steps, so there the gain
// may be that of any level within 1e-4 dB of the exact one (the approximated level is within 3e-5 dB of it).
void checkGainsOfEnvelopes (const P::StaticCurve& c, const std::vector<float>& e)
{
    std::vector<float> g (e.size());
    P::gainsOfEnvelopes (c, e.data(), g.data(), (int) e.size());
    // 2^-149 is the smallest step a float can take. Without it the allowance for a denormal gain
    // would be smaller than the format can express.
    const auto tolerance = [] (double exact) { return (double) P::gainRelativeError * exact + std::ldexp (1.0, -149); };
    for (size_t i = 0; i < e.size(); ++i)
    {
        const auto L = exactLevel (e[i]);
        const auto exact = exactGainAtLevel (c, L);
        const auto approx = (double) g[i];
        if (approx == exact || std::abs (approx - exact) <= tolerance (exact)) // equal also where both overflow
            continue;
        // The knee gives way to the straight curve 0.1 dB inside K, so for K = 12 the step lies
        // 11.9 dB from the threshold. A miss is accepted just within 0.001 dB of that place.
        const auto nearEdge = c.K > 0.0f && std::abs (std::abs (L - c.T) - (c.K - 0.1f)) < 1.0e-3f;
        ASSERT_TRUE (nearEdge) << "envelope " << e[i] << ": " << approx << " against " << exact << " (mode " << c.mode
                               << ", T " << c.T << ", r " << c.r << ", K " << c.K << ")";
        // A level slightly off may fall on the other side of the step, so the gain must lie
        // between the smallest and largest exact gain around it.
        const auto below = exactGainAtLevel (c, L - 1.0e-4f), above = exactGainAtLevel (c, L + 1.0e-4f);
        const auto low = std::min ({ below, above, exact }), high = std::max ({ below, above, exact });
        ASSERT_GE (approx, low - tolerance (low)) << e[i];
        ASSERT_LE (approx, high + tolerance (high)) << e[i];
    }
}
// Every envelope the path can reach: 0, denormals, the floor and its neighbours, a stride through every finite
// positive float up to the largest, and NaN (the envelope is kept finite, but the gains must not depend on it).
std::vector<float> sparseEnvelopes()
{
    std::vector<float> sparse { 0.0f, std::numeric_limits<float>::denorm_min(), 1.0e-39f,
                                std::numeric_limits<float>::min(), std::nextafter (P::envelopeFloor, 0.0f),
                                P::envelopeFloor, std::nextafter (P::envelopeFloor, 1.0f), 1.0f,
                                std::numeric_limits<float>::max(), std::numeric_limits<float>::quiet_NaN() };
    // Positive floats ascend with their bit patterns, so a fixed stride over the bits spreads
    // about 42,800 values evenly over all exponents. It stops before 0x7f800000, which is
    // infinity.
    for (std::uint32_t b = 1; b < 0x7f800000u; b += 49999)
        sparse.push_back (std::bit_cast<float> (b));
    return sparse;
}

// A fine sweep from the floor to +20 dB, in steps of 0.0009 dB.
std::vector<float> denseEnvelopes()
{
    std::vector<float> dense;
    // Multiplying by 1.0001 is a step of about 0.0009 dB and gives some 138,000 values. The
    // running value is a double, so rounding to float does not build up.
    for (double e = 1.0e-5; e < 10.0; e *= 1.0001)
        dense.push_back ((float) e);
    return dense;
}
} // namespace

TEST (CompressorGainComputer, ApproximatedGainsStayWithinTheirBoundOverEveryEnvelope)
{
    // Built once and shared by the 135 curves. The dense sweep is kept to one threshold and ratio,
    // which is 15 curves, because it is the costly one.
    const auto sparse = sparseEnvelopes(), dense = denseEnvelopes();

    for (int mode : { 0, 1, 2, 3, 7 })
        for (float T : { -60.0f, -15.0f, 0.0f })
            for (float r : { 0.1f, 0.5f, 1.0f })
                for (float k : { 0.0f, 0.5f, 1.0f })
                {
                    SCOPED_TRACE (testing::Message() << "mode " << mode << ", T " << T << ", r " << r << ", knee " << k);
                    checkGainsOfEnvelopes (curveOf (mode, T, r, k), sparse);
                    if (T == -15.0f && r == 0.5f)
                        checkGainsOfEnvelopes (curveOf (mode, T, r, k), dense);
                    // An ASSERT in a helper leaves just that helper, so the loops have to ask
                    // whether one failed, or a single fault would be reported for curve after
                    // curve.
                    if (testing::Test::HasFatalFailure())
                        return;
                }
}

// The eight-lane form (AVX2) takes the whole groups of eight and gives every gain the four-lane form's bits, for
// every mode and knee, and hands on with the registers' upper halves cleared.
TEST (CompressorGainComputer, EightLanesGiveTheFourLanesBits)
{
#if defined(__x86_64__) || defined(__i386__)
    if (! __builtin_cpu_supports ("avx2"))
        GTEST_SKIP() << "no AVX2 here";

    auto e = sparseEnvelopes();
    const auto dense = denseEnvelopes();
    e.insert (e.end(), dense.begin(), dense.end());
    // Rounds the size down to a multiple of eight and adds five, so the tail is there whatever the
    // sweeps produced. A size of 1003 becomes 1005, padded with two zeros.
    e.resize (e.size() - e.size() % 8 + 5); // and a few left for the four-lane form
    const auto m = (int) e.size();

    for (int mode : { 0, 1, 2, 3, 7 })
        for (float T : { -60.0f, -15.0f, 0.0f })
            for (float r : { 0.1f, 1.0f })
                for (float k : { 0.0f, 0.5f })
                {
                    SCOPED_TRACE (testing::Message() << "mode " << mode << ", T " << T << ", r " << r << ", knee " << k);
                    const auto curve = curveOf (mode, T, r, k);
                    // A gain is a power of two and cannot be negative, so -1 marks the entries
                    // that the eight-lane form has not written.
                    std::vector<float> four ((size_t) m), eight ((size_t) m, -1.0f);
                    CompressorGainLanes::gainsFourAtATime (curve, e.data(), four.data(), m);
                    const auto taken = CompressorGainLanes::gainsEightAtATime (curve, e.data(), eight.data(), m);
                    if (taken == 0)
                        GTEST_SKIP() << "this build has no eight-lane form";
                    ASSERT_EQ (taken, m - m % 8);
                    // Read straight after the call, before other code can change the registers.
                    // Upper halves left in use can slow down the older SSE instructions that
                    // follow.
                    if (ql::test::canReadStateInUse())
                        EXPECT_EQ (ql::test::stateInUse() & ql::test::wideStateBits, 0u);
                    // Compares bit patterns because == would take 0 and -0 for equal and NaN for
                    // different from itself.
                    for (int i = 0; i < taken; ++i)
                        ASSERT_EQ (std::bit_cast<std::uint32_t> (eight[(size_t) i]), std::bit_cast<std::uint32_t> (four[(size_t) i]))
                            << "envelope " << e[(size_t) i];
                    // The first entry after the whole groups must still hold the marker, which
                    // shows that the eight-lane form stopped where it said.
                    EXPECT_EQ (eight[(size_t) taken], -1.0f);

                    // The dispatching form gives the same bits over the whole run.
                    std::vector<float> both ((size_t) m);
                    P::gainsOfEnvelopes (curve, e.data(), both.data(), m);
                    EXPECT_EQ (0, std::memcmp (both.data(), four.data(), sizeof (float) * (size_t) m));
                }
#else
    GTEST_SKIP() << "x86 only";
#endif
}

namespace
{
// The same samples through a compressor whose two envelopes move side by side and one whose envelopes move a
// channel at a time: every output sample, envelope, gain and meter reading must be the same bit for bit.
struct EnvelopeSettings
{
    // One row of settings for both compressors. link runs from 0 to 1 and is scaled to percent
    // when set; peak and autoRelease are switches held as 0 or 1.
    int mode;
    float peak, link, knee, autoRelease, attackMs, releaseMs;
    bool midSide;
};

void expectSameBits (float a, float b, const char* what, int index)
{
    ASSERT_EQ (std::bit_cast<std::uint32_t> (a), std::bit_cast<std::uint32_t> (b)) << what << " " << index;
}

// Reading empties both queues, so a pair can be compared once per run. The counts are asserted
// first, because the second vector takes its size from the first queue.
void drainAndCompare (LockFreeQueue& a, LockFreeQueue& b, const char* what)
{
    ASSERT_EQ (a.getNumReady(), b.getNumReady()) << what;
    std::vector<float> x ((size_t) a.getNumReady()), y (x.size());
    a.read (x.data(), (int) x.size());
    b.read (y.data(), (int) y.size());
    for (size_t i = 0; i < x.size(); ++i)
        expectSameBits (x[i], y[i], what, (int) i);
}
} // namespace

TEST (CompressorEnvelopes, PairedEnvelopesGiveTheSameBitsAsOneChannelAtATime)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    ql::test::SharedTransport transport;
    ql::test::ScriptedPlayHead playing;
    // The transport has to play, or the gain history queues would stay empty and comparing them
    // would prove nothing.
    transport.apply (playing);

    // Silence, then bursts that differ between the channels, a stretch of denormals, NaN and infinity in single
    // samples, and a loud decay into silence again.
    constexpr int length = 4000;
    const Signal input = [] (int c, int i) -> float {
        if (i < 300)
            return 0.0f;
        // Channel 0 gets NaN at 1203 and channel 1 infinity at 1204, so each lane meets a bad
        // value while the other is fine. At 2500 both meet one together.
        if (i == 1203 + c || i == 2500)
            return c == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
        // Denormals of alternating sign are where two arithmetic paths can part if one flushes
        // them to zero.
        if (i >= 1500 && i < 1900)
            return (i % 2 == 0 ? 1.0f : -1.0f) * (c == 0 ? 1.0e-40f : std::numeric_limits<float>::denorm_min());
        if (i >= 3200)
            return i < 3260 ? 0.9f * (float) std::exp (-(i - 3200) / 20.0) : 0.0f;
        // Each channel is loud for two of three stretches, of 170 samples on the left and 230 on
        // the right, so one envelope often rises while the other falls.
        const auto burst = ((i / (170 + 60 * c)) % 3) != 0;
        return (burst ? (c == 0 ? 0.8f : 0.05f) : 0.002f) * (float) std::sin (0.05 * i * (1 + c));
    };

    const EnvelopeSettings table[] = {
        { 0, 0.0f, 0.0f, 0.0f, 0.0f, 5.0f, 80.0f, false },  { 1, 1.0f, 0.0f, 0.5f, 0.0f, 0.1f, 10.0f, false },
        { 2, 0.0f, 0.6f, 1.0f, 0.0f, 20.0f, 300.0f, false }, { 3, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 50.0f, false },
        { 0, 1.0f, 0.0f, 0.3f, 0.0f, 2.0f, 120.0f, true },   { 0, 0.0f, 0.5f, 0.0f, 1.0f, 3.0f, 100.0f, false },
        { 2, 1.0f, 0.0f, 0.0f, 1.0f, 0.5f, 30.0f, true },    { 7, 0.0f, 0.0f, 0.0f, 0.0f, 5.0f, 80.0f, false },
    };

    for (const auto& s : table)
        for (int blockSize : { 1, 16, 17, 512 })
        {
            SCOPED_TRACE (testing::Message() << "mode " << s.mode << ", peak " << s.peak << ", link " << s.link
                                             << ", auto-release " << s.autoRelease << ", mid/side " << s.midSide
                                             << ", block " << blockSize);
            // Two compressors with the same settings, prepared alike, so that a difference in the
            // output can come just from how their envelopes are stepped.
            std::array<CompressorProcessor, 2> pair;
            for (auto& c : pair)
            {
                const auto set = [&c] (int index, float value) { c.params[index]->setPlainValue (value); };
                set (P::enableEqIndex, 0.0f);
                set (P::thresholdIndex, -24.0f);
                set (P::ratioIndex, 0.5f);
                set (P::kneeIndex, s.knee);
                set (P::usePeakIndex, s.peak);
                set (P::autoReleaseIndex, s.autoRelease);
                set (P::attackIndex, s.attackMs);
                set (P::releaseIndex, s.releaseMs);
                set (P::stereoLinkIndex, 100.0f * s.link);
                c.setCompressorMode (s.mode);
                c.useMidSideMode = s.midSide;
                // In JUCE this call is what sets the rate and block size that a processor reports;
                // prepareToPlay does not store them, so the call goes first.
                c.setRateAndBufferSizeDetails (48000.0, blockSize);
                c.prepareToPlay (48000.0, blockSize);
            }
            // The one difference between the two: the second steps its envelopes a channel at a
            // time.
            pair[1].pairedEnvelopes = false;

            const auto paired = render (pair[0], input, length, 2, blockSize);
            const auto serial = render (pair[1], input, length, 2, blockSize);
            for (int c = 0; c < 2; ++c)
            {
                for (int i = 0; i < length; ++i)
                    expectSameBits (paired.getSample (c, i), serial.getSample (c, i), "sample", c * length + i);
                // The final envelope is compared too, since a difference below the threshold would
                // not show in the samples.
                expectSameBits (pair[0].envelope[(size_t) c], pair[1].envelope[(size_t) c], "envelope", c);
            }
            drainAndCompare (*pair[0].gainHistoryQueue, *pair[1].gainHistoryQueue, "gain history");
            drainAndCompare (*pair[0].curveInQueue, *pair[1].curveInQueue, "curve input");
            drainAndCompare (*pair[0].curveOutQueue, *pair[1].curveOutQueue, "curve output");
            // The comparing helpers return to this loop after a failed ASSERT, so without this
            // check the remaining settings would still run.
            if (testing::Test::HasFatalFailure())
                return;
        }
}
