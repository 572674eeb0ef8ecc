#include "FilterTestHelpers.h"
#include "support/ProcessorTestHelpers.h"

#include "filters/FilterSaturation.h"
#include "filters/Korg35Filter.h"
#include "filters/SallenKeyFilter.h"

#include <gtest/gtest.h>

using namespace ql::test;

namespace
{
constexpr float minus40Db = 0.01f;

double normalisedTanFrequency (double frequency, double cutoff)
{
    const double pi = juce::MathConstants<double>::pi;
    return std::tan (pi * frequency / filterTestRate) / std::tan (pi * cutoff / filterTestRate);
}
} // namespace

TEST (Korg35, EveryModeSoundsTheSame)
{
    const auto signal = sineSignal (700.0, 2000, 0.8f);
    auto reference = makeDrivenModel (FilterTypeIds::korg35, 1, 1500.0f, 0.6f, 0.4f, 12.0f);
    std::vector<float> expected;
    for (float s : signal)
        expected.push_back (reference->processSample (s));

    for (int mode = 2; mode <= 11; ++mode)
    {
        auto model = makeDrivenModel (FilterTypeIds::korg35, mode, 1500.0f, 0.6f, 0.4f, 12.0f);
        for (size_t i = 0; i < signal.size(); ++i)
            ASSERT_EQ (model->processSample (signal[i]), expected[i]) << mode << " " << i;
    }
}

TEST (Korg35, DriveZeroAndNormalisation)
{
    auto model = makeDrivenModel (FilterTypeIds::korg35, 1, 1000.0f, 0.5f, 0.0f, 12.0f);
    auto& filter = dynamic_cast<Korg35Filter&> (*model);
    EXPECT_FLOAT_EQ (filter.driveGain, 0.5f);
    EXPECT_NEAR (filter.driveNorm, 2.1514, 1e-4);
    EXPECT_NEAR (filter.feedback, 1.0, 1e-9);
}

TEST (Korg35, SmallSignalFollowsTheLowPassFormula)
{
    for (float res : {0.2f, 0.5f, 0.99f})
    {
        const double k = 2.0 * res;
        auto reference = makeDrivenModel (FilterTypeIds::korg35, 1, 1000.0f, res, 0.0f, 12.0f);
        const double atFifty = smallSignalDb (*reference, 50.0, minus40Db);
        for (double frequency : {250.0, 500.0, 1000.0, 2000.0, 4000.0})
        {
            auto model = makeDrivenModel (FilterTypeIds::korg35, 1, 1000.0f, res, 0.0f, 12.0f);
            const double w = normalisedTanFrequency (frequency, 1000.0);
            const double re = 1.0 - (k + 1.0) * w * w;
            const double expectedDb = toDb (1.0 / std::sqrt (re * re + w * w));
            EXPECT_NEAR (smallSignalDb (*model, frequency, minus40Db) - atFifty, expectedDb, 0.5)
                << res << " at " << frequency;
            EXPECT_NEAR (toDb (model->getMagnitudeForFrequency ((float)frequency, (float)filterTestRate)), expectedDb,
                         0.01);
        }
    }
}

TEST (Korg35, RunawayStatesAreCleared)
{
    auto model = makeDrivenModel (FilterTypeIds::korg35, 1, 1000.0f, 0.5f, 0.0f, 12.0f);
    auto& filter = dynamic_cast<Korg35Filter&> (*model);
    filter.state1 = 51.0;
    filter.state2 = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ (model->processSample (0.0f), 0.0f);
    EXPECT_EQ (filter.state1, 0.0);
}

TEST (SallenKey, SmallSignalSoundMatchesGraphAndValues)
{
    struct Case
    {
        int mode;
        float res;
        double frequency, expectedDb;
    };
    const Case cases[] = {
        {FilterModes::lowPass, 0.707f, 500.0, -0.26},   {FilterModes::lowPass, 0.707f, 1000.0, -3.01},
        {FilterModes::lowPass, 0.707f, 2000.0, -12.39}, {FilterModes::lowPass, 0.707f, 5000.0, -28.69},
        {FilterModes::lowPass, 1.5f, 1000.0, 3.52},     {FilterModes::bandPass, 0.707f, 100.0, -17.00},
        {FilterModes::bandPass, 0.707f, 1000.0, 0.00},
    };
    for (const auto& c : cases)
    {
        auto model = makeDrivenModel (FilterTypeIds::sallenKey, c.mode, 1000.0f, c.res, 0.0f, 0.0f);
        const double graphDb = toDb (model->getMagnitudeForFrequency ((float)c.frequency, (float)filterTestRate));
        EXPECT_NEAR (graphDb, c.expectedDb, 0.05) << c.mode << " " << c.res << " " << c.frequency;
        EXPECT_NEAR (smallSignalDb (*model, c.frequency), graphDb, 0.05)
            << c.mode << " " << c.res << " " << c.frequency;
    }
}

TEST (SallenKey, OwnModeAndShelfWithoutShape)
{
    auto model = makeDrivenModel (FilterTypeIds::sallenKey, FilterModes::lowShelf, 1000.0f, 6.0f, 0.0f, 50.0f);
    auto& filter = dynamic_cast<SallenKeyFilter&> (*model);
    EXPECT_EQ (filter.mode, FilterModes::lowShelf);
    EXPECT_EQ (filter.filterMode, 1); // the base's mode stays as built
    EXPECT_EQ (filter.lowpassMix, 0.0);

    const auto signal = sineSignal (300.0, 2000, 0.7f);
    for (float s : signal)
        ASSERT_EQ (model->processSample (s), sat (5.5f * s));

    // prepare re-applies the own mode; reset keeps the envelope.
    const double envelope = filter.envelope;
    EXPECT_GT (envelope, 0.0);
    model->reset();
    EXPECT_EQ (filter.envelope, envelope);
    model->prepare ({48000.0, 512, 2});
    EXPECT_EQ (filter.modeWeights[SallenKeyFilter::wLS], 1.0);
    EXPECT_EQ (filter.state1 + filter.state2, 0.0);
}
