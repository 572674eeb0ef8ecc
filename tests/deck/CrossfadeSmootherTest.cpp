// The crossfader gain's smoother against juce's linear SmoothedValue, which divides where it multiplies by the
// reciprocal: over long moving ramps the two values stay within the stated bound (the difference does not grow),
// and wherever a target is held past the ramp both end on it exactly.
#include "deck/CrossfadeSmoother.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
using Exact = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

struct Ramp
{
    const char* name;
    std::function<float (int)> target;
};
} // namespace

TEST (CrossfadeSmoother, StaysWithinItsBoundOfTheDividedRampAndSettlesExactly)
{
    constexpr int length = 1'000'000;
    std::mt19937 random (7);
    std::vector<float> jumps (length / 700 + 1);
    for (auto& j : jumps)
        j = std::uniform_real_distribution<float> (0.0f, 1.0f) (random);

    const Ramp ramps[] = {
        { "slow sweeps", [] (int i) { return 0.5f + 0.5f * (float) std::sin (i * 1.0e-4); } },
        { "fast wobble", [] (int i) { return 0.5f + 0.49f * (float) std::sin (i * 0.05); } },
        { "steady climb", [] (int i) { return (float) (i % 100'000) / 100'000.0f; } },
        { "noise", [&] (int i) { return jumps[(size_t) (i / 3 % jumps.size())]; } },
        { "jumps and holds", [&] (int i) { return jumps[(size_t) (i / 700)]; } },
        { "wide range", [] (int i) { return 8.0f * (float) std::sin (i * 3.0e-3) + 0.001f * (float) (i % 7); } },
    };

    for (int steps : { 240, 220, 1, 0 })
        for (const auto& ramp : ramps)
        {
            SCOPED_TRACE (testing::Message() << ramp.name << ", " << steps << " steps");
            const auto largest = ramp.name == std::string ("wide range") ? 8.01f : 1.0f;
            const auto bound = CrossfadeSmoother::maxValueError (steps, largest);
            Exact exact (1.0f);
            CrossfadeSmoother ours (1.0f);
            exact.reset (steps);
            ours.reset (steps);

            float worstFirstHalf = 0.0f, worstSecondHalf = 0.0f;
            for (int i = 0; i < length; ++i)
            {
                const auto t = ramp.target (i);
                exact.setTargetValue (t);
                ours.setTargetValue (t);
                const auto a = exact.getNextValue(), b = ours.getNextValue();
                const auto difference = std::abs (a - b);
                ASSERT_LE (difference, bound) << "sample " << i << ": " << b << " against " << a;
                ASSERT_EQ (exact.isSmoothing(), ours.isSmoothing()) << i;
                if (! exact.isSmoothing())
                    ASSERT_EQ (a, b) << "settled at sample " << i;
                auto& worst = i < length / 2 ? worstFirstHalf : worstSecondHalf;
                worst = std::max (worst, difference);
            }
            // The difference has not grown over the second half.
            EXPECT_LE (worstSecondHalf, std::max (worstFirstHalf, bound * 0.5f));
        }
}
