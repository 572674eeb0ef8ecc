/*
 * Tests a four-band equaliser built as a crossover tree: a split at the geometric mean of the two
 * crossover frequencies, then one further split in each half, with a gain on each of the four
 * outputs. A model of that tree supplies the expected level and phase, and fixed tables check the
 * model. Parameters 1 to 4 are the gains and 5 and 6 the frequencies. Further tests read the
 * filter sections and smoothers to check limits, coefficients and glides, and compare the
 * four-lane step with the one-channel steps.
 */
#include <gtest/gtest.h>

#include "EqualiserTestSupport.h"
#include "effects/dynamics/MultiBandEQProcessor.h"
#include "effects/dynamics/SvfSection.h"
#include "framework/MidiParam.h"
#include "support/AllocationCounter.h"
#include "web/API_Adaptor.h"

#include <cmath>
#include <memory>

using namespace eqtest;

namespace
{
// A fourth-order Linkwitz-Riley pair at x: the squared Butterworth sections.
struct Split
{
    Complex lp, hp;
};

Split linkwitzRiley (double f, double x, double fs)
{
    const auto s = bilinearS (f, x, fs);
    const auto d = s * s + std::sqrt (2.0) * s + 1.0;
    const auto lp = 1.0 / d;
    const auto hp = s * s / d;
    // Squaring puts both halves at -6 dB and in phase at x. There s is j, so each square is -1/2
    // and their sum is -1: full level, turned by 180 degrees.
    return { lp * lp, hp * hp };
}

// The crossover tree with linear band gains.
Complex crossover (double f, double lo, double hi, double fs, double gLow, double gMid, double gMidHi, double gHi)
{
    // For 200 and 8000 Hz this first split lies at sqrt (1600000), about 1264.9 Hz. The order of
    // the gains follows the tree: low and mid come from its lower half, mid-high and high from its
    // upper half.
    const auto c = linkwitzRiley (f, std::sqrt (lo * hi), fs);
    const auto l = linkwitzRiley (f, lo, fs);
    const auto h = linkwitzRiley (f, hi, fs);
    return c.lp * (gLow * l.lp + gMid * l.hp) + c.hp * (gMidHi * h.lp + gHi * h.hp);
}

struct CrossoverFixture : ::testing::Test
{
    CrossoverFixture()
    {
        API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
        eq = std::make_unique<MultiBandEQProcessor>();
    }

    MidiParam& param (int index) { return *eq->params[index]; }

    void processHook (juce::AudioBuffer<float>& block)
    {
        juce::MidiBuffer midi;
        eq->processHook (block, midi);
    }

    std::unique_ptr<MultiBandEQProcessor> eq;
};
} // namespace

TEST_F (CrossoverFixture, ParametersAndNames)
{
    EXPECT_EQ (eq->getName(), "MultiBand EQ");
    EXPECT_EQ (eq->effectTypeId, 5);
    EXPECT_FALSE (eq->autoLoadDefaultPreset);
    EXPECT_TRUE (eq->usesBaseMix);

    const char* names[] = { "Mix", "Low", "Mid", "Mid Hi", "Hi", "Freq Lo", "Freq Hi" };
    ASSERT_EQ (eq->params.size(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (param (i).getParamName(), names[i]);

    for (int i = 1; i <= 4; ++i)
    {
        EXPECT_EQ (param (i).getUnits(), "dB");
        EXPECT_EQ (param (i).getPlainValue(), 0.0f);
        // Counted linearly, 0 dB would be 80 / 86 or about 0.93 of the way up this range, so the
        // middle position comes from a skew.
        EXPECT_NEAR (param (i).getValue(), 0.5f, 1.0e-6f); // 0 dB at the centre of the travel
        EXPECT_EQ (param (i).getCurrentRange().start, -80.0f);
        EXPECT_EQ (param (i).getCurrentRange().end, 6.0f);
    }

    // The skew of the mel range leaves the frequencies where they were set.
    EXPECT_FLOAT_EQ (param (5).getPlainValue(), 200.0f);
    EXPECT_FLOAT_EQ (param (6).getPlainValue(), 8000.0f);
    EXPECT_FLOAT_EQ (param (5).getNormalisableRange().skew, 0.3f);
    EXPECT_EQ (param (5).getUnits(), "Hz");
}

TEST_F (CrossoverFixture, FlatGainsGiveTheAllPassSumOfTheTree)
{
    struct Row
    {
        double hz, db, degrees;
    };
    // The sum is not quite flat, because each half of the tree passes through a different second
    // split. At 1264.9 Hz the halves are equal in level but about 49 degrees apart, so they add to
    // cos (24.6 degrees) = 0.909, the table's -0.827 dB.
    const Row rows[] = { { 50, -0.000, -47.7 },      { 200, -0.011, 154.2 },  { 400, -0.091, 33.3 },
                         { 1000, -0.711, -123.7 },   { 1264.9, -0.827, -178.8 }, { 2000, -0.439, 80.9 },
                         { 4000, -0.076, -27.6 },    { 8000, -0.007, -156.6 }, { 16000, -0.000, 63.6 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.hz);
        const auto expected = crossover (row.hz, 200.0, 8000.0, 48000.0, 1, 1, 1, 1);
        EXPECT_NEAR (dbOf (expected), row.db, 0.0015);
        EXPECT_NEAR (angleDifference (degreesOf (expected), row.degrees), 0.0, 0.1);

        const auto measured = measure (*eq, row.hz);
        EXPECT_NEAR (measured.dB, dbOf (expected), 0.05);
        EXPECT_NEAR (angleDifference (measured.degrees, degreesOf (expected)), 0.0, 0.5);
    }
}

TEST_F (CrossoverFixture, EachBandHoldsItsRegion)
{
    struct Case
    {
        int band;
        double hz, tableDb;
    };
    // 503 and 3181 Hz are the geometric middles of the two inner bands, for example sqrt (200 *
    // 1264.9). The last two rows check leakage instead, with a tone that lies in the band next to
    // the open one.
    const Case cases[] = { { 1, 50, -0.03 },   { 2, 503, -0.43 },   { 3, 3181, -0.36 },
                           { 4, 16000, -0.11 }, { 1, 503, -32.45 }, { 2, 50, -47.98 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.band) + " at " + juce::String (c.hz));
        // The closed bands are at -80 dB, which is a gain of 0.0001 and not silence, so the model
        // has to include them. Entry 0 is padding that lets a band's number serve as both array
        // index and parameter index.
        double g[5] = { 0, 1.0e-4, 1.0e-4, 1.0e-4, 1.0e-4 };
        g[c.band] = 1.0;
        for (int i = 1; i <= 4; ++i)
            param (i).setPlainValue (i == c.band ? 0.0f : -80.0f);

        const auto expected = crossover (c.hz, 200.0, 8000.0, 48000.0, g[1], g[2], g[3], g[4]);
        EXPECT_NEAR (dbOf (expected), c.tableDb, 0.006);
        const auto measured = measure (*eq, c.hz);
        EXPECT_NEAR (measured.dB, dbOf (expected), 0.05);
        EXPECT_NEAR (angleDifference (measured.degrees, degreesOf (expected)), 0.0, 0.5);
    }
}

TEST_F (CrossoverFixture, CrossoverFrequenciesAreLimited)
{
    struct Case
    {
        float a, b, lo, hi;
    };
    // The low frequency is held within 20 and 18000 Hz and the high one to 20000 Hz at most. The
    // high one must also stay above the low one: with 1000 Hz below it, requests for 500 and for
    // 1005 Hz both become 1010 Hz.
    const Case cases[] = { { 20000, 20000, 18000, 20000 }, { 5, 8000, 20, 8000 },   { 1000, 500, 1000, 1010 },
                           { 1000, 1005, 1000, 1010 },     { 200, 30000, 200, 20000 } };
    for (const auto& c : cases)
    {
        const auto x = MultiBandEQProcessor::computeCrossovers (c.a, c.b);
        EXPECT_EQ (x.lo, c.lo);
        EXPECT_EQ (x.hi, c.hi);
        EXPECT_FLOAT_EQ (x.centre, std::sqrt (c.lo * c.hi));
    }

    // Processed: "Freq Lo" 20000 acts at 18000 Hz; at 44.1 kHz a high crossover of 20000 Hz sits at 19845 Hz.
    param (5).setPlainValue (20000.0f);
    param (6).setPlainValue (20000.0f);
    eq->prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    // Runs one silent block before the sections are read, so the values checked are those left by
    // actual processing.
    processHook (block);
    EXPECT_FLOAT_EQ (eq->sections[3].g, std::tan (3.14159265358979f * 18000.0f / 44100.0f));
    // Besides the limits of computeCrossovers, a section holds its frequency to 0.45 of the sample
    // rate: 0.45 * 44100 = 19845 Hz. This keeps the tangent's argument below pi / 2, where it
    // would grow without bound.
    EXPECT_FLOAT_EQ (eq->sections[6].g, std::tan (3.14159265358979f * 19845.0f / 44100.0f));
    EXPECT_FLOAT_EQ (eq->sections[0].r, 1.0f / (2.0f * 0.70710677f));
}

TEST_F (CrossoverFixture, SectionCoefficientsFollowTheirFormula)
{
    SvfSection section;
    section.sampleRate = 48000.0;
    struct Case
    {
        float f, q, dB, fUsed, r, gain;
    };
    // Here r is 1 / (2q), so q = 2 gives 0.25. The last row gives 10 and not 50, so a q of 0.01 is
    // raised to 0.05. Its 30000 Hz is cut to 0.45 * 48000 = 21600 Hz, and the 5 Hz of the second
    // row is raised to 20 Hz.
    const Case cases[] = { { 1000, 0.70710677f, 0, 1000, 0.70710677f, 1 }, { 5, 2, 6, 20, 0.25f, 1.9952623f },
                           { 30000, 0.01f, -6, 21600, 10, 0.50118723f } };
    for (const auto& c : cases)
    {
        section.setCoefficients (c.f, c.q, c.dB);
        EXPECT_FLOAT_EQ (section.g, std::tan (3.14159265358979f * c.fUsed / 48000.0f));
        EXPECT_NEAR (section.r, c.r, 1.0e-6f);
        EXPECT_NEAR (section.gain, c.gain, 1.0e-6f);
    }
}

#if defined(__SSE2__)
TEST (SvfSectionLanes, FourLanesGiveTheBitsOfTheirSectionsChannelByChannel)
{
    // Two sections of different tunings in the four lanes (left and right of each), fed inputs that differ in every
    // lane, loud enough to reach the states' far range: every output, and the states handed back, must be the bits
    // the sections' own steps give channel by channel.
    SvfSection scalar[2], packed[2];
    const float tunings[2][2] = { { 180.0f, 0.5f }, { 9000.0f, 4.0f } };
    for (int k = 0; k < 2; ++k)
        for (auto* section : { &scalar[k], &packed[k] })
        {
            section->sampleRate = 44100.0;
            section->setCoefficients (tunings[k][0], tunings[k][1], 0.0f);
        }

    const auto coefficients = SvfSection::coefficientsOf (packed[0], packed[1]);
    __m128 s1, s2;
    // The filter states live in s1 and s2 from here on and step updates them there. The fields of
    // the packed sections stay behind until storeStates writes the registers back after the loop.
    SvfSection::loadStates (packed[0], packed[1], s1, s2);
    for (int i = 0; i < 3000; ++i)
    {
        float x[4];
        // The sines have peaks of 1, 4, 7 and 10 and different frequencies. The added pulses of
        // 100 repeat every 50, 51, 52 and 53 samples, so after the first sample they soon fall at
        // different times and a mix-up of lanes would show.
        for (int lane = 0; lane < 4; ++lane)
            x[lane] = (1.0f + 3.0f * (float) lane) * (float) std::sin (0.01 * i * (lane + 1) + lane)
                      + (i % (50 + lane) == 0 ? 100.0f : 0.0f);
        const auto out = SvfSection::step (_mm_loadu_ps (x), coefficients, s1, s2);
        float hp[4], bp[4], lp[4];
        _mm_storeu_ps (hp, out.hp);
        _mm_storeu_ps (bp, out.bp);
        _mm_storeu_ps (lp, out.lp);
        for (int lane = 0; lane < 4; ++lane)
        {
            auto& section = scalar[lane / 2];
            // Lanes 0 and 1 are the left and right channels of the first section, lanes 2 and 3
            // those of the second. The comparisons are exact, so both versions must do their
            // arithmetic in the same order; regrouping a sum in one of them could change the
            // rounding and fail here.
            const auto expected = lane % 2 == 0 ? section.processLeft (x[lane]) : section.processRight (x[lane]);
            ASSERT_EQ (hp[lane], expected.hp) << "lane " << lane << ", sample " << i;
            ASSERT_EQ (bp[lane], expected.bp) << "lane " << lane << ", sample " << i;
            ASSERT_EQ (lp[lane], expected.lp) << "lane " << lane << ", sample " << i;
        }
    }

    SvfSection::storeStates (packed[0], packed[1], s1, s2);
    for (int k = 0; k < 2; ++k)
    {
        EXPECT_EQ (packed[k].s1Left, scalar[k].s1Left) << k;
        EXPECT_EQ (packed[k].s1Right, scalar[k].s1Right) << k;
        EXPECT_EQ (packed[k].s2Left, scalar[k].s2Left) << k;
        EXPECT_EQ (packed[k].s2Right, scalar[k].s2Right) << k;
    }
}
#endif

TEST_F (CrossoverFixture, GainsAndFrequenciesGlideOverTwentyMilliseconds)
{
    eq->prepareToPlay (48000.0, 480);
    // After prepareToPlay the smoothers already stand at the parameter values, so the glide below
    // starts from a gain of 1 and from 200 Hz.
    EXPECT_EQ (eq->lowGainSmoother.getCurrentValue(), 1.0f);
    EXPECT_EQ (eq->freqLoSmoother.getCurrentValue(), 200.0f);

    param (1).setPlainValue (-80.0f);
    param (5).setPlainValue (400.0f);
    // 20 ms at 48 kHz is 960 samples, so this block is a quarter of the glide. The gain should
    // then be about 0.75 and the frequency 200 * 2^0.25, about 237.8 Hz, where a linear glide
    // would give 250.
    juce::AudioBuffer<float> block (2, 240);
    block.clear();
    processHook (block);

    // A quarter of the way: linear in gain, geometric in frequency.
    EXPECT_NEAR (eq->lowGainSmoother.getCurrentValue(), 1.0f + 240.0f * (1.0e-4f - 1.0f) / 960.0f, 1.0e-5f);
    EXPECT_NEAR (eq->freqLoSmoother.getCurrentValue(), 200.0f * std::pow (2.0f, 0.25f), 0.01f);

    // Three more blocks bring the total to exactly 960 samples, so the glides must have ended, not
    // merely be close to their targets.
    for (int i = 0; i < 3; ++i)
        processHook (block);
    EXPECT_FLOAT_EQ (eq->lowGainSmoother.getCurrentValue(), 1.0e-4f);
    EXPECT_NEAR (eq->freqLoSmoother.getCurrentValue(), 400.0f, 1.0e-3f);
    EXPECT_FALSE (eq->lowGainSmoother.isSmoothing());
}

TEST_F (CrossoverFixture, OneChannelPassesAndExtraChannelsAreUntouched)
{
    eq->prepareToPlay (48000.0, 512);
    param (1).setPlainValue (-20.0f);
    juce::Random random (5);

    juce::AudioBuffer<float> mono (1, 512);
    for (int i = 0; i < 512; ++i)
        mono.setSample (0, i, random.nextFloat() - 0.5f);
    const auto monoIn = mono;
    // The low gain is at -20 dB, so equalising would change these samples. One channel has to come
    // back exactly as it was, and the analyser must receive nothing from it.
    processHook (mono);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (mono.getSample (0, i), monoIn.getSample (0, i));
    EXPECT_EQ (eq->analyser.getNumReadySamples(), 0);

    juce::AudioBuffer<float> quad (4, 512);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 512; ++i)
            quad.setSample (c, i, random.nextFloat() - 0.5f);
    const auto quadIn = quad;
    processHook (quad);
    // Just the first two channels are equalised; the third and fourth must be bit for bit what
    // went in. This time the analyser does receive samples.
    for (int c = 2; c < 4; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (quad.getSample (c, i), quadIn.getSample (c, i));
    EXPECT_GT (eq->analyser.getNumReadySamples(), 0);
}

TEST_F (CrossoverFixture, GlidesAllocateNothing)
{
    eq->prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (2, 512);
    size_t allocations = 0;
    for (int i = 0; i < 12; ++i)
    {
        // The targets change with each block of 512 samples, before a glide of 960 can finish, so
        // the smoothers are still moving in all twelve blocks and the cost of following them is
        // what gets counted.
        param (5).setPlainValue (i % 2 == 0 ? 300.0f : 900.0f);
        param (2).setPlainValue (i % 2 == 0 ? -30.0f : 3.0f);
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 512; ++s)
                block.setSample (c, s, 0.1f * std::sin ((float) s * 0.05f));
        allocations += ql::test::countAllocations ([&] { eq->processBlock (block, midi); });
        // Lets posted messages run between blocks, outside the counted call, so that their
        // allocations are not charged to the processing.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    EXPECT_EQ (allocations, 0u);
}
