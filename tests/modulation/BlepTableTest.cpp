/*
 * Checks the MinBLEP kernel and the table of steps and ramps that belongs to it. The kernel tests
 * pin down the master residual and the limits on the cutoff. The table tests rebuild each entry's
 * kernel, apply the fade to it and compare it with the stored step, then check the stored ramp
 * against the integral of that step.
 */
#include "modulation/BlepTable.h"
#include "modulation/MinBlepKernel.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (MinBlepKernel, MasterResidualStartsAtOneAndDecays)
{
    const auto& master = MinBlepKernel::getMasterResidual();
    ASSERT_EQ (master.size(), 161u);
    EXPECT_NEAR (master.front(), 1.0f, 1.0e-6f);
    EXPECT_LT (std::abs (master.back()), 0.05f);

    MinBlepKernel kernel;
    ASSERT_EQ (kernel.getLength(), 161);
    for (int i = 0; i < 161; ++i)
        EXPECT_EQ (kernel.getKernel().getSample (0, i), master[(size_t) i]);
}

TEST (MinBlepKernel, CutoffIsClampedBeforeResampling)
{
    MinBlepKernel kernel;
    kernel.oversampleFactor = 4.0f;
    // setCutoff() resamples by itself, so the new length can be read at once. 5 is brought down to
    // 1, and 0 further below is raised to 0.001.
    kernel.setCutoff (5.0f);
    EXPECT_EQ (kernel.cutoff, 1.0f);
    EXPECT_EQ (kernel.getLength(), 80);

    kernel.setCutoff (0.0f);
    EXPECT_EQ (kernel.cutoff, 0.001f);
}

TEST (BlepTable, EntryLengthsAndFadeStarts)
{
    const int lengths[] = { 89, 178, 357, 718, 1437, 2875, 5750, 11500, 23000, 46000, 92000 };
    // The fade starts at nine tenths of the length, cut to a whole number: 2875 gives 2587.5 and
    // so 2587.
    const int fades[] = { 80, 160, 321, 646, 1293, 2587, 5175, 10350, 20700, 41400, 82800 };
    const auto& entries = BlepTable::get();

    for (int i = 0; i < BlepTable::numEntries; ++i)
    {
        SCOPED_TRACE (i);
        const auto& entry = entries[(size_t) i];
        EXPECT_EQ (entry.length, lengths[i]);
        EXPECT_EQ ((int) entry.step.size(), lengths[i]);
        EXPECT_EQ ((int) entry.ramp.size(), lengths[i]);
        EXPECT_EQ (BlepTable::fadeStart (entry.length), fades[i]);
    }
}

TEST (BlepTable, StepsAreFadedKernelsAndRampsEndAtZero)
{
    const auto& entries = BlepTable::get();

    for (int i = 0; i < BlepTable::numEntries; ++i)
    {
        SCOPED_TRACE (i);
        const auto& entry = entries[(size_t) i];
        const auto e = entry.length;
        const auto b = BlepTable::fadeStart (e);

        MinBlepKernel kernel;
        kernel.oversampleFactor = 4.0f;
        // The cutoff is written directly, not through setCutoff(), so resample() has to be called
        // by hand.
        kernel.cutoff = BlepTable::cutoffs[(size_t) i];
        kernel.resample();
        ASSERT_EQ (kernel.getLength(), e);
        const auto* unfaded = kernel.getKernel().getReadPointer (0);

        EXPECT_NEAR (entry.step[0], 1.0f, 1.0e-6f);
        for (int j = 0; j < e; ++j)
        {
            // The factor is 1 up to b and then falls in a straight line without reaching 0: with e
            // = 89 and b = 80 the last sample, 88, has 1 - 8 / 9 = 1 / 9.
            const auto factor = j < b ? 1.0 : 1.0 - (double) (j - b) / (e - b);
            ASSERT_NEAR (entry.step[(size_t) j], unfaded[j] * factor, 1.0e-6) << "sample " << j;
        }
        EXPECT_NEAR (entry.step[(size_t) (e - 1)], unfaded[e - 1] / (double) (e - b), 1.0e-6);

        float maxRamp = 0.0f;
        for (auto r : entry.ramp)
            maxRamp = std::max (maxRamp, std::abs (r));
        EXPECT_EQ (entry.ramp[0], 0.0f);
        EXPECT_LE (std::abs (entry.ramp[(size_t) (e - 1)]), 1.0e-5f * maxRamp);

        // The ramp is the trapezoidal integral of the step less one straight line: the per-sample difference
        // between the two is the same everywhere.
        auto offsetAt = [&entry] (int j) {
            // Needs j of at least 1. The slope of the subtracted line shows up here as a constant,
            // and that line is what brings the end of the ramp back to zero.
            return (double) entry.ramp[(size_t) j] - entry.ramp[(size_t) (j - 1)]
                 - 0.5 * ((double) entry.step[(size_t) (j - 1)] + entry.step[(size_t) j]);
        };
        EXPECT_NEAR (offsetAt (1), offsetAt (e - 1), 1.0e-5 * maxRamp);
        EXPECT_NEAR (offsetAt (1), offsetAt (e / 2), 1.0e-5 * maxRamp);
    }
}
