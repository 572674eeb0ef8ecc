/*
 * Builds the model for each filter type id and runs the engine through the swap between every pair
 * of types. Output must stay finite, and the audio path must allocate nothing, even while the swap
 * and its fade are in progress.
 */
#include "FilterTestHelpers.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorTestHelpers.h"

#include "filters/CleanSVF.h"

#include <gtest/gtest.h>

#include <typeinfo>

using namespace ql::test;

namespace
{
// Processing overwrites both buffers, so they are refilled before each round. The sine restarts at
// phase 0, and 512 samples hold about 11.6 periods, so its waveform jumps between rounds.
void fillImpulseAndSine (juce::AudioBuffer<float>& impulse, juce::AudioBuffer<float>& sine)
{
    impulse.clear();
    for (int c = 0; c < 2; ++c)
    {
        impulse.setSample (c, 0, 1.0f);
        for (int i = 0; i < sine.getNumSamples(); ++i)
            sine.setSample (c, i, std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * (float) i / 44100.0f));
    }
}
} // namespace

TEST (AllFilterTypes, EveryIdBuildsItsOwnModel)
{
    // Starts at 1 because id 0 gives the fallback type, which is checked after the loop.
    for (int id = 1; id < numFilterTypes; ++id)
    {
        auto model = createFilterTopology (id);
        EXPECT_NE (typeid (*model), typeid (CleanSVF)) << id;
        EXPECT_EQ (model->isMorphing(), id == FilterTypeIds::quorran || id == FilterTypeIds::morph) << id;
    }
    auto fallback = createFilterTopology (0);
    EXPECT_EQ (typeid (*fallback), typeid (CleanSVF));
}

TEST (AllFilterTypes, ImpulseAndFullScaleSineAcrossEverySwapStayFiniteWithoutAllocating)
{
    juce::AudioBuffer<float> impulse (2, 512), sine (2, 512);
    for (int from = 0; from < numFilterTypes; ++from)
        for (int to = 0; to < numFilterTypes; ++to)
        {
            CreativeFilter engine;
            // Choosing the mode by the target id covers two modes without doubling the number of
            // pairs.
            engine.setFilterMode (to % 2 == 0 ? FilterModes::lowPass : FilterModes::lowBandHigh);
            engine.prepare ({ 44100.0, 512, 2 });
            changeFilterType (engine, from);
            fillImpulseAndSine (impulse, sine);
            // Runs signal through the old model, so the swap does not start from silence.
            processBuffer (engine, sine);
            changeFilterType (engine, to); // built here, outside the count: the swap and fade happen below
            const auto allocations = countAllocations (
                [&]
                {
                    for (int round = 0; round < 3; ++round)
                    {
                        fillImpulseAndSine (impulse, sine);
                        processBuffer (engine, impulse);
                        processBuffer (engine, sine);
                        EXPECT_TRUE (allFinite (impulse)) << from << " -> " << to;
                        EXPECT_TRUE (allFinite (sine)) << from << " -> " << to;
                    }
                });
            EXPECT_EQ (allocations, 0u) << from << " -> " << to;
        }
}
