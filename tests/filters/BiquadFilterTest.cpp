/*
 * Checks a cascade of second-order filter sections against the textbook bilinear response, both in
 * the curve it reports for drawing and in sound measured with small sines. The two can differ on
 * purpose: a fractional section count is blended in the curve but rounded up in the sound. Setting
 * parameters just marks the coefficients as out of date, and the next processed sample rebuilds
 * them for all sections. Further tests cover gain make-up, extreme or non-finite input, memory
 * allocation on the audio path and the knob descriptions.
 */
#include "FilterTestHelpers.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorTestHelpers.h"

#include "filters/BiquadFilter.h"

#include <gtest/gtest.h>

#include <complex>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace biquad_filter_test
{

using namespace ql::test;

namespace
{
constexpr float minus40Db = 0.01f;
using Complex = std::complex<double>;

// A cast to a reference throws std::bad_cast when the model is of another type, so no null check
// is needed.
BiquadFilter& asBiquad (std::unique_ptr<FilterTopology>& model)
{
    return dynamic_cast<BiquadFilter&> (*model);
}

// One bilinear second-order section at f for a cutoff fc, on the prewarped axis w = tan (pi f / fs) / tan (pi fc /
// fs): the analog prototypes 1, s^2, s / Q and s^2 + 1 over s^2 + s / Q + 1.
Complex bilinearSection (int mode, double f, double fc, double q)
{
    const double pi = juce::MathConstants<double>::pi;
    // At the cutoff w is 1 and the denominator is j / Q, so the low-pass is -jQ: gain Q and a
    // quarter turn of lag. With Q = 0.707 that is -3.01 dB, a number the expectations below build
    // on.
    const double w = std::tan (pi * f / filterTestRate) / std::tan (pi * fc / filterTestRate);
    const Complex jw (0.0, w);
    const Complex denominator = 1.0 - w * w + jw / q;
    switch (mode)
    {
        case FilterModes::highPass:
            return -w * w / denominator;
        case FilterModes::bandPass:
            return (jw / q) / denominator;
        case FilterModes::notch:
            return (1.0 - w * w) / denominator;
        default:
            return 1.0 / denominator;
    }
}

double graphDb (FilterTopology& model, double frequency)
{
    return toDb (model.getMagnitudeForFrequency ((float)frequency, (float)filterTestRate));
}

// Phase (radians) of the model's output against its input for a small sine, measured over the second of two
// seconds.
double measuredPhase (FilterTopology& model, double frequency)
{
    const int numSamples = 88200;
    const auto input = sineSignal (frequency, numSamples, minus40Db);
    std::vector<float> output (input.size());
    for (size_t i = 0; i < input.size(); ++i)
        output[i] = model.processSample (input[i]);
    // Both tones are measured over the same stretch, so the start offset cancels in the phase
    // difference; the first second lets the filter settle.
    const auto in = measureTone (input.data(), numSamples, frequency, filterTestRate, numSamples / 2);
    const auto out = measureTone (output.data(), numSamples, frequency, filterTestRate, numSamples / 2);
    // Going through a unit vector brings the difference into the range from -pi to pi: 3 - (-3) =
    // 6 becomes -0.28.
    return std::arg (std::polar (1.0, out.phase - in.phase));
}
} // namespace

TEST (BiquadFilter, OneSectionIsTheBilinearTwoPolePrototypeInSoundAndGraph)
{
    struct Case
    {
        double frequency, expectedDb;
    };
    // The prewarped axis shows at 4000 Hz: w = 0.2930 / 0.0714 = 4.105 gives -24.55 dB, where a
    // plain ratio of 4 would give -24.10.
    for (const auto& c : {Case{250.0, -0.02}, Case{1000.0, -3.01}, Case{2000.0, -12.39}, Case{4000.0, -24.55}})
    {
        auto model = makeDrivenModel (FilterTypeIds::biquad, FilterModes::lowPass, 1000.0f, 0.707f, 0.0f, 1.0f);
        // The fixed number is checked against the formula first, then the drawn curve and the
        // measured sound against the number, so a mistake in the helper cannot hide one in the
        // filter.
        const double prototypeDb = toDb (std::abs (bilinearSection (FilterModes::lowPass, c.frequency, 1000.0, 0.707)));
        EXPECT_NEAR (prototypeDb, c.expectedDb, 0.01) << c.frequency;
        EXPECT_NEAR (graphDb (*model, c.frequency), c.expectedDb, 0.05) << c.frequency;
        EXPECT_NEAR (smallSignalDb (*model, c.frequency, minus40Db), c.expectedDb, 0.05) << c.frequency;
    }

    // A quarter turn behind at the cutoff, as the prototype says.
    auto model = makeDrivenModel (FilterTypeIds::biquad, FilterModes::lowPass, 1000.0f, 0.707f, 0.0f, 1.0f);
    EXPECT_NEAR (measuredPhase (*model, 1000.0), -juce::MathConstants<double>::halfPi, 0.01);
}

TEST (BiquadFilter, PassModesFollowTheirPrototypes)
{
    struct Case
    {
        int mode;
        double q, frequency;
    };
    const Case cases[] = {
        {FilterModes::highPass, 0.707, 250.0}, {FilterModes::highPass, 2.0, 1000.0},
        {FilterModes::bandPass, 0.707, 500.0}, {FilterModes::bandPass, 5.0, 1000.0},
        {FilterModes::notch, 0.707, 700.0},    {FilterModes::notch, 1.0, 3000.0},
    };
    for (const auto& c : cases)
    {
        auto model = makeDrivenModel (FilterTypeIds::biquad, c.mode, 1000.0f, (float)c.q, 0.0f, 1.0f);
        const auto expected = bilinearSection (c.mode, c.frequency, 1000.0, c.q);
        EXPECT_NEAR (graphDb (*model, c.frequency), toDb (std::abs (expected)), 0.05) << c.mode << " " << c.q;
        EXPECT_NEAR (smallSignalDb (*model, c.frequency, minus40Db), toDb (std::abs (expected)), 0.05)
            << c.mode << " " << c.q;
        // The difference is wrapped once more, since two phases close to each other can lie on
        // either side of pi.
        EXPECT_NEAR (std::arg (std::polar (1.0, measuredPhase (*model, c.frequency) - std::arg (expected))), 0.0, 0.01)
            << c.mode << " " << c.q;
    }
}

TEST (BiquadFilter, FractionalCountRunsTheCeilingAndDrawsTheBlend)
{
    const double oneSection = std::abs (bilinearSection (FilterModes::lowPass, 1000.0, 1000.0, 0.707));

    auto blended = makeDrivenModel (FilterTypeIds::biquad, FilterModes::lowPass, 1000.0f, 0.707f, 0.0f, 2.5f);
    // The sound runs ceil (2.5) = 3 whole sections: 3 x -3.01 = -9.03 dB.
    EXPECT_NEAR (smallSignalDb (*blended, 1000.0, minus40Db), -9.03, 0.05);
    // The curve averages the magnitudes of three and two sections, not their decibels: 0.5 x
    // 0.3534 + 0.5 x 0.4998 = 0.4266, or -7.40 dB, where averaging decibels would give -7.53.
    EXPECT_NEAR (graphDb (*blended, 1000.0), toDb (0.5 * std::pow (oneSection, 3) + 0.5 * std::pow (oneSection, 2)),
                 0.01);
    EXPECT_NEAR (graphDb (*blended, 1000.0), -7.40, 0.05);

    auto belowOne = makeDrivenModel (FilterTypeIds::biquad, FilterModes::lowPass, 1000.0f, 0.707f, 0.0f, 0.5f);
    EXPECT_EQ (asBiquad (belowOne).order, 1.0f);
    EXPECT_NEAR (smallSignalDb (*belowOne, 1000.0, minus40Db), -3.01, 0.05);
    EXPECT_NEAR (graphDb (*belowOne, 1000.0), -3.01, 0.05);

    // A slope in dB arrives as a section count: eight sections.
    auto slope = makeDrivenModel (FilterTypeIds::biquad, FilterModes::lowPass, 1000.0f, 0.707f, 0.0f, 24.0f);
    EXPECT_EQ (asBiquad (slope).order, 8.0f);
    EXPECT_NEAR (graphDb (*slope, 1000.0), 8.0 * toDb (oneSection), 0.05);
}

TEST (BiquadFilter, ZeroHertzReadsOneOnlyInLowPassAndLowShelf)
{
    for (int mode : {1, 2, 3, 4, 5, 6, 7, 9, 99})
    {
        auto model = makeDrivenModel (FilterTypeIds::biquad, mode, 1000.0f, 0.707f, 0.5f, 1.0f);
        const bool one = mode == FilterModes::lowPass || mode == FilterModes::lowShelf;
        // The reading at 0 Hz is a fixed 1 or 0 and leaves out the make-up gain: an amount of 0.5
        // is set here, yet the low-pass reads exactly 1.
        EXPECT_EQ (model->getMagnitudeForFrequency (0.0f, 44100.0f), one ? 1.0f : 0.0f) << mode;
    }
    auto model = makeDrivenModel (FilterTypeIds::biquad, FilterModes::highPass, 1000.0f, 0.707f, 0.0f, 1.0f);
    // A sample rate of zero gives 1 in place of a division by zero, even for a high-pass.
    EXPECT_EQ (model->getMagnitudeForFrequency (1000.0f, 0.0f), 1.0f);
}

TEST (BiquadFilter, GainSpreadsOverSectionsAndMakeUpStopsAtTwentyFourDecibels)
{
    struct Case
    {
        int mode;
        float q, gainAmount, count;
        double expectedDb;
    };
    // For the pass modes the amounts fit 24 dB times the amount: 0.5 gives 12 dB, less the 3.01 dB
    // of the high-pass at its cutoff. For peak mode they fit 48 x (amount - 0.5), so 0.75 is +12
    // dB and 0.25 is -12 dB. That total is shared out, 4 dB to each of three sections.
    const Case cases[] = {
        // resonance peak 20 log10 (2) x 2 = 12.04 dB plus the make-up 24 - 12.04 = 11.96 dB
        {FilterModes::lowPass, 2.0f, 1.0f, 2.0f, 24.0},
        // peak 160 dB: the make-up becomes 24 - 160 dB
        {FilterModes::lowPass, 10.0f, 1.0f, 8.0f, 24.0},
        {FilterModes::highPass, 0.707f, 0.5f, 1.0f, 12.0 - 3.01},
        {FilterModes::bandPass, 0.707f, 0.25f, 3.0f, 6.0},
        // +12 dB of peak gain over one and over three sections
        {FilterModes::peak, 0.707f, 0.75f, 1.0f, 12.0},
        {FilterModes::peak, 0.707f, 0.75f, 3.0f, 12.0},
        {FilterModes::peak, 2.0f, 0.25f, 2.0f, -12.0},
    };
    for (const auto& c : cases)
    {
        auto model = makeDrivenModel (FilterTypeIds::biquad, c.mode, 1000.0f, c.q, c.gainAmount, c.count);
        EXPECT_NEAR (graphDb (*model, 1000.0), c.expectedDb, 0.01) << c.mode << " " << c.q << " " << c.count;
        // The sound is measured except for the cut and the case with 160 dB of resonance, which
        // are checked on the curve alone.
        if (c.expectedDb > 0.0 && c.q <= 2.0f)
        {
            EXPECT_NEAR (smallSignalDb (*model, 1000.0, minus40Db), c.expectedDb, 0.05)
                << c.mode << " " << c.q << " " << c.count;
        }
    }

    // The shelves pass their per-section share of the boost: a low shelf at +12 dB over two sections reads +12
    // dB far below the corner.
    auto shelf = makeDrivenModel (FilterTypeIds::biquad, FilterModes::lowShelf, 1000.0f, 0.707f, 0.75f, 2.0f);
    // The corner is at 1000 Hz, so 20 Hz lies well inside the shelf, where two sections of 6 dB
    // add up to 12, and 15000 Hz lies well outside it.
    EXPECT_NEAR (graphDb (*shelf, 20.0), 12.0, 0.05);
    EXPECT_NEAR (graphDb (*shelf, 15000.0), 0.0, 0.1);
}

TEST (BiquadFilter, QAtOrBelowZeroStaysFinite)
{
    for (int mode : {1, 2, 3, 4, 5, 6, 7})
        for (float q : {0.0f, -1.0f})
        {
            auto model = makeDrivenModel (FilterTypeIds::biquad, mode, 1000.0f, q, 1.0f, 8.0f);
            // Q is a divisor in the section formulas, so zero would give no usable coefficients. A
            // Q of 0 or -1 must behave exactly as minimumQ does, which the sample-by-sample
            // equality checks.
            auto reference = makeDrivenModel (FilterTypeIds::biquad, mode, 1000.0f, BiquadFilter::minimumQ, 1.0f, 8.0f);
            const auto signal = sineSignal (300.0, 4096, 1.0f);
            for (float s : signal)
            {
                // The result is kept because another call would advance the filter state and put
                // the model one sample ahead of the reference.
                const float y = model->processSample (s);
                ASSERT_TRUE (std::isfinite (y)) << mode << " " << q;
                ASSERT_EQ (y, reference->processSample (s)) << mode << " " << q;
            }
            EXPECT_TRUE (std::isfinite (model->getMagnitudeForFrequency (1000.0f, 44100.0f))) << mode << " " << q;
        }
}

TEST (BiquadFilter, CoefficientsWaitForTheNextSampleAndAreSharedBySections)
{
    auto model = makeDrivenModel (FilterTypeIds::biquad, FilterModes::lowPass, 1000.0f, 0.707f, 0.0f, 8.0f);
    auto& biquad = asBiquad (model);
    model->processSample (0.0f);
    EXPECT_FALSE (biquad.coefficientsDirty);
    // This is a copy of the values, so it still holds the old set after the shared coefficients
    // have been rewritten.
    const auto before = biquad.sections[0].coefficients->coefficients;

    // A parameter change raises the dirty flag and leaves the coefficients alone, so several
    // changes between two samples cost a single rebuild at the next one.
    model->setParameters (3000.0f, 0.707f, 0.0f, 8.0f);
    EXPECT_TRUE (biquad.coefficientsDirty);
    EXPECT_EQ (biquad.sections[0].coefficients->coefficients, before);

    model->processSample (0.0f);
    EXPECT_FALSE (biquad.coefficientsDirty);
    EXPECT_NE (biquad.sections[0].coefficients->coefficients, before);
    // The sections point to one coefficient object, so a rebuild reaches all of them at once.
    // Giving a section its own object would leave it with old values.
    for (const auto& section : biquad.sections)
        EXPECT_EQ (section.coefficients.get(), biquad.sections[0].coefficients.get());

    // Rebuilt from the new cutoff: the section is the 3 kHz low-pass.
    const double expected = std::abs (bilinearSection (FilterModes::lowPass, 3000.0, 3000.0, 0.707));
    EXPECT_NEAR (biquad.sections[0].coefficients->getMagnitudeForFrequency (3000.0, filterTestRate), expected, 1e-6);
}

TEST (BiquadFilter, PerSampleCutoffSweepAllocatesNothing)
{
    auto model = makeDrivenModel (FilterTypeIds::biquad, FilterModes::lowPass, 1000.0f, 2.0f, 0.5f, 8.0f);
    float last = 0.0f;
    const auto allocations = countAllocations (
        [&]
        {
            for (int i = 0; i < 8192; ++i)
            {
                // The cutoff moves by 2 Hz per sample, from 100 to 16482 Hz, so a rebuild is due
                // at every sample and has to reuse the memory it already has.
                model->setParameters (100.0f + 2.0f * (float)i, 2.0f, 0.5f, 8.0f);
                last = model->processSample (std::sin ((float)i * 0.05f));
            }
            for (int mode : {2, 3, 4, 5, 6, 7})
            {
                model->setFilterMode (mode);
                last += model->processSample (0.5f);
            }
        });
    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (std::isfinite (last));
}

TEST (BiquadFilter, EngineCutoffModulationPerSampleAllocatesNothing)
{
    CreativeFilter engine;
    engine.setFilterMode (FilterModes::lowPass);
    engine.prepare ({44100.0, 512, 2});
    changeFilterType (engine, FilterTypeIds::biquad);
    std::vector<float> cutoffs (512), left (512), right (512);
    for (int i = 0; i < 512; ++i)
        cutoffs[(size_t)i] = 200.0f + 30.0f * (float)i;     // moves by more than 1 Hz every sample
    processStereo (engine, left.data(), right.data(), 512); // swaps the biquad in
    const auto sine = sineSignal (440.0, 512, 0.5f);
    float peak = 0.0f;
    const auto allocations = countAllocations (
        [&]
        {
            for (int round = 0; round < 8; ++round)
            {
                // The buffers were allocated before counting began and are refilled in each round,
                // because the engine writes its output over them.
                std::copy (sine.begin(), sine.end(), left.begin());
                std::copy (sine.begin(), sine.end(), right.begin());
                engine.setModulationBuffers (cutoffs.data(), nullptr, nullptr, nullptr, 512);
                processStereo (engine, left.data(), right.data(), 512);
                for (float s : left)
                    peak = std::max (peak, std::abs (s));
            }
        });
    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (std::isfinite (peak));
    EXPECT_GT (peak, 0.0f);
}

TEST (BiquadFilter, NonFiniteOutputGivesZeroAndClearsTheSections)
{
    auto model = makeDrivenModel (FilterTypeIds::biquad, FilterModes::lowPass, 1000.0f, 0.707f, 0.0f, 2.0f);
    // In a recursive filter a NaN left in the state would spoil every later output. The exact zero
    // for the next silent sample shows that the state was cleared, and the finite answer to 1.0
    // shows that the filter still runs.
    EXPECT_EQ (model->processSample (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ (model->processSample (0.0f), 0.0f);
    EXPECT_TRUE (std::isfinite (model->processSample (1.0f)));
}

TEST (BiquadFilter, OwnKnobSets)
{
    EXPECT_NE (dynamic_cast<BiquadFilter*> (createFilterTopology (FilterTypeIds::biquad).get()), nullptr);
    BiquadFilter model;
    const char* standard[] = {"Freq", "Q", "Gain", "Slope"};
    const char* shelf[] = {"Freq", "Boost", "Q", "Slope"};
    // The same index means different things by mode: knob 1 is Q for the low-pass but Boost for
    // the peak, whose Q is knob 2. Code that sets knobs by index has to take the mode into
    // account.
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (model.getKnobInfo (k, FilterModes::lowPass).name, standard[k]);
        EXPECT_EQ (model.getKnobInfo (k, FilterModes::peak).name, shelf[k]);
    }
    const auto q = model.getKnobInfo (1, FilterModes::lowPass);
    EXPECT_EQ (q.minValue, 0.01f);
    EXPECT_EQ (q.maxValue, 10.0f);
    EXPECT_EQ (q.defaultValue, 0.707f);
    EXPECT_EQ (q.centreValue, 2.0f);
    EXPECT_EQ (q.help, "Q Factor\nControls the sharpness of the filter resonance. Higher Q creates a more pronounced "
                       "peak at the cutoff.");
    const auto gain = model.getKnobInfo (2, FilterModes::lowPass);
    EXPECT_EQ (gain.minValue, -24.0f);
    EXPECT_EQ (gain.centreValue, 0.0f);
    EXPECT_EQ (gain.unit, "dB");
    EXPECT_EQ (model.getKnobInfo (2, FilterModes::lowShelf).help,
               "Q Factor\nControls the sharpness of the shelving resonance.");
}
} // namespace biquad_filter_test
