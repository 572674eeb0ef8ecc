#include <gtest/gtest.h>

#include "effects/dynamics/DynamicsHelpers.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
// How many representable floats lie between two finite floats of the same sign.
std::int64_t unitsApart (float a, float b)
{
    return std::abs ((std::int64_t) std::bit_cast<std::int32_t> (a) - (std::int64_t) std::bit_cast<std::int32_t> (b));
}
} // namespace

// The per-sample decibel conversion against 10^(dB/20) from the library: one unit in the last place at most,
// over an even sweep of -100..+100 dB, at whole decibels and at the ends of its range.
TEST (LevelConversion, ApproximateDecibelsStayWithinOneUnitOfTheExactGain)
{
    using DynamicsHelpers::approxDecibelsToGainOrZero;
    using DynamicsHelpers::decibelsToGainOrZero;

    std::int64_t worst = 0;
    float worstAt = 0.0f;
    const auto check = [&] (float dB) {
        const auto apart = unitsApart (approxDecibelsToGainOrZero (dB), decibelsToGainOrZero (dB));
        if (apart > worst)
        {
            worst = apart;
            worstAt = dB;
        }
    };

    constexpr int steps = 2'000'003;
    for (int i = 0; i <= steps; ++i)
        check (-100.0f + 200.0f * (float) i / (float) steps);
    for (int dB = -99; dB <= 100; ++dB)
        check ((float) dB);
    check (std::nextafter (-100.0f, 0.0f));
    check (-1.0e-30f);
    EXPECT_LE (worst, 1) << "at " << worstAt << " dB";

    EXPECT_EQ (approxDecibelsToGainOrZero (0.0f), 1.0f);
    EXPECT_EQ (approxDecibelsToGainOrZero (-20.0f), decibelsToGainOrZero (-20.0f));
    for (const auto silent : { -100.0f, -100.5f, -1.0e9f, -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN() })
        EXPECT_EQ (approxDecibelsToGainOrZero (silent), 0.0f) << silent;
}
