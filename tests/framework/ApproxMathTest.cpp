// The four-lane logarithm and power against the library's double functions: the bounds the header states, over the
// whole float range (a stride through every bit pattern plus each power of two and its neighbours), at the clamps,
// for denormals, infinities and NaN; and the block forms equal to the single-value forms bit for bit.
#include "framework/ApproxMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
bool sameBits (float a, float b)
{
    return std::bit_cast<std::uint32_t> (a) == std::bit_cast<std::uint32_t> (b);
}

// Every 997th bit pattern from first to last, then each power of two in range with its four neighbours.
template <typename Check>
void forFloatsBetween (std::uint32_t first, std::uint32_t last, Check&& check)
{
    for (std::uint64_t b = first; b <= last; b += 997)
        check (std::bit_cast<float> ((std::uint32_t) b));
    for (std::uint32_t e = 0; e < 255; ++e)
        for (std::int32_t d = -2; d <= 2; ++d)
        {
            const auto b = (std::int64_t) (e << 23) + d;
            if (b >= (std::int64_t) first && b <= (std::int64_t) last)
                check (std::bit_cast<float> ((std::uint32_t) b));
        }
    check (std::bit_cast<float> (first));
    check (std::bit_cast<float> (last));
}

constexpr std::uint32_t smallestNormalBits = 0x00800000u, largestFiniteBits = 0x7f7fffffu;
} // namespace

TEST (ApproxMath, Log2StaysWithinItsBoundOverEveryPositiveNormalFloat)
{
    double worst = 0.0;
    forFloatsBetween (smallestNormalBits, largestFiniteBits, [&] (float x) {
        const auto exact = std::log2 ((double) x);
        const auto error = std::abs ((double) ApproxMath::approxLog2 (x) - exact);
        const auto bound = 1.0e-7 + 1.2e-7 * std::abs (exact);
        worst = std::max (worst, error / bound);
        ASSERT_LE (error, bound) << x;
    });
    EXPECT_GT (worst, 0.1); // the bound is not slack by orders of magnitude

    // Exact powers of two give their exponent.
    for (int e = -126; e <= 127; ++e)
        ASSERT_EQ (ApproxMath::approxLog2 (std::ldexp (1.0f, e)), (float) e) << e;
}

TEST (ApproxMath, Exp2StaysWithinItsBoundAndGoesGraduallyToZero)
{
    const auto check = [] (float y) {
        const auto exact = std::exp2 ((double) y);
        const auto approx = (double) ApproxMath::approxExp2 (y);
        const auto largest = (double) std::numeric_limits<float>::max();
        if (y >= -126.0f && y < 128.0f && (std::isfinite (approx) || exact * (1.0 + 2.0e-7) < largest))
            ASSERT_LE (std::abs (approx - exact), 2.0e-7 * exact) << y;
        else if (y < -126.0f && y > -150.0f)
            ASSERT_LE (std::abs (approx - exact), std::max (2.0e-7 * exact, std::ldexp (1.0, -149))) << y;
        else if (y <= -150.0f)
            ASSERT_EQ (approx, 0.0) << y;
        else
            ASSERT_EQ (approx, std::numeric_limits<double>::infinity()) << y;
    };
    forFloatsBetween (0u, 0x7f800000u, check);          // 0 and the positive floats to infinity
    forFloatsBetween (0x80000000u, 0xff800000u, check); // -0 and the negative floats to minus infinity

    EXPECT_EQ (ApproxMath::approxExp2 (0.0f), 1.0f);
    EXPECT_EQ (ApproxMath::approxExp2 (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ (ApproxMath::approxExp2 (-std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ (ApproxMath::approxExp2 (std::numeric_limits<float>::denorm_min()), 1.0f);
    EXPECT_EQ (ApproxMath::approxExp2 (std::numeric_limits<float>::infinity()), std::numeric_limits<float>::infinity());
    for (int n = -149; n <= 127; ++n)
        ASSERT_EQ (ApproxMath::approxExp2 ((float) n), std::ldexp (1.0f, n)) << n;
}

TEST (ApproxMath, BlockFormsEqualTheSingleValueFormsBitForBit)
{
    for (int n = 0; n <= 11; ++n)
    {
        std::vector<float> x ((size_t) n), log ((size_t) n), power ((size_t) n);
        for (int i = 0; i < n; ++i)
            x[(size_t) i] = std::ldexp (1.0f + 0.37f * (float) i, 3 * i - 17);
        ApproxMath::approxLog2 (x.data(), log.data(), n);
        ApproxMath::approxExp2 (log.data(), power.data(), n);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_TRUE (sameBits (log[(size_t) i], ApproxMath::approxLog2 (x[(size_t) i]))) << n << " " << i;
            ASSERT_TRUE (sameBits (power[(size_t) i], ApproxMath::approxExp2 (log[(size_t) i]))) << n << " " << i;
        }
        // In place too.
        ApproxMath::approxLog2 (x.data(), x.data(), n);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE (sameBits (x[(size_t) i], log[(size_t) i])) << n << " " << i;
    }
}
