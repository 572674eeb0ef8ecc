/*
 * Feeds synthetic timecode, silence and noise to a VinylTracker and checks the speeds it reports,
 * then the filters, windows and debug queues behind them. In the speed tests prepareTracker() sets
 * the tracker up, signalOf() turns a Timecode into a function of channel and sample, trackSpeeds()
 * runs it through the tracker, and window() cuts off the time it needs to settle. prepare() has to
 * come before the settings that depend on the rate: a control filter set earlier is dropped. The
 * settings tests push short silent blocks through process() before they read coefficients.
 */
#include "deck/VinylTracker.h"

#include "TimecodeSignal.h"
#include "support/ProcessorTestHelpers.h"

#include <juce_dsp/juce_dsp.h>
#include <gtest/gtest.h>

#include <cmath>

using ql::test::Timecode;
using ql::test::trackSpeeds;

namespace
{
// prepare() comes first: it supplies the sample rate and puts the control filter at its defaults,
// so a filter set before it would be lost.
void prepareTracker (VinylTracker& tracker, double rate, int type, bool controlFilter)
{
    tracker.prepare (rate, 512);
    tracker.setType (type);
    tracker.setThresholdDb (-50.0f);
    tracker.setUseControlFilter (controlFilter);
}

// Captures the timecode by value, so the returned function stays valid when the argument was a
// temporary, as in several calls below.
auto signalOf (const Timecode& timecode)
{
    return [timecode] (int c, juce::int64 n) { return timecode.sample (c, n); };
}

// The values of speeds from `fromSeconds` on, for `seconds`.
std::vector<float> window (const std::vector<float>& speeds, double rate, double fromSeconds, double seconds)
{
    // Both ends are limited to the length of speeds, so a short recording gives a shorter or empty
    // result and not a read past the end. At 88200 Hz, one second from 1.0 s is samples 88200 to
    // 176399.
    const auto start = (size_t)std::llround (fromSeconds * rate);
    const auto end = std::min (speeds.size(), start + (size_t)std::llround (seconds * rate));
    return { speeds.begin() + (std::ptrdiff_t)std::min (start, end), speeds.begin() + (std::ptrdiff_t)end };
}
} // namespace

// Every format, in both directions, at the rates a device and the doubled internal rate give: after a second
// every value is exactly +-1, with the control filter on and off.
TEST (VinylTracker, EveryFormatReadsExactlyOneForwardAndMinusOneReversed)
{
    // Types start at 1 because type 0 leaves the tracker idle.
    for (double rate : { 44100.0, 88200.0, 96000.0, 192000.0 })
        for (int type = 1; type < VinylTracker::numTypes; ++type)
            for (bool reverse : { false, true })
                for (bool control : { false, true })
                {
                    SCOPED_TRACE (juce::String (rate) + " Hz, type " + juce::String (type)
                                  + (reverse ? " reverse" : " forward") + (control ? ", control filter" : ""));
                    VinylTracker tracker;
                    prepareTracker (tracker, rate, type, control);
                    const Timecode timecode{ type, rate, 1.0, reverse };
                    const auto speeds = trackSpeeds (tracker, signalOf (timecode), rate, 2.0);
                    const float expected = reverse ? -1.0f : 1.0f;
                    const auto settled = window (speeds, rate, 1.0, 1.0);
                    // Counts the wrong values and reports them once; a check per sample could
                    // print up to 192000 failures. The comparison is exact on purpose: a settled
                    // tracker must give 1 or -1 with no ripple.
                    const auto off = std::count_if (settled.begin(), settled.end(), [&] (float v) { return v != expected; });
                    EXPECT_EQ (off, 0);
                }
}

// A record turning 3 % (or 35 %) fast reads that much fast, through the 10 Hz control filter and a 50 Hz one.
TEST (VinylTracker, PitchedRecordReadsItsSpeed)
{
    // A controlHz of 0 means the test leaves the filter alone, so the 10 Hz set by prepare() stays
    // in force.
    struct Case
    {
        double rate, pitch;
        float controlHz;
    };
    const Case cases[] = { { 88200.0, 1.03, 0.0f }, { 96000.0, 1.03, 0.0f }, { 88200.0, 1.03, 50.0f }, { 96000.0, 1.35, 0.0f } };

    for (const auto& c : cases)
        for (int type = 1; type < VinylTracker::numTypes; ++type)
            for (bool reverse : { false, true })
            {
                SCOPED_TRACE (juce::String (c.rate) + " Hz, pitch " + juce::String (c.pitch) + ", control "
                              + juce::String (c.controlHz) + ", type " + juce::String (type) + (reverse ? " reverse" : ""));
                VinylTracker tracker;
                prepareTracker (tracker, c.rate, type, true);
                // Has to follow prepareTracker(), since prepare() would bring back 10 Hz.
                if (c.controlHz > 0.0f)
                    tracker.setControlFilter (c.controlHz, 0.5f);
                const Timecode timecode{ type, c.rate, c.pitch, reverse };
                const auto settled = window (trackSpeeds (tracker, signalOf (timecode), c.rate, 2.0), c.rate, 1.0, 1.0);
                const double expected = reverse ? -c.pitch : c.pitch;
                // If the lowest and the highest value both lie within the tolerance, so does each
                // value between them. In reverse the expected speed is negative, for example
                // -1.03.
                const auto [lowest, highest] = std::minmax_element (settled.begin(), settled.end());
                EXPECT_NEAR (*lowest, expected, 1.0e-4);
                EXPECT_NEAR (*highest, expected, 1.0e-4);
            }
}

// After the record stops, the speed falls by x 0.975 every 0.1 s of silence (each step ramped over 5 ms) and
// ends at exactly 0; after reverse play the first step stops it.
TEST (VinylTracker, SilenceDecaysInSteadyStepsToExactlyZero)
{
    constexpr double rate = 88200.0;
    // 88200 x 0.005 = 441 samples.
    const int ramp = (int)std::floor (rate * 0.005);
    const int stepDistance = (int)(0.1 * rate) + 1; // 8821: the counter restarts at 0 on each step
    const Timecode forward{ 1, rate };

    // Plays one second of timecode and then silence into the same tracker, so its state carries
    // across the stop. In the joined result index 88200 is the first silent sample.
    auto playThenStop = [&] (VinylTracker& tracker, const Timecode& timecode, double silentSeconds)
    {
        auto speeds = trackSpeeds (tracker, signalOf (timecode), rate, 1.0);
        const auto quiet = trackSpeeds (tracker, [] (int, juce::int64) { return 0.0f; }, rate, silentSeconds);
        speeds.insert (speeds.end(), quiet.begin(), quiet.end());
        return speeds;
    };

    {
        SCOPED_TRACE ("forward, control filter off");
        VinylTracker tracker;
        prepareTracker (tracker, rate, 1, false);
        const auto speeds = playThenStop (tracker, forward, 30.5);
        const auto stop = (size_t)rate;
        // 4410 samples after the stop, half of the 0.1 s between steps, so the starting level is
        // read before the steps begin.
        const auto from = stop + (size_t)(0.05 * rate);

        // From 50 ms after the stop, every change is a 5 ms ramp from one level to 0.975 times that level.
        std::vector<size_t> rampStarts;
        float level = speeds[from];
        // Equal neighbours are a level being held. The first change at i starts a ramp, whose last
        // sample, i + 440, must be exactly the next level. i then jumps to that sample, so the
        // rest of the ramp is not taken for further steps.
        for (size_t i = from + 1; i < speeds.size(); ++i)
        {
            if (speeds[i] == speeds[i - 1])
                continue;
            rampStarts.push_back (i);
            // Below 0.001 the target is 0, which ends the decay; repeated factors of 0.975 alone
            // would go on shrinking without a clean end. From 1.0 this happens at step 273, as
            // 0.975 to the power 273 is about 0.000996.
            const float target = level * 0.975f < 0.001f ? 0.0f : level * 0.975f;
            // Stops the test before the next line could read beyond the recording, should a ramp
            // begin too near its end.
            ASSERT_LE (i + (size_t)ramp, speeds.size());
            EXPECT_EQ (speeds[i + (size_t)ramp - 1], target) << "at sample " << i;
            level = target;
            i += (size_t)ramp - 1;
        }
        // Makes sure there are steps for the spacing check below. A start from 1.0 gives 273,
        // about 27.3 s at 8821 samples each, which also fits inside the 30 s limit.
        ASSERT_GT (rampStarts.size(), 200u);
        for (size_t k = 1; k < rampStarts.size(); ++k)
            EXPECT_EQ ((int)(rampStarts[k] - rampStarts[k - 1]), stepDistance) << "step " << k;

        // Exactly 0 within 30 s, and it stays there.
        const auto zeroBy = stop + (size_t)(30.0 * rate);
        // The silence lasts 30.5 s, so half a second remains to show that the speed stays at 0.
        EXPECT_TRUE (std::all_of (speeds.begin() + (std::ptrdiff_t)zeroBy, speeds.end(), [] (float v) { return v == 0.0f; }));
    }
    {
        SCOPED_TRACE ("reverse");
        VinylTracker tracker;
        prepareTracker (tracker, rate, 1, false);
        const auto speeds = playThenStop (tracker, Timecode{ 1, rate, 1.0, true }, 1.0);
        // 0.2 s after the stop: time for the first step at 0.1 s and its 5 ms ramp, but not for a
        // long decay.
        const auto zeroBy = (size_t)(1.2 * rate);
        // Confirms that the record really was read in reverse, so the zeros that follow come from
        // the stop.
        EXPECT_EQ (speeds[(size_t)rate - 1], -1.0f);
        EXPECT_TRUE (std::all_of (speeds.begin() + (std::ptrdiff_t)zeroBy, speeds.end(), [] (float v) { return v == 0.0f; }));
    }
    {
        SCOPED_TRACE ("forward, control filter on");
        VinylTracker tracker;
        prepareTracker (tracker, rate, 1, true);
        const auto speeds = playThenStop (tracker, forward, 30.5);
        // The filter smooths the steps, so exact levels and spacing no longer apply; what remains
        // to check is that the end is a true 0.
        EXPECT_EQ (speeds.back(), 0.0f);
    }
}

// Type 0, or a type outside the table, leaves the tracker idle and its last buffer as it was.
TEST (VinylTracker, IdleTypesLeaveTheLastBufferUnchanged)
{
    constexpr double rate = 96000.0;
    for (int idle : { 0, 9, -1 })
    {
        SCOPED_TRACE (idle);
        VinylTracker tracker;
        prepareTracker (tracker, rate, 1, true);
        // Fills the speed buffer with real readings first; the result of the call itself is not
        // needed.
        trackSpeeds (tracker, signalOf (Timecode{ 1, rate }), rate, 0.3);
        const auto last = tracker.getSpeedBuffer();

        tracker.setType (idle);
        // A type outside the table is stored as 0, so 9 and -1 read back the same as "none".
        EXPECT_EQ (tracker.getType(), 0);
        EXPECT_FALSE (tracker.isActive());
        // Loud noise gives an active tracker something to measure, so an unchanged buffer shows
        // that it wrote nothing.
        trackSpeeds (tracker, ql::test::whiteNoise (3, 1.0f), rate, 0.1, 0, 300);
        EXPECT_EQ (tracker.getSpeedBuffer(), last);
    }
}

// The noise band-pass: width 8 - 7 x sharpness around the carrier, capped at rate / 4 and rate / 1000, the
// same coefficients on both channels.
TEST (VinylTracker, BandPassFollowsCarrierAndSharpness)
{
    struct Case
    {
        int rate, type;
        float sharpness, lowPass, highPass;
    };
    // The edges are carrier x width and carrier / width. In the first row the width is 8 - 4.9 =
    // 3.1 and the carrier 1200: 3720 and 387.1. In the second, 3000 x 4.5 = 13500 is cut to 44100
    // / 4 = 11025. In the last, 1000 / 8 = 125 is raised to 192000 / 1000 = 192. At sharpness 1
    // the width is 1 and both edges sit on the carrier.
    const Case cases[] = {
        { 44100, 1, 0.7f, 3720.0f, 387.0968f },
        { 44100, 7, 0.5f, 11025.0f, 666.6667f },
        { 88200, 6, 1.0f, 1300.0f, 1300.0f },
        { 96000, 3, 0.5f, 11250.0f, 555.5556f },
        { 192000, 5, 0.0f, 8000.0f, 192.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, type " + juce::String (c.type));
        const auto edges = VinylTracker::bandEdgesFor (c.rate, VinylTracker::carrierForType (c.type), c.sharpness);
        EXPECT_NEAR (edges.lowPass, c.lowPass, 1.0e-3);
        EXPECT_NEAR (edges.highPass, c.highPass, 1.0e-3);

        VinylTracker tracker;
        tracker.prepare (c.rate, 512);
        tracker.setType (c.type);
        tracker.setSharpness (c.sharpness);
        // Silence is enough here, since the coefficients depend on the settings and not on the
        // audio; reading them after process() checks what the tracker runs with.
        juce::AudioBuffer<float> block (2, 64);
        block.clear();
        tracker.process (block.getArrayOfWritePointers(), 64);

        const auto lowPass = juce::IIRCoefficients::makeLowPass (c.rate, c.lowPass, std::sqrt (2.0));
        const auto highPass = juce::IIRCoefficients::makeHighPass (c.rate, c.highPass, std::sqrt (2.0));
        for (int channel = 0; channel < 2; ++channel)
            for (int k = 0; k < 5; ++k)
            {
                // Index 0 is the low-pass and 1 the high-pass. JUCE stores five coefficients
                // because the sixth is divided out.
                EXPECT_NEAR (tracker.getBandCoefficients (channel, 0).coefficients[k], lowPass.coefficients[k], 1.0e-6);
                EXPECT_NEAR (tracker.getBandCoefficients (channel, 1).coefficients[k], highPass.coefficients[k], 1.0e-6);
            }
    }
}

// The control low-pass: 10 Hz and Q 1/sqrt 2 after prepare; "Freq" and "BW" set cut-off and Q; nothing
// before the first prepare. Its double-precision biquad passes a constant exactly.
TEST (VinylTracker, ControlFilterSettings)
{
    constexpr double rate = 88200.0;
    VinylTracker tracker;
    // No rate is known yet, so this call must leave no trace: neither 50 Hz nor its Q may show in
    // the next two checks.
    tracker.setControlFilter (50.0f, 0.5f);
    EXPECT_EQ (tracker.getControlFilterFrequency(), 10.0f);
    EXPECT_NEAR (tracker.getControlQ(), 0.7071068, 1.0e-6);

    tracker.prepare (rate, 512);
    tracker.setType (1);
    EXPECT_EQ (tracker.getControlCutoff(), 10.0);
    EXPECT_NEAR (tracker.getControlQ(), 0.7071068, 1.0e-6);
    EXPECT_EQ (tracker.getControlCoefficients(),
               (juce::dsp::IIR::ArrayCoefficients<double>::makeLowPass (rate, 10.0, 1.0 / std::sqrt (2.0))));

    struct Case
    {
        float hz, bw;
        double cutoff, q;
    };
    // The cut-off is limited to half the rate, so 60000 becomes 44100, while
    // getControlFilterFrequency() still gives the 60000 that was asked for. Q drops slightly as
    // "BW" rises, from 1.4142 at 0 to 1.4036 at 1.
    const Case cases[] = { { 50.0f, 0.5f, 50.0, 1.4089102 }, { 20.0f, 0.0f, 20.0, 1.4142135 }, { 10.0f, 1.0f, 10.0, 1.4036069 },
                           { 60000.0f, 0.5f, 44100.0, 1.4089102 } };
    juce::AudioBuffer<float> block (2, 16);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hz);
        tracker.setControlFilter (c.hz, c.bw);
        EXPECT_EQ (tracker.getControlFilterFrequency(), c.hz);
        EXPECT_EQ (tracker.getControlCutoff(), c.cutoff);
        EXPECT_NEAR (tracker.getControlQ(), c.q, 1.0e-6);
        // process() receives write pointers, so the block is cleared again before each use.
        block.clear();
        tracker.process (block.getArrayOfWritePointers(), 16);
        // Takes the tracker's own Q and not the table's rounded figure, because the coefficients
        // are compared exactly; that Q has just been checked to within 1e-6.
        const auto expected = juce::dsp::IIR::ArrayCoefficients<double>::makeLowPass (rate, c.cutoff, tracker.getControlQ());
        EXPECT_EQ (tracker.getControlCoefficients(), expected);
    }
}

// The comparator window: 1.7 ms after prepare, "RMS Size" in ms from then on, never beyond the reserved 20 ms.
TEST (VinylTracker, ComparatorWindows)
{
    VinylTracker tracker;
    tracker.setRmsWindow (6.0f); // no rate yet: a window of 0, which the meters ignore
    EXPECT_EQ (tracker.getComparatorWindow(), 0);

    // Windows in samples, rounded down: 0.0017 x 88200 = 149.94 gives 149, and 0.006 x 88200 =
    // 529.2 gives 529.
    struct Case
    {
        double rate;
        int afterPrepare, sixMs, twentyMs;
    };
    for (const auto& c : { Case{ 88200.0, 149, 529, 1764 }, Case{ 96000.0, 163, 576, 1920 } })
    {
        // The second round prepares a tracker that was left at 20 ms, so it also shows that
        // prepare() returns to the 1.7 ms window.
        tracker.prepare (c.rate, 512);
        tracker.setType (1);
        EXPECT_EQ (tracker.getComparatorWindow(), c.afterPrepare);
        EXPECT_EQ (tracker.getAveragingLength(), c.afterPrepare);

        juce::AudioBuffer<float> block (2, 32);
        for (auto [ms, expected] : { std::pair{ 6.0f, c.sixMs }, std::pair{ 20.0f, c.twentyMs } })
        {
            // The requested window can be read back at once; the meters' own window is checked
            // after a block has been processed.
            tracker.setRmsWindow (ms);
            EXPECT_EQ (tracker.getComparatorWindow(), expected);
            block.clear();
            tracker.process (block.getArrayOfWritePointers(), 32);
            EXPECT_EQ (tracker.getMeterWindow(), expected);
        }
    }
}

// The debug view's feeds: the comparator inputs minus their means one sample in 32, the measured speeds / 4.
TEST (VinylTracker, DebugQueuesCarryComparatorAndSpeed)
{
    constexpr double rate = 88200.0;
    VinylTracker tracker;
    prepareTracker (tracker, rate, 1, false);
    // 20 blocks of 512 are 10240 samples, which at one value in 32 leaves 320 in each comparator
    // queue, well below the 1000 read.
    trackSpeeds (tracker, signalOf (Timecode{ 1, rate }), rate, 512 * 20 / rate);

    std::vector<float> values (1000);
    for (int q = 0; q < 2; ++q)
    {
        const int n = tracker.getDebugQueue (q)->read (values.data(), 1000);
        EXPECT_EQ (n, 512 * 20 / 32);
        EXPECT_TRUE (std::all_of (values.begin(), values.begin() + n, [] (float v) { return std::abs (v) <= 1.0f; }));
        // The lower bound matters as well: a queue full of zeros would pass the range check above.
        EXPECT_GT (*std::max_element (values.begin(), values.begin() + n), 0.4f);
    }
    // This queue gets one value per measurement, not per fixed number of samples, so just a
    // minimum count is asked for. The last value comes from a settled tracker: speed 1 / 4 = 0.25.
    const int n = tracker.getDebugQueue (2)->read (values.data(), 1000);
    ASSERT_GT (n, 50);
    EXPECT_EQ (values[(size_t)n - 1], 0.25f);
    EXPECT_EQ (tracker.getDebugQueue (3), nullptr);
}
