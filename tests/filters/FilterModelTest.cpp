/*
 * Checks single filter models against worked-out numbers, without the engine's audio path. Most
 * tests get a model from makeDrivenModel, which builds it by type id, prepares it, sets the mode,
 * forces an update and passes one set of parameters. They then compare three views of the same
 * model: the graph from getMagnitudeForFrequency, the sound from processSample, and the stage
 * fields reached by a cast to LinearSVF. Processing leaves state in a model, so tests that need a
 * clean start build a new one. Other tests cover the knob descriptions and the shared math
 * helpers.
 */
#include "FilterTestHelpers.h"
#include "support/ProcessorTestHelpers.h"

#include "filters/CleanSVF.h"
#include "filters/FilterMath.h"
#include "filters/LinearSVF.h"

#include <gtest/gtest.h>

namespace ql::test
{
// The signal is overwritten in place by the model's output, and only the part from numSamples / 2
// on is measured, so the start-up transient has time to die away. Dividing by the input amplitude
// turns the level into a gain. The model is not reset here, so state from an earlier run enters
// the unmeasured first half.
double measuredModelGainDb (FilterTopology& model, double frequency, int numSamples, float amplitude)
{
    auto signal = sineSignal (frequency, numSamples, amplitude);
    for (auto& s : signal)
        s = model.processSample (s);
    const auto tone = measureTone (signal.data(), numSamples, frequency, filterTestRate, numSamples / 2);
    return toDb (tone.magnitude / amplitude);
}
} // namespace ql::test

using namespace ql::test;

TEST (FilterFactory, UnknownIdsBuildCleanSvfAndThirteenBuildsLinearSvf)
{
    // The temporary unique_ptr lives until the end of the full expression, so the raw pointer is
    // still valid while it is cast and compared.
    for (int id : { 0, 19, -1, 1000, -5, 99 })
        EXPECT_NE (dynamic_cast<CleanSVF*> (createFilterTopology (id).get()), nullptr) << id;
    EXPECT_NE (dynamic_cast<LinearSVF*> (createFilterTopology (13).get()), nullptr);

    for (int id = -1; id <= numFilterTypes; ++id)
    {
        auto model = createFilterTopology (id);
        // An ASSERT is needed here because the lines below dereference the model; an EXPECT would
        // carry on with a null pointer.
        ASSERT_NE (model, nullptr);
        EXPECT_EQ (model->filterMode, 1);
        EXPECT_EQ (model->channelPosition, 0.0f);
        // For types 14 and 18 nothing is asserted about morphing; every other id in the loop,
        // including -1 and numFilterTypes, must report false.
        if (id != 14 && id != 18)
        {
            EXPECT_FALSE (model->isMorphing()) << id;
        }
    }
}

TEST (FilterFactory, LinearSvfStoresUnknownModeAndFiltersAsLowPass)
{
    auto lowPass = makeDrivenModel (13, 1, 1000.0f, 0.707f, 0.0f, 12.0f);
    auto unknown = makeDrivenModel (13, 99, 1000.0f, 0.707f, 0.0f, 12.0f);
    EXPECT_EQ (unknown->filterMode, 99);
    // A step of 0.3 radians per sample is about 2.1 kHz at 44.1 kHz, above the 1 kHz cutoff, so
    // the filter clearly changes the signal. Equality is exact: the unknown mode must do the same
    // arithmetic as low-pass.
    for (int i = 0; i < 512; ++i)
    {
        const float x = std::sin ((float) i * 0.3f);
        ASSERT_EQ (lowPass->processSample (x), unknown->processSample (x)) << i;
    }
    // The graph has no low-pass fallback: for the unknown mode it stays flat at 1 (0 dB), although
    // the sound is filtered.
    for (float f : { 20.0f, 1000.0f, 15000.0f })
        EXPECT_EQ (unknown->getMagnitudeForFrequency (f, 44100.0f), 1.0f);
}

TEST (FilterKnobs, KnobSetFollowsTheAskedMode)
{
    // The engine is neither prepared nor switched to type 13: the answer follows from the knob,
    // type and mode passed in.
    CreativeFilter engine;
    for (int mode : { 5, 6, 7, 11 })
        EXPECT_EQ (engine.getKnobInfoForType (1, 13, mode).name, "Boost") << mode;
    // Modes outside the known range, such as -3 and 99, get the resonance knob like the ordinary
    // modes.
    for (int mode : { 0, 1, 8, 9, 10, -3, 99 })
        EXPECT_EQ (engine.getKnobInfoForType (1, 13, mode).name, "Res") << mode;

    const auto spread = engine.getKnobInfoForType (2, 13, 1);
    EXPECT_EQ (spread.name, "Spread");
    EXPECT_EQ (spread.minValue, 0.0f);
    EXPECT_EQ (spread.maxValue, 100.0f);
    EXPECT_EQ (spread.defaultValue, 0.0f);
    // This lies outside the 0 to 100 range and is the same value that a default FilterKnobInfo
    // carries.
    EXPECT_EQ (spread.centreValue, -1.0f);
    EXPECT_EQ (spread.unit, "%");
    EXPECT_EQ (spread.help, "Spread\nStereo filter spread. Higher values create a wider stereo image by offsetting "
                            "the cutoff between left and right channels.");

    const auto boost = engine.getKnobInfoForType (1, 13, 7);
    EXPECT_EQ (boost.minValue, -24.0f);
    EXPECT_EQ (boost.maxValue, 24.0f);
    EXPECT_EQ (boost.defaultValue, 0.0f);
    EXPECT_EQ (boost.centreValue, 0.0f);
    EXPECT_EQ (boost.unit, "dB");
    EXPECT_EQ (boost.help, "Boost/Cut\nShelving boost or cut at the cutoff frequency.");

    EXPECT_TRUE (engine.getKnobInfoForType (3, 13, 1).help.endsWith ("Higher values provide sharper attenuation."));
    // The range of the spread knob is described for the low-pass above; a gain mode such as 7
    // swaps in its own help text.
    EXPECT_EQ (engine.getKnobInfoForType (2, 13, 7).help, "Spread\nStereo filter spread for the shelving filter.");
}

TEST (FilterKnobs, BaseSetsAndEmptyRecord)
{
    // A minimal subclass that leaves getKnobInfo and setFilterMode to the base class. Its
    // setParameters does nothing, so the counter shows only the updates that the base class itself
    // asks for.
    struct BaseOnly : FilterTopology
    {
        void prepare (const juce::dsp::ProcessSpec&) override {}
        void reset() override {}
        float processSample (float x) override { return x; }
        void setParameters (float, float, float, float) override {}
        void updateCoefficients() override { ++updates; }
        float getMagnitudeForFrequency (float, float) override { return 1.0f; }
        int updates = 0;
    } model;

    const auto res = model.getKnobInfo (1, 1);
    EXPECT_EQ (res.name, "Res");
    EXPECT_EQ (res.minValue, 0.01f);
    EXPECT_EQ (res.maxValue, 10.0f);
    EXPECT_EQ (res.defaultValue, 0.707f);
    EXPECT_EQ (res.centreValue, 2.0f);
    EXPECT_TRUE (res.unit.isEmpty());
    EXPECT_EQ (model.getKnobInfo (1, 11).name, "Boost");
    // The base class calls knob 2 Drive, while type 13 answers Spread for the same knob, so models
    // can replace single knobs.
    EXPECT_EQ (model.getKnobInfo (2, 1).help, "Drive\nAdds saturation and harmonic distortion to the filter output. "
                                              "Higher values increase warmth and grit.");

    model.setFilterMode (99);
    EXPECT_EQ (model.filterMode, 99);
    // setFilterMode keeps the number as given and calls updateCoefficients exactly once, even for
    // an unknown mode.
    EXPECT_EQ (model.updates, 1);

    const FilterKnobInfo empty;
    EXPECT_TRUE (empty.name.isEmpty());
    EXPECT_EQ (empty.minValue, 0.0f);
    EXPECT_EQ (empty.maxValue, 1.0f);
    EXPECT_EQ (empty.centreValue, -1.0f);
}

TEST (FilterMath, ButterworthTableAndTangent)
{
    // Row n holds the stage Qs of a Butterworth cascade with n second-order stages: Q = 1 / (2 cos
    // (pi (2k + 1) / (4n))) for column k. For n = 2 that is 1 / (2 cos (pi / 8)) = 0.5412 and 1 /
    // (2 cos (3 pi / 8)) = 1.3066.
    ButterworthTable table;
    fillButterworthTable (table);
    EXPECT_NEAR (table[1][0], 0.70711f, 1e-5f);
    EXPECT_NEAR (table[2][0], 0.54120f, 1e-5f);
    EXPECT_NEAR (table[2][1], 1.30656f, 1e-5f);
    EXPECT_NEAR (table[8][0], 0.50242f, 1e-5f);
    EXPECT_NEAR (table[8][7], 5.10115f, 1e-4f);
    // Row 0 and the columns from n on have no stage and must read as zero.
    EXPECT_EQ (table[0][0], 0.0f);
    EXPECT_EQ (table[3][3], 0.0f);

    for (float h : { 0.01f, 0.1f, 0.19f })
        EXPECT_NEAR (tanApprox (h) / std::tan (juce::MathConstants<float>::pi * h), 1.0f, 2e-4f) << h;
    // Close to half the sample rate the approximation runs about 1 % high. Cutoffs near the upper
    // limit inherit this, so expected values there use tanApprox rather than std::tan.
    EXPECT_NEAR (tanApprox (0.49f) / std::tan (juce::MathConstants<float>::pi * 0.49f), 1.01f, 0.002f);
}

TEST (LinearSvf, FreshModelPassesInputAndSlopeGivesFractionalOrder)
{
    // Never prepared and never given parameters, the model must return its input bit for bit.
    LinearSVF fresh;
    for (float x : { 0.5f, -0.25f, 1.0f })
        EXPECT_EQ (fresh.processSample (x), x);

    auto slope12 = makeDrivenModel (13, 1, 1000.0f, 0.707f, 0.0f, 12.0f);
    auto& m12 = dynamic_cast<LinearSVF&> (*slope12);
    EXPECT_EQ (m12.activeStages, 1);
    // The order is slope x 0.0833333, not an exact division by 12, so one 12 dB stage is weighted
    // 0.9999996 instead of 1.
    EXPECT_FLOAT_EQ (m12.stageWeight[0], 12.0f * 0.0833333f);

    auto slope18 = makeDrivenModel (13, 1, 1000.0f, 0.707f, 0.0f, 18.0f);
    auto& m18 = dynamic_cast<LinearSVF&> (*slope18);
    EXPECT_EQ (m18.activeStages, 2);
    EXPECT_FLOAT_EQ (m18.stageWeight[0], 1.0f);
    // 18 dB gives order 1.4999994: one whole stage, then a second one mixed in with the remaining
    // 0.4999994.
    EXPECT_NEAR (m18.stageWeight[1], 0.4999994f, 1e-6f);
    // At a half order the Q lies midway between table rows 1 and 2: (0.70711 + 0.54120) / 2 =
    // 0.62416. Stage 1 has no partner in row 1, so it takes the row 2 value unblended.
    EXPECT_NEAR (m18.stageQ[0], 0.5f * (0.70711f + 0.54120f), 1e-4f);
    EXPECT_NEAR (m18.stageQ[1], 1.30656f, 1e-4f);

    auto slope1 = makeDrivenModel (13, 1, 1000.0f, 0.707f, 0.0f, 1.0f);
    auto& m1 = dynamic_cast<LinearSVF&> (*slope1);
    // Even an order far below 1 keeps one stage running, with a weight of only 0.0833333.
    EXPECT_EQ (m1.activeStages, 1);
    EXPECT_NEAR (m1.stageWeight[0], 0.0833333f, 1e-6f);
}

// Response of the linear state-variable models against the math: both the graph and a processed -20 dBFS sine.
struct ResponseCase
{
    const char* label;
    int mode;
    // Resonance for the low-pass and high-pass rows, boost in dB for the peak and shelf rows.
    float knob1;
    float slope;
    double frequency;
    double expectedDb;
    // Set where the sound is not compared: at -86.61 dB of gain the -20 dBFS sine would come out
    // near -107 dBFS.
    bool graphOnly;
};

TEST (LinearSvf, ResponseMatchesTheMath)
{
    const ResponseCase cases[] = {
        { "LP 12", 1, 0.707f, 12, 100, 0.03, false },     { "LP 12", 1, 0.707f, 12, 500, 0.54, false },
        { "LP 12", 1, 0.707f, 12, 1000, -1.09, false },   { "LP 12", 1, 0.707f, 12, 2000, -11.60, false },
        { "LP 12", 1, 0.707f, 12, 4000, -24.36, false },  { "LP 12", 1, 0.707f, 12, 10000, -43.29, false },
        { "LP 24", 1, 0.707f, 24, 100, 0.03, false },     { "LP 24", 1, 0.707f, 24, 500, 0.72, false },
        { "LP 24", 1, 0.707f, 24, 1000, -1.09, false },   { "LP 24", 1, 0.707f, 24, 2000, -23.55, false },
        { "LP 24", 1, 0.707f, 24, 4000, -48.87, false },  { "LP 24", 1, 0.707f, 24, 10000, -86.61, true },
        { "HP 12", 2, 0.707f, 12, 100, -40.00, false },   { "HP 12", 2, 0.707f, 12, 500, -11.53, false },
        { "HP 12", 2, 0.707f, 12, 1000, -1.09, false },   { "HP 12", 2, 0.707f, 12, 2000, 0.53, false },
        { "HP 12", 2, 0.707f, 12, 4000, 0.17, false },    { "HP 12", 2, 0.707f, 12, 10000, 0.02, false },
        { "Peak +12", 7, 12.0f, 12, 250, 1.79, false },   { "Peak +12", 7, 12.0f, 12, 500, 5.68, false },
        { "Peak +12", 7, 12.0f, 12, 1000, 12.00, false }, { "Peak +12", 7, 12.0f, 12, 2000, 5.65, false },
        { "Peak +12", 7, 12.0f, 12, 4000, 1.72, false },  { "LS +6", 5, 6.0f, 96, 20, 6.00, false },
        { "LS +6", 5, 6.0f, 96, 100, 5.98, false },       { "LS +6", 5, 6.0f, 96, 1000, 1.75, false },
        { "LS +6", 5, 6.0f, 96, 10000, -0.06, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.label) + " at " + juce::String (c.frequency) + " Hz");
        // A new model for every row keeps the ringing of one frequency out of the next
        // measurement.
        auto model = makeDrivenModel (13, c.mode, 1000.0f, c.knob1, 0.0f, c.slope);
        EXPECT_NEAR (toDb (model->getMagnitudeForFrequency ((float) c.frequency, 44100.0f)), c.expectedDb, 0.05);
        if (! c.graphOnly)
        {
            EXPECT_NEAR (measuredModelGainDb (*model, c.frequency), c.expectedDb, 0.05);
        }
    }
}

TEST (LinearSvf, ShelfAndPeakCoefficients)
{
    auto ls = makeDrivenModel (13, 5, 1000.0f, 6.0f, 0.0f, 96.0f);
    // With the low-pass mapping a slope of 96 would give an order near 8. The shelf gets just over
    // 1, so it maps the slope differently.
    EXPECT_NEAR (dynamic_cast<LinearSVF&> (*ls).order, 1.0000028f, 2e-6f);

    auto peak = makeDrivenModel (13, 7, 1000.0f, 12.0f, 0.0f, 12.0f);
    // coefR is 1 / (2Q), so 0.5 / coefR gives Q back. The peak's Q is 0.707 x 10^(dB / 40): +12 dB
    // gives 0.707 x 1.995 = 1.4106, and -12 dB gives 0.707 x 0.501 = 0.3544.
    EXPECT_NEAR (0.5f / dynamic_cast<LinearSVF&> (*peak).coefR[0], 1.4106f, 1e-3f);
    auto cut = makeDrivenModel (13, 7, 1000.0f, -12.0f, 0.0f, 12.0f);
    EXPECT_NEAR (0.5f / dynamic_cast<LinearSVF&> (*cut).coefR[0], 0.3544f, 1e-3f);

    // Mode 11 with one stage is a plain gain of 10^(6/20) from the first sample at any frequency.
    for (double frequency : { 50.0, 1000.0, 9000.0 })
    {
        auto gain = makeDrivenModel (13, 11, 1000.0f, 6.0f, 0.0f, 96.0f);
        const auto input = sineSignal (frequency, 512, 0.5f);
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_NEAR (gain->processSample (input[i]), 1.99526f * input[i], 1e-5f) << frequency << " Hz, " << i;
    }
}

TEST (LinearSvf, SpreadMovesEachChannelAndCutoffIsLimited)
{
    // Full spread shifts each channel by half an octave in opposite directions: position 0 goes to
    // 1000 / sqrt(2) = 707.1 Hz and position 1 to 1000 x sqrt(2) = 1414.2 Hz. The cutoff level of
    // -1.09 dB must turn up at those frequencies.
    auto left = makeDrivenModel (13, 1, 1000.0f, 0.707f, 100.0f, 12.0f, 0.0f);
    auto right = makeDrivenModel (13, 1, 1000.0f, 0.707f, 100.0f, 12.0f, 1.0f);
    EXPECT_NEAR (measuredModelGainDb (*left, 707.1), -1.09, 0.05);
    EXPECT_NEAR (measuredModelGainDb (*right, 1414.2), -1.09, 0.05);

    // LinearSVF's graph ignores the spread; CleanSVF's shows the left (position 0) cutoff.
    EXPECT_NEAR (toDb (left->getMagnitudeForFrequency (1000.0f, 44100.0f)), -1.09, 0.05);
    auto cleanLeft = makeDrivenModel (0, 1, 1000.0f, 0.707f, 100.0f, 12.0f, 0.0f);
    EXPECT_NEAR (toDb (cleanLeft->getMagnitudeForFrequency (707.1f, 44100.0f)), -1.09, 0.05);

    auto low = makeDrivenModel (13, 1, 5.0f, 0.707f, 0.0f, 12.0f);
    // A cutoff of 5 Hz is held at 20 Hz.
    EXPECT_FLOAT_EQ (dynamic_cast<LinearSVF&> (*low).coefG[0], tanApprox (20.0f / 44100.0f));
    auto high = makeDrivenModel (13, 1, 22000.0f, 0.707f, 0.0f, 12.0f);
    auto& limited = dynamic_cast<LinearSVF&> (*high);
    // The upper limit is 0.49 x 44100 = 21609 Hz, which keeps the tangent away from its pole at
    // half the rate.
    EXPECT_FLOAT_EQ (limited.maxCutoff, 21609.0f);
    // This uses the model's own reciprocal of the rate, so rounding agrees. The next check divides
    // instead and needs a wider tolerance, because the tangent is steep here.
    EXPECT_FLOAT_EQ (limited.coefG[0], tanApprox (limited.maxCutoff * limited.inverseSampleRate));
    EXPECT_NEAR (limited.coefG[0], tanApprox (21609.0f / 44100.0f), 1e-3f);
}

TEST (LinearSvf, GraphReadsUnnormalisedBandPassAndUnityWithoutRate)
{
    auto bp = makeDrivenModel (13, 3, 1000.0f, 0.707f, 0.0f, 12.0f);
    const float q = 0.5f / dynamic_cast<LinearSVF&> (*bp).coefR[0];
    // The graph peaks at Q rather than at 1. The factor 0.9999996 equals 12 x 0.0833333, the
    // weight of a single 12 dB stage.
    EXPECT_NEAR (bp->getMagnitudeForFrequency (1000.0f, 44100.0f), q * 0.9999996f, 1e-3f);
    EXPECT_NEAR (measuredModelGainDb (*bp, 1000.0), 0.0, 0.05); // the sound is normalised

    // Without a sample rate the graph falls back to unity instead of dividing by zero.
    EXPECT_EQ (bp->getMagnitudeForFrequency (1000.0f, 0.0f), 1.0f);
    for (int mode : { 8, 9, 10, 11 })
        EXPECT_EQ (makeDrivenModel (13, mode, 1000.0f, 6.0f, 0.0f, 12.0f)->getMagnitudeForFrequency (300.0f, 44100.0f),
                   1.0f);
}

// setParameters looks at the slope only when its call counter is at 0, which happens once in 64
// calls. Code that needs a new slope at once must force an update first.
TEST (LinearSvf, SlopeWaitsForTheCounterOrAForcedUpdate)
{
    auto model = makeDrivenModel (13, 1, 1000.0f, 0.707f, 0.0f, 12.0f); // this call found the counter at 0
    const float before = model->getMagnitudeForFrequency (4000.0f, 44100.0f);

    // Calls 2 .. 64 leave the slope alone; call 65 finds the counter back at 0.
    for (int call = 2; call <= 64; ++call)
    {
        model->setParameters (1000.0f, 0.707f, 0.0f, 48.0f);
        ASSERT_EQ (model->getMagnitudeForFrequency (4000.0f, 44100.0f), before) << call;
    }
    model->setParameters (1000.0f, 0.707f, 0.0f, 48.0f);
    EXPECT_LT (model->getMagnitudeForFrequency (4000.0f, 44100.0f), 0.1f * before);

    // Cutoff acts on every call; a forced update makes the next call recompute the slope.
    auto forced = makeDrivenModel (13, 1, 1000.0f, 0.707f, 0.0f, 12.0f);
    forced->setParameters (2000.0f, 0.707f, 0.0f, 48.0f);
    // The new cutoff has acted although the slope has not: -1.09 dB now sits at 2000 Hz.
    EXPECT_NEAR (toDb (forced->getMagnitudeForFrequency (2000.0f, 44100.0f)), -1.09, 0.05);
    // The forced update only arms the change; the setParameters call after it rebuilds the stages,
    // here 48 dB / 12 = 4.
    forced->forceCoefficientUpdate();
    forced->setParameters (2000.0f, 0.707f, 0.0f, 48.0f);
    EXPECT_EQ (dynamic_cast<LinearSVF&> (*forced).activeStages, 4);
}

TEST (CleanSvf, ModeChangeReachesTheSoundAtTheNextComputation)
{
    auto model = makeDrivenModel (0, 1, 1000.0f, 0.707f, 0.0f, 12.0f);
    // The stored mode changes at once, but the output mix keeps the old one until a forced update
    // is followed by setParameters.
    model->setFilterMode (2);
    EXPECT_EQ (model->filterMode, 2);
    EXPECT_NEAR (measuredModelGainDb (*model, 100.0), 0.03, 0.05); // still the low-pass output mix

    model->forceCoefficientUpdate();
    model->setParameters (1000.0f, 0.707f, 0.0f, 12.0f);
    model->reset();
    EXPECT_NEAR (measuredModelGainDb (*model, 100.0), -40.0, 0.05);
    EXPECT_NEAR (toDb (model->getMagnitudeForFrequency (100.0f, 44100.0f)), -40.0, 0.05);
}

TEST (LinearSvf, ExtremeSlopesStayInsideTheStageTables)
{
    // NaN fails every ordered comparison, so a slope limit can let it through where it stops other
    // values. An index derived from it must still stay within stages 1 to 8.
    for (float slope : { -50.0f, 0.0f, 96.0f, 200.0f, 1.0e9f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity() })
    {
        for (int mode : { 1, 5, 7 })
        {
            auto model = makeDrivenModel (13, mode, 1000.0f, 0.707f, 0.0f, slope);
            auto& svf = dynamic_cast<LinearSVF&> (*model);
            EXPECT_GE (svf.activeStages, 1);
            EXPECT_LE (svf.activeStages, 8);
            // The values are discarded: the calls only make the model run through its stages in
            // both the sound and the graph path.
            juce::ignoreUnused (model->processSample (1.0f), model->getMagnitudeForFrequency (500.0f, 44100.0f));
        }
    }
}
