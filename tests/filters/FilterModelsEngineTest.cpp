/*
 * Switches a prepared engine between every ordered pair of eleven filter types, a type to itself
 * included, and checks that processing afterwards allocates no memory and gives finite output.
 * Each pair gets its own engine, which first plays a sine so that the outgoing model holds state
 * when the change comes.
 */
#include "FilterTestHelpers.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorTestHelpers.h"

#include <gtest/gtest.h>

using namespace ql::test;

namespace
{
// The models reached through the engine.
constexpr int nonlinearModels[] = {FilterTypeIds::saturatedSVF, FilterTypeIds::saturatedStageSVF,
                                   FilterTypeIds::unifiedSVF,   FilterTypeIds::oberheim,
                                   FilterTypeIds::korg35,       FilterTypeIds::sallenKey,
                                   FilterTypeIds::ladder,       FilterTypeIds::modernLadder,
                                   FilterTypeIds::biquad,       FilterTypeIds::multiPeak,
                                   FilterTypeIds::formant};

// The sine has full scale and starts at phase zero on each fill, so consecutive blocks join with a
// jump.
void fillImpulseAndSine (juce::AudioBuffer<float>& impulse, juce::AudioBuffer<float>& sine)
{
    impulse.clear();
    for (int c = 0; c < 2; ++c)
    {
        impulse.setSample (c, 0, 1.0f);
        for (int i = 0; i < sine.getNumSamples(); ++i)
            sine.setSample (c, i, std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * (float)i / 44100.0f));
    }
}
} // namespace

TEST (FilterModelsThroughTheEngine, ImpulseAndFullScaleSineAcrossSwapsStayFiniteWithoutAllocating)
{
    juce::AudioBuffer<float> impulse (2, 512), sine (2, 512);
    for (int from : nonlinearModels)
        for (int to : nonlinearModels)
        {
            CreativeFilter engine;
            engine.setFilterMode (FilterModes::lowPass);
            engine.prepare ({44100.0, 512, 2});
            changeFilterType (engine, from);
            fillImpulseAndSine (impulse, sine);
            processBuffer (engine, sine);
            changeFilterType (engine, to); // built here, outside the count: the swap and fade happen below
            const auto allocations = countAllocations (
                [&]
                {
                    // Four rounds of two 512-sample blocks make 4096 samples, about 93 ms, for the
                    // swap and fade to run in.
                    for (int round = 0; round < 4; ++round)
                    {
                        // Processing works in place, so the inputs must be written again each
                        // round.
                        fillImpulseAndSine (impulse, sine);
                        processBuffer (engine, impulse);
                        processBuffer (engine, sine);
                    }
                });
            EXPECT_EQ (allocations, 0u) << from << " -> " << to;
            // The buffers now hold the output of the fourth round.
            EXPECT_TRUE (allFinite (impulse)) << from << " -> " << to;
            EXPECT_TRUE (allFinite (sine)) << from << " -> " << to;
        }
}
