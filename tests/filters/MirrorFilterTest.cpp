/*
 * Tests the two mirror models, which run one filter at the cutoff and a second one at a frequency
 * reflected across a centre on a mel-scaled axis. The helpers rebuild that axis in double
 * precision as an independent reference for mirrorFrequency. Most response tests then compare the
 * graph with a processed low-level sine, and others read the stage weights, gains, shares and
 * states directly. The models run at 48 kHz, so the axis reaches its full 20 kHz.
 */
#include "FilterTestHelpers.h"
#include "support/ProcessorTestHelpers.h"

#include "filters/MirrorFilters.h"

#include <gtest/gtest.h>

using namespace ql::test;

namespace
{
constexpr double mirrorRate = 48000.0;

// Mel mapping of the common constants, in double precision: 20 Hz .. 20 kHz with 800 Hz in the middle.
double mel (double f)
{
    return 2595.0 * std::log10 (1.0 + f / 700.0);
}
// Returns 0 at 20 Hz and 1 at 20 kHz. The power bends the axis so that 800 Hz lands on 0.5: its
// plain mel fraction is about 0.219, and 0.219^0.456 = 0.5.
double melPosition (double f)
{
    const double power = std::log (0.5) / std::log ((mel (800.0) - mel (20.0)) / (mel (20000.0) - mel (20.0)));
    return std::pow ((mel (f) - mel (20.0)) / (mel (20000.0) - mel (20.0)), power);
}
// The inverse of melPosition: it undoes the power first, then the mel mapping.
double melFrequency (double p)
{
    const double power = std::log (0.5) / std::log ((mel (800.0) - mel (20.0)) / (mel (20000.0) - mel (20.0)));
    const double m = mel (20.0) + std::pow (p, 1.0 / power) * (mel (20000.0) - mel (20.0));
    return (std::pow (10.0, m / 2595.0) - 1.0) * 700.0;
}

// The centre is a percentage passed as knob 2, so 50 means the middle of the axis, the 0.5 given
// to mirrorFrequency.
std::unique_ptr<FilterTopology> makeMirror (int type, int mode, float cutoff, float knob1, float slope = 12.0f,
                                            float centre = 50.0f)
{
    return makeDrivenModel (type, mode, cutoff, knob1, centre, slope, 0.0f, mirrorRate);
}

// Small-signal level in dB at the mirror models' rate: a -40 dBFS sine for two seconds, measured over the second.
double soundDb (FilterTopology& model, double frequency)
{
    // 96000 samples; the first half is only settling time.
    constexpr int length = (int) (2 * mirrorRate);
    auto signal = sineSignal (frequency, length, 0.01f, mirrorRate);
    for (auto& s : signal)
        s = model.processSample (s);
    const auto tone = measureTone (signal.data(), length, frequency, mirrorRate, length / 2);
    return toDb (tone.magnitude / 0.01);
}

double graphDb (FilterTopology& model, double frequency)
{
    return toDb (model.getMagnitudeForFrequency ((float) frequency, (float) mirrorRate));
}

struct Point
{
    double frequency, expectedDb;
};

void expectSoundAndGraph (int mode, float knob1, std::initializer_list<Point> points)
{
    for (const auto& p : points)
    {
        // With the cutoff at 200 Hz and the centre in the middle, the mirror lies near 2800 Hz. A
        // new model for each point keeps the measurements independent.
        auto model = makeMirror (FilterTypeIds::mirrorSVF, mode, 200.0f, knob1);
        EXPECT_NEAR (graphDb (*model, p.frequency), p.expectedDb, 0.1) << mode << " at " << p.frequency;
        EXPECT_NEAR (soundDb (*model, p.frequency), p.expectedDb, 0.1) << mode << " at " << p.frequency;
    }
}
} // namespace

TEST (MirrorFilters, TheMirrorFrequencyLiesOppositeOnTheMelAxis)
{
    struct Case
    {
        float cutoff;
        double expected;
    };
    // 800 Hz is the centre and so its own mirror, while the bottom of the axis maps to its top.
    for (const auto& c : { Case { 200.0f, 2800.0 }, Case { 2000.0f, 299.3 }, Case { 800.0f, 800.0 },
                           Case { 20.0f, 20000.0 } })
    {
        const float mirror = MirrorCascade::mirrorFrequency (c.cutoff, 0.5f, mirrorRate);
        EXPECT_NEAR (mirror, c.expected, 0.05 + c.expected * 2e-5) << c.cutoff;
        // The position is mirrored as 1 - p, which holds only for a centre of 0.5 and an axis that
        // reaches 20 kHz.
        EXPECT_NEAR (mirror, melFrequency (1.0 - melPosition (c.cutoff)), c.expected * 1e-4) << c.cutoff;
    }
    // Below 40816 Hz the top of the axis is 0.49 x rate: the centre is the middle of N(20) .. N(0.49 x rate).
    const double top = melPosition (0.49 * 32000.0);
    // At 32 kHz the axis ends at 0.49 x 32000 = 15680 Hz, so 20 Hz mirrors there and not to 20
    // kHz.
    EXPECT_NEAR (MirrorCascade::mirrorFrequency (20.0f, 0.5f, 32000.0), 0.49 * 32000.0, 0.5);
    EXPECT_NEAR (MirrorCascade::mirrorFrequency (100.0f, 0.5f, 32000.0), melFrequency (top - melPosition (100.0)),
                 0.5);
    // Positions beyond the axis are held at its ends: the top of the mel range, the bottom of the band.
    EXPECT_NEAR (MirrorCascade::mirrorFrequency (200.0f, 0.75f, 32000.0), 0.49 * 32000.0, 0.5);
    EXPECT_NEAR (MirrorCascade::mirrorFrequency (20.0f, 0.75f, mirrorRate), 20000.0, 0.5);
    EXPECT_NEAR (MirrorCascade::mirrorFrequency (20000.0f, 0.25f, mirrorRate), 20.0, 0.01);
}

TEST (MirrorSvf, LowPassPairsWithAHighPassAtTheMirror)
{
    // The sum passes the lows and the highs and dips between the two cutoffs, down to -15.25 dB at
    // 1 kHz.
    expectSoundAndGraph (FilterModes::lowPass, 0.707f,
                         { { 50.0, 0.35 }, { 100.0, 1.35 }, { 200.0, 1.69 }, { 1000.0, -15.25 }, { 2800.0, 1.69 },
                           { 10000.0, 0.33 } });
}

TEST (MirrorSvf, NotchCutsAtBothFrequencies)
{
    expectSoundAndGraph (FilterModes::notch, 10.0f, { { 200.0, -23.96 }, { 2800.0, -23.96 }, { 1000.0, -0.02 } });
    auto model = makeMirror (FilterTypeIds::mirrorSVF, FilterModes::notch, 200.0f, 10.0f);
    // The part left over is 10^(-1.2) = 0.063, or -24 dB, which is the notch depth expected above
    // at both frequencies.
    EXPECT_NEAR (dynamic_cast<MirrorSVF&> (*model).balance, 0.937f, 1e-3f); // 1 - 10^(-1.2)
}

TEST (MirrorSvf, PeakSplitsTheBoostBetweenTwoPeaks)
{
    // 12 dB is a gain of 3.98. Averaged with a path near unity that gives about 2.49, or 7.9 dB,
    // at each of the two peaks.
    expectSoundAndGraph (FilterModes::peak, 12.0f, { { 200.0, 7.95 }, { 2800.0, 7.95 } });
    auto model = makeMirror (FilterTypeIds::mirrorSVF, FilterModes::peak, 200.0f, 12.0f);
    // 0.3 is 12 / 40, so Q rises from 0.707 to about 1.41.
    EXPECT_NEAR (0.5f / model->stageR[0], 0.707f * std::pow (10.0f, 0.3f), 1e-3f); // narrowed as it boosts
}

TEST (MirrorSvf, AtTheCentreBothCascadesMeetInANotchLikeResponse)
{
    // Cutoff on the centre: lp + hp of one frequency, unity away from it.
    auto model = makeMirror (FilterTypeIds::mirrorSVF, FilterModes::lowPass, 800.0f, 0.707f);
    EXPECT_NEAR (graphDb (*model, 30.0), 0.0, 0.05);
    EXPECT_NEAR (graphDb (*model, 18000.0), 0.0, 0.05);
    const double q = 0.5 / model->stageR[0];
    // At one shared cutoff the low-pass and high-pass add up to (1 - w^2) / D, which vanishes at w
    // = 1. The gain is compared as a plain number because the logarithm of zero has no finite
    // value.
    EXPECT_NEAR (model->getMagnitudeForFrequency (800.0f, (float) mirrorRate), 0.0, 1e-3 * q);
}

TEST (MirrorFilters, PartialStageWeightFollowsItsQOrGain)
{
    // 18 dB: order 1.5, stage 1 weighted (Q^0.5 - 1) / (Q - 1) of its own Q.
    for (int type : { FilterTypeIds::mirrorSVF, FilterTypeIds::skewedMirror })
    {
        auto model = makeMirror (type, FilterModes::lowPass, 1000.0f, 0.707f, 18.0f);
        auto& mirror = dynamic_cast<MirrorCascade&> (*model);
        const float q = 0.5f / mirror.stageR[1];
        EXPECT_FLOAT_EQ (mirror.stageWeight[0], 1.0f);
        // The weight w solves (1 - w) + w Q = sqrt(Q), so at the cutoff the half stage adds half
        // of a full stage's decibels.
        EXPECT_NEAR (mirror.stageWeight[1], (std::sqrt (q) - 1.0f) / (q - 1.0f), 1e-5f);
        EXPECT_EQ (mirror.stageWeight[2], 0.0f);

        // "LS" +12 dB at 96 dB: eight whole stages of 1.5 dB each (the slope is not inverted).
        auto shelf = makeMirror (type, FilterModes::lowShelf, 1000.0f, 12.0f, 96.0f);
        auto& shelfMirror = dynamic_cast<MirrorCascade&> (*shelf);
        EXPECT_FLOAT_EQ (shelfMirror.order, 8.0f);
        for (int i = 0; i < FilterTopology::maxStages; ++i)
        {
            EXPECT_FLOAT_EQ (shelfMirror.stageWeight[i], 1.0f);
            // 12 dB spread over 8 stages.
            EXPECT_NEAR (toDb (shelfMirror.stageGain[i]), 1.5, 1e-4);
        }

        // "LS" +12 dB at 18 dB: the half stage carries A^0.5.
        auto half = makeMirror (type, FilterModes::lowShelf, 1000.0f, 12.0f, 18.0f);
        auto& halfMirror = dynamic_cast<MirrorCascade&> (*half);
        const float a = halfMirror.stageGain[1];
        // Mixing the dry path with the stage's gain a must give sqrt(a), half of its decibels.
        EXPECT_NEAR ((1.0f - halfMirror.stageWeight[1]) + halfMirror.stageWeight[1] * a, std::sqrt (a), 1e-5f);
    }
}

TEST (SkewedMirror, AtTheBottomOfTheRangeItIsASingleLowPass)
{
    auto model = makeMirror (FilterTypeIds::skewedMirror, FilterModes::lowPass, 20.0f, 0.707f);
    auto& mirror = dynamic_cast<SkewedMirror&> (*model);
    // 20 Hz is position 0 on the axis, so the filter at the cutoff carries the whole output and
    // the mirror path nothing.
    EXPECT_FLOAT_EQ (mirror.mainShare, 1.0f);
    EXPECT_FLOAT_EQ (mirror.mirrorShare, 0.0f);

    const double q = std::pow (10.0, 0.12 * 0.707); // one stage: Q = 10^(0.12 res)
    EXPECT_NEAR (0.5 / mirror.stageR[0], q, 1e-4);
    const double g = tanApprox (20.0f / (float) mirrorRate);
    for (double f : { 20.0, 40.0, 100.0, 1000.0 })
    {
        // Both frequencies pass through tanApprox, so omega is the ratio on the warped axis where
        // the digital filter matches the analogue second-order formula below.
        const double omega = tanApprox ((float) (f / mirrorRate)) / g;
        const double lowPass = 1.0 / std::hypot (1.0 - omega * omega, omega / q);
        EXPECT_NEAR (graphDb (*model, f), toDb (lowPass), 0.01) << f;
    }
    EXPECT_NEAR (soundDb (*model, 100.0), graphDb (*model, 100.0), 0.1);

    // The plain mirror passes almost nothing there: a low-pass at 20 Hz beside a high-pass at the top.
    auto plain = makeMirror (FilterTypeIds::mirrorSVF, FilterModes::lowPass, 20.0f, 0.707f);
    EXPECT_LT (graphDb (*plain, 1000.0), -40.0);
}

TEST (SkewedMirror, SharesFollowTheCutoffOnTheMelAxis)
{
    for (float cutoff : { 200.0f, 800.0f, 5000.0f })
    {
        auto model = makeMirror (FilterTypeIds::skewedMirror, FilterModes::bandPass, cutoff, 0.707f);
        auto& mirror = dynamic_cast<SkewedMirror&> (*model);
        // The shares add up to 1: at 800 Hz each is 0.5, and a higher cutoff hands more of the
        // sound to the mirror path.
        EXPECT_NEAR (mirror.mainShare, 1.0 - melPosition (cutoff), 1e-4) << cutoff;
        EXPECT_NEAR (mirror.mirrorShare, melPosition (cutoff), 1e-4) << cutoff;
        EXPECT_NEAR (soundDb (*model, 1000.0), graphDb (*model, 1000.0), 0.1) << cutoff;
    }
}

TEST (MirrorFilters, NonFiniteInputGivesSilenceAndClearedStates)
{
    for (int type : { FilterTypeIds::mirrorSVF, FilterTypeIds::skewedMirror })
    {
        // A slope of 96 runs eight stages, so the sine below leaves values in all of them for the
        // NaN to clear.
        auto model = makeMirror (type, FilterModes::lowPass, 1000.0f, 2.0f, 96.0f);
        for (float s : sineSignal (300.0, 2000, 0.5f, mirrorRate))
            model->processSample (s);
        EXPECT_EQ (model->processSample (std::numeric_limits<float>::quiet_NaN()), 0.0f) << type;
        auto& mirror = dynamic_cast<MirrorCascade&> (*model);
        // Both cascades must be wiped, since a single NaN left in any state would come back in
        // later samples.
        for (int i = 0; i < FilterTopology::maxStages; ++i)
        {
            EXPECT_EQ (mirror.bandState[i], 0.0);
            EXPECT_EQ (mirror.lowState[i], 0.0);
            EXPECT_EQ (mirror.mirrorBandState[i], 0.0);
            EXPECT_EQ (mirror.mirrorLowState[i], 0.0);
        }
        EXPECT_EQ (model->processSample (0.0f), 0.0f); // starts from silence
        EXPECT_TRUE (std::isfinite (model->processSample (0.5f)));
    }
}

TEST (MirrorFilters, EveryModeSoundsAsItsGraphAndHasCenterKnobs)
{
    for (int type : { FilterTypeIds::mirrorSVF, FilterTypeIds::skewedMirror })
    {
        for (int mode : { 1, 2, 3, 4, 5, 6, 7, 9, 10, 11 })
        {
            // Knob set 1 reads knob 1 as a gain in dB, the others as resonance, so each gets a
            // value that fits.
            const float knob1 = getKnobSetForMode (mode) == 1 ? 6.0f : 1.0f;
            // A slope of 30 gives an order of 2.5 and so a partly weighted stage, and a centre of
            // 40 moves the mirror off the middle.
            auto model = makeMirror (type, mode, 500.0f, knob1, 30.0f, 40.0f);
            // One model serves all three frequencies; the unmeasured first second of each run lets
            // the previous tone fade.
            for (double f : { 120.0, 500.0, 3000.0 })
                EXPECT_NEAR (soundDb (*model, f), graphDb (*model, f), 0.1) << type << " mode " << mode << " " << f;
        }
        // Knob descriptions are read from a model that was never prepared.
        auto model = createFilterTopology (type);
        EXPECT_EQ (model->getKnobInfo (2, FilterModes::lowPass).name, "Center");
        EXPECT_EQ (model->getKnobInfo (2, FilterModes::lowPass).minValue, 25.0f);
        EXPECT_EQ (model->getKnobInfo (2, FilterModes::peak).help,
                   "Mirror Center\nShifts the spectral mirror point for the shelving filter.");
        EXPECT_EQ (model->getKnobInfo (3, FilterModes::lowPass).help,
                   "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper attenuation.");
    }
}
