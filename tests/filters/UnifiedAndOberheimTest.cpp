#include "FilterTestHelpers.h"
#include "support/ProcessorTestHelpers.h"

#include "filters/OberheimFilter.h"
#include "filters/UnifiedSVF.h"

#include <gtest/gtest.h>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace unified_and_oberheim_test
{

using namespace ql::test;

namespace
{
constexpr float minus40Db = 0.01f;

UnifiedSVF& asUnified (std::unique_ptr<FilterTopology>& model)
{
    return dynamic_cast<UnifiedSVF&> (*model);
}

OberheimFilter& asOberheim (std::unique_ptr<FilterTopology>& model)
{
    return dynamic_cast<OberheimFilter&> (*model);
}
} // namespace

TEST (UnifiedSvf, LoopGainFollowsTheThirdKnob)
{
    struct Case
    {
        float knob, expected;
    };
    for (const auto& c : {Case{0.0f, 0.2f}, Case{1.0f, 0.9412f}, Case{3.89f, 0.995f}, Case{10.0f, 0.995f}})
    {
        auto model = makeDrivenModel (FilterTypeIds::unifiedSVF, FilterModes::lowPass, 1000.0f, 0.707f, c.knob, 24.0f);
        EXPECT_NEAR (asUnified (model).feedback, c.expected, 1e-4f) << c.knob;
    }
}

TEST (UnifiedSvf, OneStageIsTheTwoPoleLowPassInSoundAndGraph)
{
    struct Case
    {
        double frequency, expectedDb;
    };
    for (const auto& c : {Case{100.0, 0.0}, Case{1000.0, -3.01}, Case{4000.0, -24.55}})
    {
        auto model = makeDrivenModel (FilterTypeIds::unifiedSVF, FilterModes::lowPass, 1000.0f, 0.707f, 0.0f, 12.0f);
        EXPECT_NEAR (toDb (model->getMagnitudeForFrequency ((float)c.frequency, (float)filterTestRate)), c.expectedDb,
                     0.02);
        EXPECT_NEAR (smallSignalDb (*model, c.frequency), c.expectedDb, 0.05) << c.frequency;
    }
}

TEST (UnifiedSvf, GraphBelowTheTangentFloor)
{
    for (int mode = 1; mode <= 11; ++mode)
    {
        auto model = makeDrivenModel (FilterTypeIds::unifiedSVF, mode, 20.0f, 0.707f, 0.0f, 24.0f, 0.0f, 96000.0);
        const float expected = mode == FilterModes::highPass || mode == FilterModes::highShelf ? 0.0f : 1.0f;
        EXPECT_EQ (model->getMagnitudeForFrequency (1000.0f, 96000.0f), expected) << mode;
    }
}

TEST (UnifiedSvf, SelfOscillationStaysNearFullScale)
{
    auto model = makeDrivenModel (FilterTypeIds::unifiedSVF, FilterModes::lowPass, 3000.0f, 2.0f, 0.0f, 48.0f);
    float peak = std::abs (model->processSample (1.0f));
    for (int i = 0; i < 441000; ++i)
        peak = std::max (peak, std::abs (model->processSample (0.0f)));
    EXPECT_LE (peak, 60.0f);
    EXPECT_GT (peak, 1.0f); // it does oscillate
}

TEST (UnifiedSvf, LowShelfAtZeroBoostPassesTheInput)
{
    auto model = makeDrivenModel (FilterTypeIds::unifiedSVF, FilterModes::lowShelf, 1000.0f, 0.0f, 0.0f, 48.0f);
    const auto signal = sineSignal (300.0, 4000, 0.5f);
    for (float s : signal)
        ASSERT_FLOAT_EQ (model->processSample (s), s);
}

TEST (UnifiedSvf, FractionalOrderBlendsNeighbouringStageCounts)
{
    // At 30 dB the output is halfway between the outputs after two and three stages; the graph blends likewise.
    auto model = makeDrivenModel (FilterTypeIds::unifiedSVF, FilterModes::lowPass, 1000.0f, 0.707f, 0.0f, 30.0f);
    auto& svf = asUnified (model);
    EXPECT_FLOAT_EQ (svf.order, 2.5f);
    const float m2 = [&]
    {
        svf.order = 2.0f;
        return svf.getMagnitudeForFrequency (4000.0f, 44100.0f);
    }();
    const float m3 = [&]
    {
        svf.order = 3.0f;
        return svf.getMagnitudeForFrequency (4000.0f, 44100.0f);
    }();
    svf.order = 2.5f;
    EXPECT_GT (svf.getMagnitudeForFrequency (4000.0f, 44100.0f), std::min (m2, m3));
    EXPECT_LT (svf.getMagnitudeForFrequency (4000.0f, 44100.0f), std::max (m2, m3));
}

TEST (Oberheim, LowPassPassesThreeQuartersAtDriveZero)
{
    for (float slope : {12.0f, 24.0f})
    {
        auto model = makeDrivenModel (FilterTypeIds::oberheim, FilterModes::lowPass, 1000.0f, 0.707f, 0.0f, slope);
        EXPECT_NEAR (smallSignalDb (*model, 20.0, minus40Db), slope == 12.0f ? -2.50 : -5.00, 0.05) << slope;
    }
    auto driven = makeDrivenModel (FilterTypeIds::oberheim, FilterModes::lowPass, 1000.0f, 0.707f, 100.0f, 12.0f);
    EXPECT_FLOAT_EQ (asOberheim (driven).driveGain, 10.0f);
    EXPECT_FLOAT_EQ (asOberheim (driven).makeUpGain(), 2.35f);
}

TEST (Oberheim, PeakGraphReadsTwoOverKAtTheCutoff)
{
    auto model = makeDrivenModel (FilterTypeIds::oberheim, FilterModes::peak, 1000.0f, 0.707f, 0.0f, 12.0f);
    auto& filter = asOberheim (model);
    // Column 21 of the first row: root 1.7388; one stage at theta pi / 4.
    EXPECT_NEAR (filter.stageDamping[0], 0.8133f, 2e-4f);
    EXPECT_NEAR (model->getMagnitudeForFrequency (20.0f, 44100.0f), 1.0f, 0.01f);
    EXPECT_NEAR (model->getMagnitudeForFrequency (1000.0f, 44100.0f), 2.459f, 0.002f);
}

TEST (Oberheim, LowShelfBoostsTheSoundWhileTheGraphShowsTheLowPass)
{
    auto model = makeDrivenModel (FilterTypeIds::oberheim, FilterModes::lowShelf, 1000.0f, 12.0f, 0.0f, 12.0f);
    EXPECT_NEAR (smallSignalDb (*model, 50.0, minus40Db), 10.20, 0.05);
    EXPECT_NEAR (model->getMagnitudeForFrequency (50.0f, 44100.0f), 1.0f, 0.01f);
    EXPECT_LT (model->getMagnitudeForFrequency (8000.0f, 44100.0f), 0.05f);
}

TEST (Oberheim, FullScaleSinesStayFinite)
{
    for (float cutoff : {20.0f, 1000.0f, 20000.0f})
        for (float res : {0.0f, 10.0f})
            for (float drive : {0.0f, 100.0f})
            {
                auto model = makeDrivenModel (FilterTypeIds::oberheim, FilterModes::lowPass, cutoff, res, drive, 96.0f);
                const auto signal = sineSignal (cutoff > 10000.0f ? 10000.0 : cutoff, 8820, 1.0f);
                for (float s : signal)
                    ASSERT_TRUE (std::isfinite (model->processSample (s))) << cutoff << " " << res << " " << drive;
            }
}
} // namespace unified_and_oberheim_test
