/*
 * Tests a graphic equaliser with 31 bands, and with one, against a model worked out here from
 * filter formulas. In the model a band is a low-pass at its own centre times a high-pass at the
 * previous centre, and the output is the complex sum of the bands. The response tests first hold
 * the model to fixed tables, then hold tones measured through the processor to the model. Other
 * tests read the bands' filters and gain ramps directly. A new Q reaches the filters through
 * prepareToPlay, through updateBandFilters or once the message loop has run, so the tests that
 * change it take one of these routes.
 */
#include <gtest/gtest.h>

#include "EqualiserTestSupport.h"
#include "effects/dynamics/GraphicEQProcessor.h"
#include "framework/MidiParam.h"
#include "support/AllocationCounter.h"
#include "web/API_Adaptor.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

using namespace eqtest;

namespace
{
// Whole hertz: getBandCentre is cast to int before it is compared, so fractions of a centre are
// not checked. The same integers build the expected parameter names and identifiers, so a changed
// centre also changes the identifiers.
const int centres[] = { 21,   25,   34,   47,   65,   88,   118,  155,  199,   253,   317,  394,  485,  595,   725,  881,
                        1068, 1294, 1567, 1899, 2305, 2804, 3421, 4189, 5150, 6362, 7901, 9869, 12404, 15695, 20000 };

Complex lowPass (double f, double fc, double q, double fs)
{
    const auto s = bilinearS (f, fc, fs);
    // At f = fc, s is j and the response is q / j, so its magnitude is q. The default Q of 0.7071
    // puts the corner at -3.01 dB, which is also the high-pass's level at its own fc.
    return 1.0 / (s * s + s / q + 1.0);
}

Complex highPass (double f, double fc, double q, double fs)
{
    const auto s = bilinearS (f, fc, fs);
    return s * s / (s * s + s / q + 1.0);
}

// Band k of n: a low-pass at its centre after a high-pass at the previous one.
Complex band (int k, int n, double f, double q, double fs)
{
    // Starting from 1 leaves the end bands with one filter: band 0 has no high-pass and band n - 1
    // no low-pass. With n = 1 neither applies and the response stays 1, which is what the
    // single-band test expects of the processor.
    Complex h (1.0, 0.0);
    if (k < n - 1)
        h *= lowPass (f, GraphicEQProcessor::getBandCentre (k, n), q, fs);
    if (k > 0)
        h *= highPass (f, GraphicEQProcessor::getBandCentre (k - 1, n), q, fs);
    return h;
}

// Runs the message loop for a stretch of time, not for a number of messages. Work that a parameter
// change posts to the message thread gets done here and not while a block is processed.
void pumpMessages (int ms = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

struct GraphicFixture : ::testing::Test
{
    GraphicFixture()
    {
        // Set before the processor is constructed, so that a request made from its constructor
        // would already go to the local machine.
        API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
        eq = std::make_unique<GraphicEQProcessor> (31);
        eq->autoLoadDefaultPreset = false;
    }

    // The gains lie in a row after Mix and Q, so band k is parameter 2 + k; k is not checked and
    // must stay below the 31 bands.
    MidiParam& gain (int k) { return *eq->params[GraphicEQProcessor::firstGainIndex + k]; }
    MidiParam& q() { return *eq->params[GraphicEQProcessor::qIndex]; }

    void processHook (juce::AudioBuffer<float>& block)
    {
        juce::MidiBuffer midi;
        eq->processHook (block, midi);
    }

    // Returns b0, b1, b2, a1, a2 by value, so a result taken before a redesign can be compared
    // with one taken after it. The equaliser must have been prepared: until a rate is known
    // lowPass[0] is null.
    std::array<float, 5> lowPassCoefficients (int k) const
    {
        std::array<float, 5> c {};
        const auto& raw = eq->bands[k]->lowPass[0]->coefficients->coefficients;
        for (int i = 0; i < 5; ++i)
            c[(size_t) i] = raw[i];
        return c;
    }

    std::unique_ptr<GraphicEQProcessor> eq;
};

// The same seed and length give the same block, which the twin test relies on. Samples lie within
// -0.1 and 0.1, and the channels differ because they take successive numbers from one generator.
juce::AudioBuffer<float> noise (int n, juce::uint32 seed)
{
    juce::Random random ((juce::int64) seed);
    juce::AudioBuffer<float> block (2, n);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            block.setSample (c, i, 0.2f * (random.nextFloat() - 0.5f));
    return block;
}

// JUCE's own design, normalised the way its coefficient objects store it.
std::array<float, 5> normalisedLowPass (double rate, float f, float q)
{
    const auto a = juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (rate, f, q);
    // The six values are b0, b1, b2, a0, a1, a2. Dividing by a[3] makes a0 equal to 1, and the
    // stored form leaves it out, hence the jump from a[2] to a[4].
    return { a[0] / a[3], a[1] / a[3], a[2] / a[3], a[4] / a[3], a[5] / a[3] };
}
} // namespace

TEST_F (GraphicFixture, ParametersNamedAfterTheBandCentres)
{
    EXPECT_EQ (eq->getName(), "Graphic Equalizer");
    EXPECT_EQ (eq->effectTypeId, 42);
    ASSERT_EQ (eq->params.size(), 33);
    EXPECT_EQ (eq->params[0]->getParamName(), "Mix");
    EXPECT_EQ (q().getParamName(), "Q");
    EXPECT_FLOAT_EQ (q().getPlainValue(), 0.70710677f);
    // With this skew the middle of the travel lies at 0.5^(1 / 0.19862), about 0.03 of the way
    // through the range, so low Q values get most of the movement.
    EXPECT_NEAR (q().getNormalisableRange().skew, 0.19862f, 1.0e-5f);

    for (int k = 0; k < 31; ++k)
    {
        SCOPED_TRACE (k);
        EXPECT_EQ ((int) GraphicEQProcessor::getBandCentre (k, 31), centres[k]);
        EXPECT_EQ (gain (k).getParamName(), "Freq " + juce::String (centres[k]));
        EXPECT_EQ (gain (k).getParameterID(), juce::String (k) + "Band " + juce::String (centres[k]));
        EXPECT_EQ (gain (k).getPlainValue(), 0.0f);
        EXPECT_EQ (gain (k).getUnits(), "dB");
        // The travel is skewed: 0 dB sits at its middle, although it is 100 / 120 of the way
        // through the range when counted linearly.
        EXPECT_NEAR (gain (k).getValue(), 0.5f, 1.0e-6f);
    }
}

TEST_F (GraphicFixture, ResetValueIsZeroDecibels)
{
    // The reset value is kept as its linear position in -100 .. 20 dB.
    const auto d = gain (7).getDefaultValue();
    EXPECT_NEAR (d, 0.8333333f, 1.0e-6f);
    EXPECT_NEAR (-100.0f + d * 120.0f, 0.0f, 1.0e-4f);
}

TEST_F (GraphicFixture, OneBandAloneIsItsPairOfFilters)
{
    const double hz[] = { 500, 725, 800, 881, 1000, 1500 };
    const double table[] = { -7.782, -4.650, -4.489, -4.646, -5.305, -9.985 };
    // A gain of -100 dB counts as silence, so what is left is band 15: a low-pass at about 881 Hz
    // after a high-pass at about 725 Hz. At 881 Hz they give -3.01 and about -1.64 dB, together
    // the table's -4.646.
    for (int k = 0; k < 31; ++k)
        gain (k).setPlainValue (k == 15 ? 0.0f : -100.0f);

    for (size_t i = 0; i < std::size (hz); ++i)
    {
        SCOPED_TRACE (hz[i]);
        const auto expected = band (15, 31, hz[i], 0.70710677, 48000.0);
        // Checks the model itself against a fixed figure, so that an error in the formulas cannot
        // pass by matching the same error in the processor.
        EXPECT_NEAR (dbOf (expected), table[i], 0.0015);
        const auto measured = measure (*eq, hz[i]);
        EXPECT_NEAR (measured.dB, dbOf (expected), 0.05);
        EXPECT_NEAR (angleDifference (measured.degrees, degreesOf (expected)), 0.0, 0.5);
    }
}

TEST_F (GraphicFixture, AllBandsFlatSumTheirFilters)
{
    const double hz[] = { 30, 100, 300, 1000, 3000, 10000, 15000 };
    const double table[] = { 0.496, -0.159, 1.942, 3.118, 2.951, 0.892, -4.408 };
    for (size_t i = 0; i < std::size (hz); ++i)
    {
        SCOPED_TRACE (hz[i]);
        // The sum has to be complex, because neighbouring bands overlap with different phases and
        // their magnitudes do not simply add. It is not flat either: with the gains at 0 dB the
        // table runs from 3.118 dB at 1 kHz to -4.408 dB at 15 kHz.
        Complex expected (0.0, 0.0);
        for (int k = 0; k < 31; ++k)
            expected += band (k, 31, hz[i], 0.70710677, 48000.0);
        EXPECT_NEAR (dbOf (expected), table[i], 0.0015);
        const auto measured = measure (*eq, hz[i]);
        EXPECT_NEAR (measured.dB, dbOf (expected), 0.05);
        EXPECT_NEAR (angleDifference (measured.degrees, degreesOf (expected)), 0.0, 0.5);
    }
}

TEST_F (GraphicFixture, SilentBandsAreSkippedAndKeepTheirState)
{
    // Two equalisers fed alike; one then gets blocks with every band at -100 dB.
    GraphicEQProcessor twin (31);
    twin.autoLoadDefaultPreset = false;
    for (auto* p : { eq.get(), &twin })
        p->prepareToPlay (48000.0, 512);

    for (int b = 0; b < 4; ++b)
        for (auto* p : { eq.get(), &twin })
        {
            // Seed b gives both equalisers the same input, so their filters hold equal states
            // before the gains change.
            auto block = noise (512, (juce::uint32) b);
            juce::MidiBuffer midi;
            p->processHook (block, midi);
        }

    for (int k = 0; k < 31; ++k)
        gain (k).setPlainValue (-100.0f);
    // The fade takes 480 samples at 48 kHz, so it ends inside this block of 512 and the blocks
    // after it must be exactly zero.
    auto fade = noise (512, 77);
    processHook (fade); // the 10 ms fade out
    for (int b = 0; b < 3; ++b)
    {
        auto block = noise (512, 100 + (juce::uint32) b);
        processHook (block);
        EXPECT_EQ (ql::test::peakOf (block), 0.0f);
    }

    // The filters the fade-out block ran are where the twin's are after the same block.
    juce::MidiBuffer midi;
    auto twinFade = noise (512, 77);
    // The twin is silenced now, after four blocks, and gets the fade block but not the three
    // silent ones. If the first equaliser had run its filters through those three, their states
    // would now differ.
    for (int k = 0; k < 31; ++k)
        twin.params[GraphicEQProcessor::firstGainIndex + k]->setPlainValue (-100.0f);
    twin.processHook (twinFade, midi);
    // With a zero input the returned sample comes from the filter's stored state alone, so equal
    // outputs show equal state. The call also advances the filter, so it is made once per filter.
    // Band 30 is left out because the last band has no low-pass.
    for (int k = 0; k < 30; ++k)
        EXPECT_EQ (eq->bands[k]->lowPass[0]->processSample (0.0f), twin.bands[k]->lowPass[0]->processSample (0.0f)) << k;
}

TEST_F (GraphicFixture, GainsGlideExceptTheLastBand)
{
    eq->prepareToPlay (48000.0, 512);
    auto block = noise (512, 1);
    processHook (block);

    gain (4).setPlainValue (-100.0f);
    gain (30).setPlainValue (-100.0f);
    // A quarter of the 480-sample glide: band 4 must be at 1 - 120 / 480 = 0.75 afterwards, while
    // band 30, whose ramp length is 0, is at its target at once. That target is exactly 0, not
    // 0.00001, since -100 dB means silence.
    juce::AudioBuffer<float> quarter (2, 120);
    quarter.clear();
    processHook (quarter);
    EXPECT_NEAR (eq->bands[4]->gain.getCurrentValue(), 1.0f - 120.0f / 480.0f, 1.0e-5f);
    EXPECT_EQ (eq->bands[30]->gain.getCurrentValue(), 0.0f);
    EXPECT_EQ (eq->bands[4]->gain.getRampLength(), 480);
    EXPECT_EQ (eq->bands[30]->gain.getRampLength(), 0);
}

TEST_F (GraphicFixture, DesignsClampQualityAndTruncateTheRate)
{
    // Widens the parameter's own range so that 25 and 0.005 get through it; the limits of 0.01 and
    // 20 seen in the results are then those of the filter design.
    q().setRange (0.001f, 30.0f);
    struct Case
    {
        float qValue, designed;
        double rate;
        int designRate;
    };
    const Case cases[] = { { 25.0f, 20.0f, 48000.0, 48000 }, { 0.005f, 0.01f, 48000.0, 48000 },
                           { 0.70710677f, 0.70710677f, 88200.5, 88200 } };
    for (const auto& c : cases)
    {
        q().setPlainValue (c.qValue);
        // Designs the filters before it returns, even when the rate is the same as last time: the
        // first two cases differ in Q alone and no messages are dispatched before the coefficients
        // are read.
        eq->prepareToPlay (c.rate, 512);
        EXPECT_EQ (eq->designSampleRate.load(), c.designRate);
        const auto expected = normalisedLowPass ((double) c.designRate, GraphicEQProcessor::getBandCentre (3, 31), c.designed);
        const auto actual = lowPassCoefficients (3);
        for (size_t i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ (actual[i], expected[i]) << c.qValue;
    }
}

TEST (GraphicSingleBand, OutputIsInputTimesGain)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    GraphicEQProcessor eq (1);
    ASSERT_EQ (eq.params.size(), 3);
    EXPECT_EQ (eq.params[2]->getParamName(), "Freq 20000");
    eq.prepareToPlay (48000.0, 256);
    // Set after prepareToPlay, yet the full gain is expected from the first sample. The single
    // band is also the last one, which does not glide.
    eq.params[2]->setPlainValue (6.0f);

    const auto input = noise (256, 4);
    auto block = input;
    juce::MidiBuffer midi;
    eq.processHook (block, midi);
    // 6 dB is 10^(6 / 20) = 10^0.3, about 1.995.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_FLOAT_EQ (block.getSample (c, i), input.getSample (c, i) * std::pow (10.0f, 0.3f));
}

TEST_F (GraphicFixture, QualityChangeActsOnceTheMessageIsDispatched)
{
    eq->prepareToPlay (48000.0, 512);
    // Delivers what construction and preparation may have posted, so that a late message cannot be
    // taken for the effect of the Q change below.
    pumpMessages();
    const auto before = lowPassCoefficients (10);

    q().setPlainValue (4.0f);
    auto block = noise (512, 3);
    processHook (block);
    // Compared exactly: the block above ran after Q was changed, and processing alone must not
    // alter the design.
    EXPECT_EQ (lowPassCoefficients (10), before);

    pumpMessages();
    processHook (block);
    const auto expected = normalisedLowPass (48000.0, GraphicEQProcessor::getBandCentre (10, 31), 4.0f);
    const auto after = lowPassCoefficients (10);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ (after[i], expected[i]);
}

TEST_F (GraphicFixture, RedesignsWhileTheAudioThreadRunsAreSafe)
{
    eq->prepareToPlay (48000.0, 512);
    std::atomic<bool> done { false };
    std::atomic<bool> finite { true };
    std::thread audio ([&] {
        auto block = noise (512, 8);
        juce::MidiBuffer midi;
        while (! done.load())
        {
            eq->processHook (block, midi);
            if (! ql::test::allFinite (block))
                finite = false;
            // Processing works in place, so the block is filled again; otherwise the equaliser
            // would be fed its own output over and over.
            block = noise (512, 8);
        }
    });

    // Two seconds of audio at 48 kHz is about 190 blocks: redesign far more often than that.
    for (int i = 0; i < 400; ++i)
    {
        q().setPlainValue (i % 2 == 0 ? 0.5f : 8.0f);
        // Called directly, so that a redesign happens on this thread in each pass without waiting
        // for the message loop.
        eq->updateBandFilters();
    }
    // Must come before join, since the audio thread leaves its loop on this flag alone. The thread
    // just records what it saw, and the expectation is made here once it has ended.
    done = true;
    audio.join();
    EXPECT_TRUE (finite.load());
}

TEST (GraphicLowRate, ThirtyOneBandsStayBoundedAtTwentyTwoKilohertz)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    GraphicEQProcessor eq (31);
    eq.autoLoadDefaultPreset = false;
    // Half this rate is 11025 Hz, and the top three centres, 12404, 15695 and 20000 Hz, lie above
    // it. The test asks for finite output with a peak below 4, not for a particular response.
    eq.prepareToPlay (22050.0, 512);
    const auto out = ql::test::renderOffline (eq, ql::test::whiteNoise (2, 0.25f), { 22050.0, 512, 90, 2, false });
    EXPECT_TRUE (ql::test::allFinite (out));
    EXPECT_LT (ql::test::peakOf (out), 4.0f);

    GraphicEQProcessor unprepared (31);
    unprepared.updateBandFilters(); // no rate yet: nothing to design
    EXPECT_EQ (unprepared.bands[0]->lowPass[0], nullptr);
}

TEST_F (GraphicFixture, MonoBlockIsEqualisedOnItsOneChannel)
{
    eq->prepareToPlay (48000.0, 512);
    for (int k = 0; k < 31; ++k)
        gain (k).setPlainValue (k == 0 ? 0.0f : -100.0f);
    juce::AudioBuffer<float> mono (1, 512);
    for (int i = 0; i < 512; ++i)
        mono.setSample (0, i, (i % 2 == 0) ? 0.5f : -0.5f); // Nyquist: far above band 0
    // The buffer is filtered in place, so a pass takes the output of the one before, and anything
    // the other bands let through at first is filtered again before the peak is read.
    for (int b = 0; b < 3; ++b)
        processHook (mono);
    EXPECT_LT (ql::test::peakOf (mono), 0.01f);
}

TEST_F (GraphicFixture, ProcessingAllocatesNothing)
{
    eq->prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;
    auto warm = noise (512, 1);
    // Run outside the count, so that work done once on the first block is not charged to the
    // blocks that follow.
    eq->processBlock (warm, midi);
    pumpMessages();

    size_t allocations = 0;
    const int lengths[] = { 512, 100, 512, 512, 100, 512 };
    int i = 0;
    for (const auto n : lengths)
    {
        auto block = noise (n, (juce::uint32) n);
        // True for the fourth block. Its redesign runs in the message loop outside the counted
        // call, so the count covers the audio side taking up new filters but not their creation.
        if (i++ == 3)
        {
            q().setPlainValue (2.0f);
            pumpMessages(); // the redesign runs here
        }
        allocations += ql::test::countAllocations ([&] { eq->processBlock (block, midi); });
        pumpMessages (1);
    }
    EXPECT_EQ (allocations, 0u);
    // Shows that the Q of 2 did reach the filters; without this, a count of zero could also mean
    // that no redesign took place.
    const auto expected = normalisedLowPass (48000.0, GraphicEQProcessor::getBandCentre (5, 31), 2.0f);
    EXPECT_FLOAT_EQ (lowPassCoefficients (5)[0], expected[0]);
}
