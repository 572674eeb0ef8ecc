/*
 * Checks the two morphing filter models, QuorranFilter and MorphFilter, against numbers worked out
 * by hand. The models come from the factory, in most tests through makeDrivenModel, and are cast
 * down to their own type so that a test can read the morph position, stage weights and states
 * directly. Later tests play small sines through a model and compare the measured level with the
 * level its graph reports. The last test runs MorphFilter inside CreativeFilter, where a knob move
 * has to pass through the engine's smoothing before the coefficients settle.
 */
#include "FilterTestHelpers.h"
#include "support/ProcessorTestHelpers.h"

#include "filters/FilterSaturation.h"
#include "filters/MorphFilter.h"
#include "filters/MorphMix.h"
#include "filters/QuorranFilter.h"

#include <gtest/gtest.h>

using namespace ql::test;

namespace
{
// Linear amplitude: 20 log10 (0.01) = -40 dB. A low level keeps the saturation close to linear, so
// a measured gain can be held against the graph.
constexpr float minus40Db = 0.01f;

// Casting to a reference throws std::bad_cast if the factory built another type, so the test fails
// instead of reading a wrong object. The result is valid only while the unique_ptr holds the
// model.
QuorranFilter& asQuorran (std::unique_ptr<FilterTopology>& model)
{
    return dynamic_cast<QuorranFilter&> (*model);
}

MorphFilter& asMorph (std::unique_ptr<FilterTopology>& model)
{
    return dynamic_cast<MorphFilter&> (*model);
}

// The tests fill this by position, so the field order is part of every expected row: { 0, 1, 0, 1,
// 0, 0, 0 } means low 1 and high 1.
struct Mix
{
    double input, low, band, high, lowShelf, peak, highShelf;
};

// A failure is reported at a line in here, not at the calling row, so the label in what is needed
// to tell which row failed.
void expectMix (const FilterTopology& model, const Mix& mix, const char* what)
{
    EXPECT_NEAR (model.inputMix, mix.input, 1e-4) << what;
    EXPECT_NEAR (model.lowpassMix, mix.low, 1e-4) << what;
    EXPECT_NEAR (model.bandpassMix, mix.band, 1e-4) << what;
    EXPECT_NEAR (model.highpassMix, mix.high, 1e-4) << what;
    EXPECT_NEAR (model.lowShelfMix, mix.lowShelf, 1e-4) << what;
    EXPECT_NEAR (model.peakMix, mix.peak, 1e-4) << what;
    EXPECT_NEAR (model.highShelfMix, mix.highShelf, 1e-4) << what;
}
} // namespace

TEST (MorphingFilters, FactoryBuildsThemAndTheyMorph)
{
    // The temporary unique_ptr lives until the end of the full expression, so the raw pointer from
    // the cast is still valid when it is compared.
    EXPECT_NE (dynamic_cast<QuorranFilter*> (createFilterTopology (FilterTypeIds::quorran).get()), nullptr);
    EXPECT_NE (dynamic_cast<MorphFilter*> (createFilterTopology (FilterTypeIds::morph).get()), nullptr);
    EXPECT_TRUE (createFilterTopology (FilterTypeIds::quorran)->isMorphing());
    EXPECT_TRUE (createFilterTopology (FilterTypeIds::morph)->isMorphing());

    auto quorran = createFilterTopology (FilterTypeIds::quorran);
    EXPECT_EQ (quorran->getKnobInfo (2, FilterModes::lowBandHigh).name, "Drive"); // the base sets
    auto morph = createFilterTopology (FilterTypeIds::morph);
    EXPECT_EQ (morph->getKnobInfo (2, FilterModes::lowBandHigh).name, "Morph");
    EXPECT_EQ (morph->getKnobInfo (2, FilterModes::shelfPeakShelf).help,
               "Morph\nBlends between shelving modes. Low values lean toward LS, middle toward Peak, high values "
               "toward HS.");
    EXPECT_EQ (morph->getKnobInfo (3, FilterModes::shelfPeakShelf).help,
               "Slope\nControls the steepness of the shelving filter roll-off.");
}

// The morph rises with the cutoff and is held at both ends: 5, 20 and 100 Hz give 0, while 5000 Hz
// and above give 1.
TEST (MorphingFilters, QuorranMorphFollowsTheCutoffOnTheMelAxis)
{
    struct Case
    {
        float cutoff, morph;
    };
    for (const auto& c : { Case { 20.0f, 0.0f }, Case { 100.0f, 0.0f }, Case { 800.0f, 0.4999f },
                           Case { 1000.0f, 0.5742f }, Case { 2000.0f, 0.8074f }, Case { 5000.0f, 1.0f },
                           Case { 20000.0f, 1.0f }, Case { 5.0f, 0.0f }, Case { 30000.0f, 1.0f } })
    {
        EXPECT_NEAR (QuorranFilter::morphForCutoff (c.cutoff), c.morph, 1e-4f) << c.cutoff;
        // The drive argument stays 0 while the expected morph changes, which shows that this model
        // takes its morph from the cutoff and not from the third knob.
        auto model = makeDrivenModel (FilterTypeIds::quorran, FilterModes::lowBandHigh, c.cutoff, 0.707f, 0.0f, 12.0f);
        EXPECT_NEAR (asQuorran (model).morph, c.morph, 1e-4f) << c.cutoff;
    }
}

TEST (MorphingFilters, MorphWeightsOfTheThreeMorphingModes)
{
    // Morph knob in percent; the weights of both models follow the same table.
    auto at = [] (int mode, float morphPercent)
    {
        // In mode 11 the resonance argument is the shelf boost in dB, so 0 means no boost there;
        // the other modes get an ordinary Q.
        auto model = makeDrivenModel (FilterTypeIds::morph, mode, 1000.0f, mode == 11 ? 0.0f : 0.707f, morphPercent,
                                      12.0f);
        return model;
    };
    // Low and high both keep full weight at the middle, unlike the band-pass morph below, where
    // each has dropped to 0.5.
    expectMix (*at (FilterModes::lowNotchHigh, 50.0f), { 0, 1, 0, 1, 0, 0, 0 }, "mode 10 at 0.5: notch");
    expectMix (*at (FilterModes::lowNotchHigh, 0.0f), { 0, 0, 0, 1, 0, 0, 0 }, "mode 10 at 0: high-pass");
    // The direction is the reverse of mode 9: here 100 % is the low-pass, there it is the
    // high-pass.
    expectMix (*at (FilterModes::lowNotchHigh, 100.0f), { 0, 1, 0, 0, 0, 0, 0 }, "mode 10 at 1: low-pass");
    // A quarter of the way lies midway between low shelf and peak, so each gets 0.5. The input
    // stays at 1 because the shelves and the peak are added to the dry signal.
    expectMix (*at (FilterModes::shelfPeakShelf, 25.0f), { 1, 0, 0, 0, 0.5, 0.5, 0 }, "mode 11 at 0.25");
    expectMix (*at (FilterModes::shelfPeakShelf, 75.0f), { 1, 0, 0, 0, 0, 0.5, 0.5 }, "mode 11 at 0.75");
    expectMix (*at (FilterModes::lowBandHigh, 0.0f), { 0, 1, 0, 0, 0, 0, 0 }, "mode 9 at 0: low-pass");
    // The low-pass weight is cos^2 (pi / 4) = 0.5 at the middle, and the high-pass weight mirrors
    // it.
    expectMix (*at (FilterModes::lowBandHigh, 50.0f), { 0, 0.5, 1, 0.5, 0, 0, 0 }, "mode 9 at 0.5: band-pass");
    expectMix (*at (FilterModes::lowBandHigh, 100.0f), { 0, 0, 0, 1, 0, 0, 0 }, "mode 9 at 1: high-pass");
    // The 30 % morph must leave no trace in this row or the next, as neither mode morphs.
    expectMix (*at (FilterModes::peak, 30.0f), { 1, 0, 0, 0, 0, 1, 0 }, "mode 7: the peak");
    expectMix (*at (8, 30.0f), { 0, 1, 0, 0, 0, 0, 0 }, "mode 8 mixes as low-pass");

    // The series cosine: cos^2 (pi m / 2) within the series' own error.
    for (float m : { 0.1f, 0.3f, 0.7f, 0.9f })
        EXPECT_NEAR (morphLowPassWeight (m), std::pow (std::cos (juce::MathConstants<float>::halfPi * m), 2.0f), 1e-3f)
            << m;
}

TEST (MorphingFilters, FractionalSlopeCrossFadesTheNextStage)
{
    auto model = makeDrivenModel (FilterTypeIds::quorran, FilterModes::lowBandHigh, 1000.0f, 0.707f, 0.0f, 30.0f);
    auto& q = asQuorran (model);
    // 30 dB / 12 dB per stage = 2.5, so two stages run in full and a third runs at weight 0.5.
    EXPECT_EQ (q.activeStages, 3);
    // The Q values are blended by the same half between the Butterworth rows for two and three
    // stages: (0.5412 + 0.5176) / 2 = 0.5294 and (1.3066 + 0.7071) / 2 = 1.0068. The third stage
    // has no partner in the two-stage row and takes 1.9319 unblended.
    EXPECT_NEAR (q.stageQ[0], 0.5294f, 1e-4f);
    EXPECT_NEAR (q.stageQ[1], 1.0068f, 1e-4f);
    EXPECT_NEAR (q.stageQ[2], 1.9319f, 1e-4f);
    EXPECT_FLOAT_EQ (q.stageWeight[0], 1.0f);
    EXPECT_FLOAT_EQ (q.stageWeight[1], 1.0f);
    EXPECT_FLOAT_EQ (q.stageWeight[2], 0.5f);
    EXPECT_EQ (q.stageWeight[3], 0.0f);

    // Below 12 dB one stage fades in by slope / 12 (Quorran) or slope x 0.0833333 (Morph).
    auto low = makeDrivenModel (FilterTypeIds::quorran, FilterModes::lowBandHigh, 1000.0f, 0.707f, 0.0f, 6.0f);
    EXPECT_EQ (asQuorran (low).activeStages, 1);
    EXPECT_FLOAT_EQ (asQuorran (low).stageWeight[0], 0.5f);
    auto lowMorph = makeDrivenModel (FilterTypeIds::morph, FilterModes::lowBandHigh, 1000.0f, 0.707f, 0.0f, 6.0f);
    // The expected value repeats the rounded constant on purpose: 6 x 0.0833333 = 0.4999998, which
    // is more than the four units in the last place that EXPECT_FLOAT_EQ allows away from 0.5.
    EXPECT_FLOAT_EQ (asMorph (lowMorph).stageWeight[0], 6.0f * 0.0833333f);

    // 96 dB: eight stages with the Q values of the eighth row.
    auto steep = makeDrivenModel (FilterTypeIds::quorran, FilterModes::lowBandHigh, 1000.0f, 0.707f, 0.0f, 96.0f);
    EXPECT_EQ (asQuorran (steep).activeStages, 8);
    // With whole stages nothing is blended, so these are the plain 16th-order Butterworth values:
    // 1 / (2 cos (pi / 32)) = 0.5024 for the first stage and 1 / (2 cos (15 pi / 32)) = 5.1011 for
    // the last.
    EXPECT_NEAR (asQuorran (steep).stageQ[0], 0.5024f, 1e-4f);
    EXPECT_NEAR (asQuorran (steep).stageQ[7], 5.1011f, 1e-3f);
}

TEST (MorphingFilters, ShelfBoostIsSharedByTheStages)
{
    for (int type : { FilterTypeIds::quorran, FilterTypeIds::morph })
    {
        auto model = makeDrivenModel (type, FilterModes::shelfPeakShelf, 1000.0f, 12.0f, 0.0f, 24.0f);
        // The models keep the gain in different places: QuorranFilter in the stageGain of the
        // base, MorphFilter in its own coefGain.
        const float* gains = type == FilterTypeIds::quorran ? model->stageGain : asMorph (model).coefGain;
        // 24 dB of slope makes two stages, so 12 dB of boost becomes 6 dB each: 10^(6 / 20) =
        // 1.995. In series they multiply back to 12 dB.
        EXPECT_NEAR (gains[0], 1.995f, 1e-3f) << type;
        EXPECT_NEAR (gains[1], 1.995f, 1e-3f) << type;
    }
    // In a shelf mode every stage's damping comes from the shape: 0.707 - 0.04 x 10 x shape, at least 0.3.
    auto shelf = makeDrivenModel (FilterTypeIds::quorran, FilterModes::shelfPeakShelf, 1000.0f, 6.0f, 0.5f, 24.0f);
    // Shape 0.5 gives 0.707 - 0.4 x 0.5 = 0.507, well above the floor of 0.3.
    EXPECT_NEAR (shelf->stageR[0], 0.507f, 1e-5f);
    EXPECT_NEAR (shelf->stageR[1], 0.507f, 1e-5f);
}

TEST (MorphingFilters, QuorranClearsItselfOnANonFiniteResult)
{
    auto model = makeDrivenModel (FilterTypeIds::quorran, FilterModes::lowBandHigh, 1000.0f, 5.0f, 0.0f, 48.0f);
    // Fills the states with signal first; otherwise zeros found afterwards would prove nothing.
    for (float s : sineSignal (300.0, 2000, 0.5f))
        model->processSample (s);
    EXPECT_EQ (model->processSample (std::numeric_limits<float>::infinity()), 0.0f);
    // Runs over maxStages and not just the four stages that 48 dB uses, so the clearing has to
    // cover the idle ones too.
    for (int i = 0; i < FilterTopology::maxStages; ++i)
    {
        EXPECT_EQ (asQuorran (model).bandState[i], 0.0);
        EXPECT_EQ (asQuorran (model).lowState[i], 0.0);
    }
    // Silence in must give exact silence out, which fails if a NaN or a remainder survived in a
    // state.
    EXPECT_EQ (model->processSample (0.0f), 0.0f);
}

TEST (MorphingFilters, QuorranSaturatorNormalisesFullScale)
{
    // Drive 100 %: u = sat (4 x) / sat (4), so full scale stays 1 while small signals rise by 4 / sat (4).
    const double smallGain = 4.0 / sat (4.0f);
    struct Case
    {
        float input;
        double expected;
    };
    for (const auto& c : { Case { 1.0f, 1.0 }, Case { 0.001f, 0.001 * smallGain }, Case { -1.0f, -1.0 } })
    {
        // A held input makes the low-pass settle at its unity gain for DC, so the final output is
        // the saturator's value alone.
        auto model = makeDrivenModel (FilterTypeIds::quorran, FilterModes::lowPass, 5000.0f, 0.707f, 100.0f, 12.0f);
        float out = 0.0f;
        // 4410 samples are 0.1 s, or 500 periods of the 5 kHz cutoff, long enough to settle. Only
        // the last output is kept.
        for (int i = 0; i < 4410; ++i)
            out = model->processSample (c.input);
        // The tolerance is relative, 0.1 % of the expected value, so the 0.001 case is checked as
        // strictly as full scale.
        EXPECT_NEAR (out, c.expected, 1e-3 * std::abs (c.expected)) << c.input;
    }
}

TEST (MorphingFilters, SoundFollowsTheGraph)
{
    // MorphFilter "LP-BP-HP" at morph 0 is the resonant low-pass: +0.36, +1.70 and -24.19 dB.
    struct Point
    {
        double frequency, expectedDb;
    };
    for (const auto& p : { Point { 250.0, 0.36 }, Point { 1000.0, 1.70 }, Point { 4000.0, -24.19 } })
    {
        // A new model for each point keeps the state left by one sine out of the next measurement.
        // At the cutoff the gain equals the Q, and 20 log10 (1.216) = 1.70 dB.
        auto model = makeDrivenModel (FilterTypeIds::morph, FilterModes::lowBandHigh, 1000.0f, 0.707f, 0.0f, 12.0f);
        EXPECT_NEAR (toDb (model->getMagnitudeForFrequency ((float) p.frequency, (float) filterTestRate)),
                     p.expectedDb, 0.05)
            << p.frequency;
        EXPECT_NEAR (smallSignalDb (*model, p.frequency, minus40Db), p.expectedDb, 0.05) << p.frequency;
    }

    // QuorranFilter draws and plays the same un-normalised band-pass part, so with whole stages its sound meets
    // its graph wherever the cutoff puts the morph. ("LS-Peak-HS" adds its parts as magnitudes in the graph: the
    // two agree where one part is alone, at the ends of the morph. A partial stage is drawn as M^weight.)
    struct Setting
    {
        // The initializer_list does not own its values, so a Setting should not be kept beyond the
        // loop it is written in.
        int mode;
        std::initializer_list<float> cutoffs;
    };
    // The shelf row uses only 100 and 5000 Hz, where the morph is 0 and 1 and a single part
    // sounds. Adding a cutoff in between would compare a sum of magnitudes with a complex sum.
    for (const auto& setting : { Setting { FilterModes::lowBandHigh, { 300.0f, 1000.0f, 2000.0f } },
                                 Setting { FilterModes::lowNotchHigh, { 300.0f, 1000.0f, 2000.0f } },
                                 Setting { FilterModes::shelfPeakShelf, { 100.0f, 5000.0f } } })
        for (float cutoff : setting.cutoffs)
            for (float slope : { 12.0f, 24.0f })
            {
                const bool shelf = setting.mode == FilterModes::shelfPeakShelf;
                // The same two arguments change meaning with the mode: 6 dB of boost and shape 0.5
                // for the shelves, Q 2 and no drive for the others.
                auto model = makeDrivenModel (FilterTypeIds::quorran, setting.mode, cutoff, shelf ? 6.0f : 2.0f,
                                              shelf ? 0.5f : 0.0f, slope);
                for (double f : { 150.0, 1000.0, 5000.0 })
                    EXPECT_NEAR (smallSignalDb (*model, f, minus40Db),
                                 toDb (model->getMagnitudeForFrequency ((float) f, (float) filterTestRate)), 0.05)
                        << setting.mode << " " << cutoff << " " << slope << " at " << f;
            }
}

// The mix weights change with every call made here, but the per-stage weights wait for a
// coefficient computation, so the two can differ for a while.
TEST (MorphingFilters, MorphStageWeightsFollowTheCoefficientComputation)
{
    auto model = makeDrivenModel (FilterTypeIds::morph, FilterModes::lowBandHigh, 1000.0f, 0.707f, 0.0f, 12.0f);
    auto& morph = asMorph (model);
    EXPECT_FLOAT_EQ (morph.coefLow[0], 1.0f);

    morph.setParameters (1000.0f, 0.707f, 100.0f, 12.0f); // counter at 1: the stages keep their weights
    EXPECT_NEAR (morph.highpassMix, 1.0, 1e-5);
    EXPECT_FLOAT_EQ (morph.coefLow[0], 1.0f);

    // Makes the next setParameters call compute the coefficients, although its arguments equal
    // those of the call before.
    morph.forceCoefficientUpdate();
    morph.setParameters (1000.0f, 0.707f, 100.0f, 12.0f);
    EXPECT_NEAR (morph.coefLow[0], 0.0f, 1e-5f);
    EXPECT_NEAR (morph.coefHigh[0], 1.0f, 1e-5f);
}

TEST (MorphingFilters, MorphKnobThroughTheEngineSettlesOnTheHighPass)
{
    CreativeFilter engine;
    engine.setFilterMode (FilterModes::lowBandHigh);
    engine.setCutoff (1000.0f);
    engine.setResonance (0.707f);
    engine.setDrive (0.0f);
    engine.setOrder (12.0f);
    // Puts the smoothed values on their targets, so the only later movement is the one the test
    // starts with the morph knob.
    engine.jumpSmoothedValuesToTargets();
    engine.prepare ({ 44100.0, 512, 2 });
    changeFilterType (engine, FilterTypeIds::morph);

    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    processBuffer (engine, buffer); // the new pair swaps in and fades
    engine.setDrive (100.0f);       // "Morph" 0 -> 100 %
    // Runs at least two blocks even if no smoothing is reported yet, and at most 400, about 4.6 s
    // at 44.1 kHz, so a value that never settles ends in the assertion below and not in an endless
    // loop.
    for (int block = 0; block < 400 && (engine.isSmoothing() || block < 2); ++block)
        processBuffer (engine, buffer);
    processBuffer (engine, buffer); // the block that settles
    ASSERT_FALSE (engine.isSmoothing());

    for (auto* model : { engine.current->left.get(), engine.current->right.get() })
    {
        auto& morph = dynamic_cast<MorphFilter&> (*model);
        EXPECT_FLOAT_EQ (morph.morph, 1.0f);
        // MorphFilter does not compute its stage weights on every parameter call, so this checks
        // that the final knob value reached them and they did not stop one step short.
        EXPECT_NEAR (morph.coefLow[0], 0.0f, 1e-5f);
        EXPECT_NEAR (morph.coefHigh[0], 1.0f, 1e-5f);
    }

    // The sound is now the high-pass: a small 100 Hz sine falls by 40 dB, 10 kHz passes.
    const auto level = [&] (double frequency)
    {
        // A multiple of the 512-sample block, 16 x 512, so the loop below never asks for a
        // sub-block past the end.
        const int length = 8192;
        juce::AudioBuffer<float> tone (2, length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                tone.setSample (c, i, 0.01f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i
                                                                / 44100.0));
        for (int start = 0; start < length; start += 512)
        {
            juce::dsp::AudioBlock<float> block (tone);
            auto sub = block.getSubBlock ((size_t) start, 512);
            engine.process (juce::dsp::ProcessContextReplacing<float> (sub));
        }
        return toDb (measureTone (tone.getReadPointer (0), length, frequency, 44100.0, length / 2).magnitude / 0.01);
    };
    const auto highPass = [] (double f)
    {
        // One stage, Q from E = sqrt 2 x 10^(0.12 x 0.707) and the Butterworth 0.7071: |w^2 / t|.
        const double q = 0.70711 * std::pow (10.0, 0.12 * 0.707 + 0.150515);
        // Uses tanApprox like the filter, so the reference shares its frequency warping. At 1000
        // Hz w is 1 and the formula reduces to q.
        const double w = tanApprox ((float) (f / 44100.0)) / tanApprox (1000.0f / 44100.0f);
        return toDb (w * w / std::hypot (1.0 - w * w, w / q));
    };
    EXPECT_NEAR (level (100.0), highPass (100.0), 0.1);
    EXPECT_NEAR (level (10000.0), highPass (10000.0), 0.1);
    EXPECT_NEAR (level (1000.0), 1.70, 0.1); // the resonant peak, Q 1.216
    // A bound that does not rely on the formula above, in case the formula and the filter are
    // changed together.
    EXPECT_LT (level (100.0), -38.0);
}
