/*
 * Tests the two ladder models by driving them directly, sample by sample. Low-level sines are
 * compared with the graph and with fixed values, slopes between whole pole counts must be blends
 * of their neighbours, and zero input must leave only a tiny noise. The last test covers the
 * modern ladder's gain modes and its return to finite output after a NaN.
 */
#include "FilterTestHelpers.h"
#include "support/ProcessorTestHelpers.h"

#include "filters/LadderFilter.h"

#include <gtest/gtest.h>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace ladder_filter_test
{

using namespace ql::test;

namespace
{
constexpr float minus40Db = 0.01f;
// About -2.5 dB. The graph leaves this input factor out, so the sound tests subtract it from the
// measured level before comparing.
const double inputScaleDb = toDb (0.75); // the driven input is 0.75 sat (x)
} // namespace

TEST (Ladder, SmallSignalSoundMatchesGraphAndValues)
{
    struct Case
    {
        int mode;
        float slope, res;
        double expectedDb[5]; // at 250, 700, 1000, 1400 and 4000 Hz
    };
    const double frequencies[] = {250.0, 700.0, 1000.0, 1400.0, 4000.0};
    const Case cases[] = {
        {FilterModes::lowPass, 12.0f, 0.707f, {-0.34, -1.67, -2.97, -4.71, -12.52}},
        {FilterModes::lowPass, 48.0f, 0.707f, {-1.13, -6.86, -12.00, -18.88, -50.07}},
        {FilterModes::highPass, 12.0f, 8.0f, {-21.29, -1.96, 4.95, 0.12, -0.29}},
        {FilterModes::bandPass, 12.0f, 8.0f, {-15.53, 2.33, 7.96, 1.42, -6.78}},
    };
    for (const auto& c : cases)
        for (int i = 0; i < 5; ++i)
        {
            // Building the model inside the inner loop gives each frequency a filter at rest. The
            // level of -40 dBFS keeps the saturation close to linear, which the graph assumes.
            auto model = makeDrivenModel (FilterTypeIds::ladder, c.mode, 1000.0f, c.res, 0.0f, c.slope);
            const double graphDb = toDb (model->getMagnitudeForFrequency ((float)frequencies[i], 44100.0f));
            const double soundDb = smallSignalDb (*model, frequencies[i], minus40Db) - inputScaleDb;
            EXPECT_NEAR (graphDb, c.expectedDb[i], 0.1) << c.mode << " " << c.slope << " at " << frequencies[i];
            EXPECT_NEAR (soundDb, c.expectedDb[i], 0.1) << c.mode << " " << c.slope << " at " << frequencies[i];
        }
}

TEST (Ladder, SlopesSelectThePoleCountsAndBlendBetweenThem)
{
    auto graphAt = [] (float slope)
    {
        auto model = makeDrivenModel (FilterTypeIds::ladder, FilterModes::lowPass, 1000.0f, 3.0f, 0.0f, slope);
        return model->getMagnitudeForFrequency (1500.0f, 44100.0f);
    };
    // 30 lies halfway between 24 and 36, so both neighbours count half.
    EXPECT_NEAR (graphAt (30.0f), 0.5f * graphAt (24.0f) + 0.5f * graphAt (36.0f), 1e-6f);

    // The sound of each whole slope is exactly its pole output: a 24 dB run equals the blend at 24 of 12 .. 48.
    const auto signal = sineSignal (900.0, 3000, 0.3f);
    std::vector<float> out24, out30, out36;
    // Each slope has its own model but the same input. The blend can only match sample by sample
    // if the slope leaves the ladder's internal state alone and acts on the output mix.
    for (auto [slope, out] : {std::pair{24.0f, &out24}, std::pair{30.0f, &out30}, std::pair{36.0f, &out36}})
    {
        auto model = makeDrivenModel (FilterTypeIds::ladder, FilterModes::lowPass, 1000.0f, 3.0f, 0.0f, slope);
        for (float s : signal)
            out->push_back (model->processSample (s));
    }
    for (size_t i = 0; i < signal.size(); ++i)
        ASSERT_NEAR (out30[i], 0.5f * (out24[i] + out36[i]), 1e-6f) << i;
}

TEST (Ladder, SilenceGivesOnlyTheTinyNoise)
{
    for (float slope : {12.0f, 24.0f, 36.0f, 48.0f})
    {
        auto model = makeDrivenModel (FilterTypeIds::ladder, FilterModes::lowPass, 1000.0f, 10.0f, 0.0f, slope);
        float peak = 0.0f;
        for (int i = 0; i < 44100; ++i)
            peak = std::max (peak, std::abs (model->processSample (0.0f)));
        // Zero input must not give pure zero: the model adds a little noise of its own, which
        // stays below -100 dBFS even at resonance 10.
        EXPECT_GT (peak, 0.0f) << slope;
        EXPECT_LT (peak, 1.0e-5f) << slope;
    }
}

TEST (Ladder, OutputDependsOnlyOnTheHistory)
{
    auto a = makeDrivenModel (FilterTypeIds::ladder, FilterModes::lowPass, 800.0f, 5.0f, 30.0f, 48.0f);
    auto b = makeDrivenModel (FilterTypeIds::ladder, FilterModes::lowPass, 800.0f, 5.0f, 30.0f, 48.0f);
    const auto signal = sineSignal (300.0, 2000, 0.5f);
    // Exact equality also covers the noise: it has to repeat for each new model and may not come
    // from a generator shared between instances.
    for (float s : signal)
        ASSERT_EQ (a->processSample (s), b->processSample (s));
}

TEST (ModernLadder, ShelfModesAndRecovery)
{
    auto passThrough =
        makeDrivenModel (FilterTypeIds::modernLadder, FilterModes::shelfPeakShelf, 1000.0f, 6.0f, 0.0f, 50.0f);
    const auto signal = sineSignal (500.0, 1000, 0.5f);
    // In this mode the sound is the input times a constant 1.015, with no frequency shaping.
    for (float s : signal)
        ASSERT_NEAR (passThrough->processSample (s), s * 1.0150f, 1e-4f);

    auto peak = makeDrivenModel (FilterTypeIds::modernLadder, FilterModes::peak, 1000.0f, 24.0f, 0.0f, 100.0f);
    // 24 dB appears as 16 = 2^(24 / 6), with 6 dB counted as a factor of two; 10^(24 / 20) would
    // give 15.85.
    EXPECT_FLOAT_EQ (peak->getMagnitudeForFrequency (1000.0f, 44100.0f), 16.0f);

    auto model = makeDrivenModel (FilterTypeIds::modernLadder, FilterModes::lowPass, 1000.0f, 5.0f, 0.0f, 24.0f);
    for (float s : signal)
        model->processSample (s);
    // A NaN input is answered with 0, and it must not stay in the state, or the next sample would
    // be NaN as well.
    EXPECT_EQ (model->processSample (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_TRUE (std::isfinite (model->processSample (0.1f)));
}
} // namespace ladder_filter_test
