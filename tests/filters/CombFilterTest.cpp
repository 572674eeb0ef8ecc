/*
 * Checks two comb filters, the resonator and the advanced comb, from the bare delay line up to
 * rendered sound and the plotted response. Most tests take a finished model from makeDrivenModel,
 * then compare its members or its output with worked-out numbers, casting the common
 * FilterTopology pointer to reach the concrete class. Both combs share the PitchedComb base, so
 * tests of pitch, ringing and allocation loop over the two types. The delay line remembers what
 * was played, so the order of setting parameters, setting the pitch and processing samples matters
 * wherever a test listens for echoes.
 */
#include "FilterTestHelpers.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorTestHelpers.h"

#include "filters/AdvancedComb.h"
#include "filters/CombResonator.h"
#include "filters/FilterSaturation.h"

#include <gtest/gtest.h>

using namespace ql::test;

namespace
{
// Opens the delay line's read and write to the test.
struct CombProbe : CombResonator
{
    using PitchedComb::readDelayed;
    using PitchedComb::writeDelayed;
};

// The cast is to a reference, so a model of the wrong class throws std::bad_cast and fails the
// test instead of yielding null. The result is valid only while the unique_ptr keeps the model.
template <typename Model>
Model& as (std::unique_ptr<FilterTopology>& model)
{
    return dynamic_cast<Model&> (*model);
}

// Largest output magnitude over a run of silence.
float ringOf (FilterTopology& model, int numSamples)
{
    float peak = 0.0f;
    // Measuring moves the model on by numSamples, so a second call hears the later part of the
    // ring, not the same part again.
    for (int i = 0; i < numSamples; ++i)
        peak = std::max (peak, std::abs (model.processSample (0.0f)));
    return peak;
}
} // namespace

TEST (PitchedComb, ReadsTheRequestedDelayBeforeEachWrite)
{
    // On a ramp every interpolation is exact: reading d back before writing sample n gives n - d. Delays between
    // 1 and 2 must not reach into the slot about to be written, which holds a far-off, second-old value here.
    CombProbe comb;
    comb.prepare ({ 44100.0, 512, 2 });
    for (int n = 0; n < 44100; ++n)
    {
        // The filler uses the same read-then-write order as the check below. -1000 is so far from
        // the ramp that even a tiny interpolation weight on a stale slot breaks the 1e-3
        // tolerance.
        comb.readDelayed (5.0f);
        comb.writeDelayed (-1000.0f);
    }

    const float delays[] = { 1.0f, 1.25f, 1.5f, 1.999f, 2.0f, 2.5f, 3.75f, 10.3f, 0.2f, -3.0f };
    for (int n = 0; n < 200; ++n)
    {
        const float d = delays[n % std::size (delays)];
        const float got = comb.readDelayed (d);
        // After 16 ramp samples the longest delay, 10.3, and the neighbours its interpolation
        // needs all lie on the ramp and no longer in the filler.
        if (n >= 16)
        {
            // Requests below 1 are served as 1: at n = 28 the table gives 0.2 and the expected
            // value is 27. At n = 25 it gives 2.5 and the expected value is 22.5.
            EXPECT_NEAR (got, (float) n - std::max (d, 1.0f), 1e-3f) << n << " " << d;
        }
        comb.writeDelayed ((float) n);
    }
}

TEST (PitchedComb, SmallPitchMovesKeepTheRingingLargeOnesClearIt)
{
    for (int type : { FilterTypeIds::combResonator, FilterTypeIds::advancedComb })
    {
        // Slot 0 belongs to the small move to 460 Hz, slot 1 to the large move to 470 Hz.
        float ring[2] = {}, stored[2] = {};
        int index = 0;
        for (float newPitch : { 460.0f, 470.0f })
        {
            auto model = makeDrivenModel (type, FilterModes::lowPass, 440.0f, 10.0f, 1.0f, 100.0f);
            if (type == FilterTypeIds::advancedComb)
                model->setParameters (20000.0f, 100.0f, 0.707f, 1.0f); // long ringing, wide-open loop filter
            // The pitch is set after the parameters, because the advanced comb also derives a
            // pitch from its fourth parameter.
            model->setTargetPitch (440.0f);
            model->processSample (0.5f);
            // At 440 Hz a period is about 100.2 samples, so 150 silent samples carry the impulse
            // once round the loop before the pitch moves.
            ringOf (*model, 150); // past the first echo
            model->setTargetPitch (newPitch);

            // What the line holds over the last 2000 samples, read without moving the read position.
            auto& line = dynamic_cast<PitchedComb&> (*model).delayLine;
            for (int d = 2; d < 2000; ++d)
                stored[index] = std::max (stored[index], std::abs (line.popSample (0, (float) d, false)));

            // This has to follow the scan above, since every processed sample writes into the
            // line. 300 samples hold about three periods at 460 Hz.
            ring[index++] = ringOf (*model, 300); // the next echoes
        }
        // 440 -> 460 Hz (ratio 0.957) keeps the echoes; 440 -> 470 Hz (ratio 0.936) clears the line and the loop
        // filter, so only the 20 Hz high-pass's own tail is left.
        EXPECT_GT (stored[0], 0.01f) << type;
        // Exact zero tells a cleared line from one that has merely decayed.
        EXPECT_EQ (stored[1], 0.0f) << type;
        EXPECT_GT (ring[0], 1e-2f) << type;
        EXPECT_LT (ring[1], ring[0] * 0.1f) << type;
    }
}

// The pitch is kept between 20 Hz and 0.45 times the sample rate, 19845 Hz here, and the delay is
// the sample rate over that limited pitch. So 30000 Hz gives 44100 / 19845 = 2.2222 samples, and
// 10 Hz gives 44100 / 20 = 2205.
TEST (PitchedComb, PitchIsLimitedAndSetsTheDelay)
{
    struct Case
    {
        float pitch, expectedPitch, expectedDelay;
    };
    for (int type : { FilterTypeIds::combResonator, FilterTypeIds::advancedComb })
        for (const auto& c : { Case { 30000.0f, 19845.0f, 2.2222f }, Case { 10.0f, 20.0f, 2205.0f },
                               Case { 441.0f, 441.0f, 100.0f } })
        {
            auto model = makeDrivenModel (type, FilterModes::lowPass, 1000.0f, 1.0f, 1.0f, 1.0f);
            model->setTargetPitch (c.pitch);
            auto& comb = dynamic_cast<PitchedComb&> (*model);
            EXPECT_FLOAT_EQ (comb.pitch, c.expectedPitch) << type;
            EXPECT_NEAR (comb.delaySamples, c.expectedDelay, 1e-4f) << type;
        }
}

// The knob's 0 to 10 covers notes 24 to 108, which is 8.4 semitones per unit. A tuning of 5 gives
// note 24 + 42 = 66, or 369.99 Hz. Values outside the range, -1 and 50, play the end notes.
TEST (AdvancedComb, TuningPlaysSevenOctavesOfNotes)
{
    struct Case
    {
        float tuning, pitch;
    };
    for (const auto& c : { Case { 0.0f, 32.70f }, Case { 5.0f, 369.99f }, Case { 10.0f, 4186.01f },
                           Case { -1.0f, 32.70f }, Case { 50.0f, 4186.01f } })
    {
        auto model = makeDrivenModel (FilterTypeIds::advancedComb, FilterModes::lowPass, 1000.0f, 66.0f, 1.0f,
                                      c.tuning);
        EXPECT_NEAR (as<AdvancedComb> (model).pitch, c.pitch, 0.01f) << c.tuning;
    }
}

TEST (AdvancedComb, FeedbackIsLimitedByTheLoopFiltersPeak)
{
    struct Case
    {
        int mode;
        float tone, shape, expectedFeedback;
    };
    // Feedback starts as the cube of "Tone" / 100, times 0.99, and is divided by the loop filter's
    // peak gain where that exceeds 1. With a peak of 2 it becomes 0.495, so one trip round the
    // loop still multiplies by at most 0.495 x 2 = 0.99 and the ringing dies away.
    const Case cases[] = {
        { FilterModes::lowPass, 100.0f, 2.0f, 0.495f },  // damping 0.5: the loop peaks at 2
        { FilterModes::lowPass, 100.0f, 0.5f, 0.99f },   // damping 2: no peak, the tone's own value
        { FilterModes::lowPass, 50.0f, 0.5f, 0.12375f }, // (0.5)^3 x 0.99
        { FilterModes::lowShelf, 100.0f, 6.0f, 0.99f / ((1.0f / 6.0f) * (1.9953f - 1.0f) + 1.0f) },
        { FilterModes::lowShelf, 100.0f, -6.0f, 0.99f },
    };
    for (const auto& c : cases)
    {
        auto model = makeDrivenModel (FilterTypeIds::advancedComb, c.mode, 1000.0f, c.tone, c.shape, 1.0f);
        // For the +6 dB shelf the divisor is 0.9953 / 6 + 1 = 1.1659, which leaves about 0.849.
        // The -6 dB shelf only cuts, so nothing is taken off its 0.99.
        EXPECT_NEAR (as<AdvancedComb> (model).feedback, c.expectedFeedback, 1e-4f) << c.mode << " " << c.shape;
    }
    // 12 dB is a gain of 10^(12 / 20) = 3.981, and the damping member holds the knob's own 12 in
    // this mode.
    auto shelf = makeDrivenModel (FilterTypeIds::advancedComb, FilterModes::highShelf, 1000.0f, 66.0f, 12.0f, 1.0f);
    EXPECT_NEAR (shelf->stageGain[0], 3.981f, 1e-3f);
    EXPECT_FLOAT_EQ (as<AdvancedComb> (shelf).damping, 12.0f);
}

// The corner rises geometrically, as 20 x 1000^(knob / 10): knob 5 gives 20 x 31.623 = 632.46 Hz.
// Knob 10 would give 20000 Hz and is held at 0.45 times the sample rate, 19845 Hz, as is a knob of
// 100.
TEST (CombResonator, BrightnessSetsTheLoopCorner)
{
    struct Case
    {
        float knob, corner;
    };
    for (const auto& c : { Case { 0.0f, 20.0f }, Case { 5.0f, 632.46f }, Case { 10.0f, 19845.0f },
                           Case { 100.0f, 19845.0f } })
    {
        auto model = makeDrivenModel (FilterTypeIds::combResonator, FilterModes::lowPass, 440.0f, 1.0f, 1.0f, c.knob);
        auto& comb = as<CombResonator> (model);
        EXPECT_NEAR (comb.brightness, c.corner, c.corner * 1e-4f) << c.knob;
        // For the 632.46 Hz corner r is 0.0901, so the coefficient is 0.0901 / 1.0901 = 0.0827 and
        // the delay is 1 / r = 11.1 samples.
        const float r = juce::MathConstants<float>::twoPi * c.corner / 44100.0f;
        EXPECT_NEAR (comb.lowpassCoefficient, r / (r + 1.0f), 1e-4f);
        EXPECT_NEAR (comb.lowpassDelay, 1.0f / r, 1e-3f / r); // (1 - u) / u
    }
}

TEST (CombResonator, FirstEchoLandsOnePeriodLater)
{
    // 441 Hz at 44.1 kHz is a 100-sample period.
    auto model = makeDrivenModel (FilterTypeIds::combResonator, FilterModes::lowPass, 441.0f, 10.0f, 1.0f, 100.0f);
    EXPECT_NEAR (as<CombResonator> (model).feedback, 0.4970f, 1e-4f);
    std::vector<float> out (400);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = model->processSample (i == 0 ? 0.1f : 0.0f);

    EXPECT_NEAR (out[0], sat (0.1f), 1e-6f); // the direct sound
    const auto largestAfter = [&] (size_t from, size_t to)
    {
        // The strict comparison keeps the earliest index on a tie.
        size_t best = from;
        for (size_t i = from; i < to; ++i)
            if (std::abs (out[i]) > std::abs (out[best]))
                best = i;
        return best;
    };
    // The search starts at 1 to skip the direct sound. Each trip round the loop scales by about
    // 0.497 or less, so the first echo outweighs those at 200 and 300.
    EXPECT_EQ (largestAfter (1, 400), 100u);
}

TEST (CombResonator, GraphIsAFeedbackCombBehindTheOnePole)
{
    auto model = makeDrivenModel (FilterTypeIds::combResonator, FilterModes::lowPass, 441.0f, 10.0f, 1.0f, 5.0f);
    auto& comb = as<CombResonator> (model);
    const double fb = comb.feedback, u = comb.lowpassCoefficient;
    const auto onePole = [&] (double f)
    {
        const double w = juce::MathConstants<double>::twoPi * f / 44100.0;
        // The square root is the magnitude of 1 - (1 - u)e^(-jw). At w = 0 it equals u, so the
        // one-pole passes DC with a gain of 1.
        return u / std::sqrt ((1.0 - u) * (1.0 - u) + 1.0 - 2.0 * (1.0 - u) * std::cos (w));
    };
    for (int harmonic = 1; harmonic <= 4; ++harmonic)
    {
        // At a multiple of 441 Hz the echo returns in phase and the gain is 1 / (1 - fb). Halfway
        // between two multiples it returns inverted and the gain is 1 / (1 + fb). A feedback of
        // 0.497 gives about 1.99 and 0.67.
        const double peak = 441.0 * harmonic, trough = peak - 220.5;
        EXPECT_NEAR (model->getMagnitudeForFrequency ((float) peak, 44100.0f), onePole (peak) / (1.0 - fb), 1e-3)
            << harmonic;
        EXPECT_NEAR (model->getMagnitudeForFrequency ((float) trough, 44100.0f), onePole (trough) / (1.0 + fb), 1e-3)
            << harmonic;
    }
    // A sample rate of 0 gives a flat response of 1 instead of a division by zero.
    EXPECT_EQ (model->getMagnitudeForFrequency (441.0f, 0.0f), 1.0f);
}

TEST (AdvancedComb, GraphAddsTheLoopFilterPartsAsMagnitudes)
{
    // "LP" at 1 kHz with "Shape" 1 (damping 1), "Tone" 100 (comb feedback 0.99), pitch of note 24 + 8.4 = 32.4.
    auto model = makeDrivenModel (FilterTypeIds::advancedComb, FilterModes::lowPass, 1000.0f, 100.0f, 1.0f, 1.0f);
    auto& comb = as<AdvancedComb> (model);
    const double period = comb.delaySamples;
    // The harmonic is taken from the delay actually in use, so the probed frequencies sit on the
    // narrow peaks that a feedback of 0.99 produces.
    const double harmonic = 44100.0 / period;
    const auto loopLowPass = [&] (double f)
    {
        const double w = std::tan (juce::MathConstants<double>::pi * f / 44100.0) / comb.g;
        return 1.0 / std::sqrt ((1.0 - w * w) * (1.0 - w * w) + w * w);
    };
    // Note 32.4 is about 53.1 Hz, so these harmonics lie near 53, 266 and 1063 Hz, from far below
    // the loop filter's corner to just above it. The comb multiplies each by 1 / (1 - 0.99) = 100.
    for (int k : { 1, 5, 20 })
    {
        const double f = harmonic * k;
        EXPECT_NEAR (model->getMagnitudeForFrequency ((float) f, 44100.0f), loopLowPass (f) / (1.0 - 0.99),
                     0.02 * loopLowPass (f) / (1.0 - 0.99))
            << k;
    }
}

TEST (PitchedComb, FullScaleInputStaysFiniteInEveryModeAndExtreme)
{
    const auto signal = sineSignal (1000.0, 8820, 1.0f);
    for (int mode = 1; mode <= 11; ++mode)
        for (float knob2 : { 0.01f, 1.0f, 10.0f, -24.0f, 24.0f, 0.0f })
            for (float cutoff : { 20.0f, 1000.0f, 20000.0f })
            {
                // "Tone" 100 sets the largest feedback, which leaves the loop the least margin.
                // The signal is 0.2 s of a full-scale sine.
                auto model = makeDrivenModel (FilterTypeIds::advancedComb, mode, cutoff, 100.0f, knob2, 5.0f);
                for (float s : signal)
                    ASSERT_TRUE (std::isfinite (model->processSample (s))) << mode << " " << knob2 << " " << cutoff;
            }
    for (float res : { 0.1f, 20.0f })
        for (float drive : { 0.0f, 10.0f })
        {
            auto model = makeDrivenModel (FilterTypeIds::combResonator, FilterModes::lowPass, 20000.0f, res, drive, 0.0f);
            for (float s : signal)
                ASSERT_TRUE (std::isfinite (model->processSample (s))) << res << " " << drive;
        }
}

TEST (PitchedComb, PerSampleParameterSweepsAllocateNothing)
{
    for (int type : { FilterTypeIds::combResonator, FilterTypeIds::advancedComb })
    {
        auto model = makeDrivenModel (type, FilterModes::lowPass, 440.0f, 5.0f, 1.0f, 5.0f);
        const auto signal = sineSignal (220.0, 4410, 0.5f);
        const auto allocations = countAllocations (
            [&]
            {
                for (size_t i = 0; i < signal.size(); ++i)
                {
                    // The first pitches above the 20 Hz limit go from 20 to 22 Hz, a ratio of
                    // 0.909 that clears the line, while late steps change by far less than one
                    // percent and glide.
                    const float sweep = 20.0f + (float) i * 4.0f; // glides and jumps alike
                    model->setParameters (sweep, 5.0f, 1.0f, (float) (i % 11));
                    model->setTargetPitch (sweep * 0.5f);
                    model->processSample (signal[i]);
                }
                model->reset();
            });
        EXPECT_EQ (allocations, 0u) << type;
    }
}

TEST (PitchedComb, ProcessingBeforePrepareOrAtRateZeroPassesTheInput)
{
    for (int type : { FilterTypeIds::combResonator, FilterTypeIds::advancedComb })
    {
        auto fresh = createFilterTopology (type);
        fresh->setParameters (440.0f, 1.0f, 1.0f, 1.0f);
        // With no sample rate there is no delay to compute, so the input has to come back bit for
        // bit.
        EXPECT_EQ (fresh->processSample (0.25f), 0.25f);

        // A prepare at rate 0 must leave the model in the same pass-through state.
        fresh->prepare ({ 0.0, 512, 2 });
        fresh->setParameters (440.0f, 1.0f, 1.0f, 1.0f);
        EXPECT_EQ (fresh->processSample (0.25f), 0.25f);
        EXPECT_EQ (fresh->getMagnitudeForFrequency (100.0f, 0.0f), 1.0f);
    }
}

TEST (PitchedComb, KnobSetsDescribeTheCombControls)
{
    auto resonator = createFilterTopology (FilterTypeIds::combResonator);
    EXPECT_EQ (resonator->getKnobInfo (0, FilterModes::lowPass).defaultValue, 440.0f);
    EXPECT_EQ (resonator->getKnobInfo (1, FilterModes::lowPass).maxValue, 20.0f);
    EXPECT_EQ (resonator->getKnobInfo (3, FilterModes::lowPass).name, "Brightness");
    EXPECT_EQ (resonator->getKnobInfo (2, FilterModes::peak).help, "Shape\nAdjusts the contour of the shelving curve.");

    auto advanced = createFilterTopology (FilterTypeIds::advancedComb);
    EXPECT_EQ (advanced->getKnobInfo (1, FilterModes::lowPass).name, "Tone");
    EXPECT_EQ (advanced->getKnobInfo (2, FilterModes::lowPass).minValue, 0.01f);
    EXPECT_EQ (advanced->getKnobInfo (2, FilterModes::lowShelf).name, "Boost");
    EXPECT_EQ (advanced->getKnobInfo (3, FilterModes::lowShelf).help, "Tuning\nFine-tunes the pitch of the comb resonators.");
    advanced->setFilterMode (FilterModes::shelfPeakShelf);
    EXPECT_EQ (advanced->lowpassMix, 1.0); // the saturating models' mode mix: 8 .. 11 mix as "LP"
    // The requested mode is stored as given, even though the mix treats it as a lowpass.
    EXPECT_EQ (advanced->filterMode, FilterModes::shelfPeakShelf);
}
