#include "FilterTestHelpers.h"
#include "support/ProcessorTestHelpers.h"

#include "filters/FilterSaturation.h"
#include "filters/SaturatedSVF.h"
#include "filters/SaturatedStageSVF.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ql::test;

TEST (FilterSaturation, ClipperValuesAndPeak)
{
    EXPECT_NEAR (sat (1.4924f), 0.8387f, 1e-4f);
    EXPECT_LT (sat (1.45f), sat (1.4924f));
    EXPECT_LT (sat (1.54f), sat (1.4924f));
    EXPECT_NEAR (sat (3.0f), 0.5714f, 1e-4f);
    EXPECT_NEAR (sat (10.0f), 0.1162f, 1e-4f);
    EXPECT_NEAR (sat (0.05f), 0.0499630f, 1e-7f);
    EXPECT_EQ (sat (-2.0f), -sat (2.0f));
}

TEST (FilterSaturation, PowerTableIsSharedAndHoldsTheRoots)
{
    const auto& table = getFilterPowerTable();
    EXPECT_NEAR (table[0][0], 0.1f, 1e-6f);
    EXPECT_NEAR (table[0][10], 0.8804f, 1e-4f);
    EXPECT_NEAR (table[0][255], 20.0f, 1e-4f);
    for (int j = 0; j < 256; j += 15)
    {
        EXPECT_NEAR (table[1][j] * table[1][j], table[0][j], 1e-5f * table[0][j]) << j;
        EXPECT_NEAR (std::pow (table[7][j], 8.0f), table[0][j], 1e-4f * table[0][j]) << j;
    }

    const FilterPowerTable* fromThreads[2] = {};
    std::thread a ([&] { fromThreads[0] = &getFilterPowerTable(); });
    std::thread b ([&] { fromThreads[1] = &getFilterPowerTable(); });
    a.join();
    b.join();
    EXPECT_EQ (fromThreads[0], &table);
    EXPECT_EQ (fromThreads[1], &table);
}

TEST (SaturatedSvf, InstancesDrawTheirOwnTolerances)
{
    SaturatedSVF first, second;
    bool anyDifferent = false;
    for (int i = 0; i < FilterTopology::maxStages; ++i)
    {
        for (auto* model : {&first, &second})
        {
            EXPECT_GE (model->tolerance[i], 0.985f);
            EXPECT_LE (model->tolerance[i], 1.015f);
        }
        anyDifferent = anyDifferent || first.tolerance[i] != second.tolerance[i];
    }
    EXPECT_TRUE (anyDifferent);
    EXPECT_EQ (first.knobSets[0][2].name, "Drive");
    EXPECT_EQ (first.knobSets[0][2].defaultValue, 25.0f);
    EXPECT_EQ (first.knobSets[0][2].centreValue, 50.0f);
}

TEST (SaturatedSvf, ResonanceRootComesFromThePowerTable)
{
    const auto& table = getFilterPowerTable();
    struct Case
    {
        float res, slope, expectedFirstQ;
    };
    const Case cases[] = {
        {0.707f, 12.0f, 0.70711f * 0.8804f}, // column 10, Q 0.6225
        {10.0f, 12.0f, 0.70711f * 20.0f},    // column 255, Q 14.14
        {0.707f, 24.0f, 0.54120f * table[1][10]},
        {10.0f, 24.0f, 0.54120f * std::sqrt (20.0f)},
    };
    for (const auto& c : cases)
    {
        auto model = makeDrivenModel (FilterTypeIds::saturatedSVF, FilterModes::lowPass, 1000.0f, c.res, 0.0f, c.slope);
        auto& svf = dynamic_cast<SaturatedSVF&> (*model);
        EXPECT_NEAR (svf.stageQ[0], c.expectedFirstQ, 2e-4f * c.expectedFirstQ) << c.res << " " << c.slope;
        EXPECT_NEAR (svf.stageR[0], 0.5f / c.expectedFirstQ, 2e-4f / c.expectedFirstQ);
    }
    auto model = makeDrivenModel (FilterTypeIds::saturatedSVF, FilterModes::lowPass, 1000.0f, 0.707f, 0.0f, 12.0f);
    EXPECT_NEAR (dynamic_cast<SaturatedSVF&> (*model).stageQ[0], 0.6225f, 1e-4f);
}

TEST (SaturatedSvf, SmallSignalSoundMatchesTheGraph)
{
    for (float slope : {12.0f, 24.0f})
        for (double frequency : {100.0, 1000.0, 2000.0, 4000.0})
        {
            auto model =
                makeDrivenModel (FilterTypeIds::saturatedSVF, FilterModes::lowPass, 1000.0f, 0.707f, 0.0f, slope);
            const double graphDb = toDb (model->getMagnitudeForFrequency ((float)frequency, (float)filterTestRate));
            EXPECT_NEAR (smallSignalDb (*model, frequency), graphDb, 0.1) << slope << " dB at " << frequency;
        }

    // Low shelf +12 dB at slope 96 dB (order 1): the lows rise by 12 dB in sound and graph.
    auto shelf = makeDrivenModel (FilterTypeIds::saturatedSVF, FilterModes::lowShelf, 1000.0f, 12.0f, 0.0f, 96.0f);
    EXPECT_NEAR (smallSignalDb (*shelf, 50.0), 12.0, 0.2);
    EXPECT_NEAR (toDb (shelf->getMagnitudeForFrequency (50.0f, (float)filterTestRate)), 12.0, 0.2);
}

TEST (SaturatedSvf, FullScaleAtFullDriveStaysFiniteAndBounded)
{
    auto model = makeDrivenModel (FilterTypeIds::saturatedSVF, FilterModes::lowPass, 1000.0f, 10.0f, 100.0f, 96.0f);
    auto& svf = dynamic_cast<SaturatedSVF&> (*model);
    const auto signal = sineSignal (1000.0, 44100, 1.0f);
    for (float s : signal)
    {
        const float y = model->processSample (s);
        ASSERT_TRUE (std::isfinite (y));
        for (int i = 0; i < FilterTopology::maxStages; ++i)
        {
            ASSERT_LE (std::abs (svf.bandState[i]), SaturatedSVF::stateBound);
            ASSERT_LE (std::abs (svf.lowState[i]), SaturatedSVF::stateBound);
        }
    }
}

TEST (SaturatedSvf, UnknownModesMixAsLowPass)
{
    for (int mode : {8, 9, 10, 11})
    {
        SaturatedSVF model;
        model.setFilterMode (mode);
        EXPECT_EQ (model.filterMode, mode);
        EXPECT_EQ (model.lowpassMix, 1.0);
        EXPECT_EQ (model.inputMix + model.bandpassMix + model.highpassMix + model.lowShelfMix + model.peakMix +
                       model.highShelfMix,
                   0.0);
    }
}

TEST (SaturatedStageSvf, OneStageQFollowsTheResonance)
{
    for (float res : {0.01f, 0.707f, 1.0f, 10.0f})
    {
        auto model =
            makeDrivenModel (FilterTypeIds::saturatedStageSVF, FilterModes::lowPass, 1000.0f, res, 0.0f, 12.0f);
        auto& svf = dynamic_cast<SaturatedStageSVF&> (*model);
        const float expectedQ = std::pow (10.0f, 0.12f * res); // 1.003, 1.216, 1.318, 15.85
        EXPECT_NEAR (0.5f / svf.coefR[0], expectedQ, 2e-4f * expectedQ) << res;
    }
}

TEST (SaturatedStageSvf, DriveIsSharedByThePreviousStageCount)
{
    auto model = makeDrivenModel (FilterTypeIds::saturatedStageSVF, FilterModes::lowPass, 1000.0f, 0.707f, 0.0f, 12.0f);
    auto& svf = dynamic_cast<SaturatedStageSVF&> (*model);
    EXPECT_EQ (svf.driveGain, 1.0);
    EXPECT_NEAR (svf.biasOffset, 0.0499630, 1e-7);

    svf.forceCoefficientUpdate();
    svf.setParameters (1000.0f, 0.707f, 100.0f, 96.0f);
    EXPECT_EQ (svf.activeStages, 8);
    EXPECT_NEAR (svf.driveGain, 11.0, 1e-9); // still shared by the one stage counted before
    svf.setParameters (1000.0f, 0.707f, 100.0f, 96.0f);
    EXPECT_NEAR (svf.driveGain, 2.25, 1e-6);
    EXPECT_NEAR (svf.stageBias, 0.05 * 2.25, 1e-7);
    EXPECT_NEAR (svf.biasOffset, (double)sat (0.1125f), 1e-7);
}

TEST (SaturatedStageSvf, SmallSignalSoundIsTheGraphTimesTheClipperSlope)
{
    const double clipperSlopeDb = toDb (0.99778); // sat'(0.05), once per stage
    for (int stages : {1, 2})
        for (double frequency : {200.0, 700.0, 1000.0, 2000.0, 5000.0})
        {
            auto model = makeDrivenModel (FilterTypeIds::saturatedStageSVF, FilterModes::lowPass, 1000.0f, 0.707f, 0.0f,
                                          12.0f * (float)stages);
            const double graphDb = toDb (model->getMagnitudeForFrequency ((float)frequency, (float)filterTestRate));
            EXPECT_NEAR (smallSignalDb (*model, frequency), graphDb + stages * clipperSlopeDb, 0.05)
                << stages << " stages at " << frequency;
        }
}

TEST (SaturatedStageSvf, NonFiniteInputClearsTheStatesAndFilteringResumes)
{
    auto model = makeDrivenModel (FilterTypeIds::saturatedStageSVF, FilterModes::lowPass, 1000.0f, 2.0f, 30.0f, 24.0f);
    auto fresh = makeDrivenModel (FilterTypeIds::saturatedStageSVF, FilterModes::lowPass, 1000.0f, 2.0f, 30.0f, 24.0f);
    const auto signal = sineSignal (440.0, 2000, 0.5f);
    for (int i = 0; i < 1000; ++i)
        model->processSample (signal[(size_t)i]);

    EXPECT_EQ (model->processSample (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    auto& svf = dynamic_cast<SaturatedStageSVF&> (*model);
    for (int i = 0; i < FilterTopology::maxStages; ++i)
        EXPECT_EQ (svf.bandState[i] + svf.lowState[i] + svf.dcState[i], 0.0) << i;

    fresh->reset();
    for (int i = 1000; i < 2000; ++i)
        ASSERT_EQ (model->processSample (signal[(size_t)i]), fresh->processSample (signal[(size_t)i])) << i;
}
