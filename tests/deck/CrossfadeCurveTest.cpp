// The crossfader curve's approximated gain against the exact formula through the library's pow: within the stated
// bound over every t in the fade (a stride through every float between 0 and 1, and the floats next to both ends)
// and every curve; the same bits as the exact formula at the ends, beyond them, for denormals and NaN; and the
// block form equal to the single-value form bit for bit.
#include "deck/CrossfadeCurve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
// t to the power c, then -100 p dB, as the crossfader's formula states it (0 from -100 dB down).
float exactCurveGain (float t, float c)
{
    const float a = -100.0f * std::pow (t, c);
    return a > -100.0f ? std::clamp (std::pow (10.0f, a * 0.05f), 0.0f, 1.0f) : 0.0f;
}

bool sameBits (float a, float b)
{
    return std::bit_cast<std::uint32_t> (a) == std::bit_cast<std::uint32_t> (b);
}

// The curve's whole range (1 to 6) in steps of a quarter, and a few values between.
std::vector<float> curves()
{
    std::vector<float> c { 1.01f, 2.7f, 4.5f, 5.99f };
    for (float v = 1.0f; v <= 6.0f; v += 0.25f)
        c.push_back (v);
    return c;
}
} // namespace

TEST (CrossfadeCurve, ApproximatedGainStaysWithinItsBoundOverTheWholeFade)
{
    std::vector<float> t;
    for (std::uint32_t b = 0x00800000u; b < 0x3f800000u; b += 9973) // the normal floats below 1
        t.push_back (std::bit_cast<float> (b));
    for (int k = 1; k <= 2000; ++k)
    {
        t.push_back (std::bit_cast<float> (0x3f800000u - (std::uint32_t) k)); // just below 1
        t.push_back (std::bit_cast<float> (0x00800000u + (std::uint32_t) k)); // just above the denormals
    }

    double worst = 0.0;
    for (float c : curves())
        for (float x : t)
        {
            const auto exact = (double) exactCurveGain (x, c);
            const auto approx = (double) CrossfadeCurve::approxGain (x, c);
            if (exact == 0.0 || approx == 0.0)
            {
                // At the -100 dB cut one side may have fallen to 0.
                ASSERT_LE (std::max (exact, approx), 1.00001e-5) << "t " << x << ", curve " << c;
                continue;
            }
            const auto error = std::abs (approx - exact) / exact;
            worst = std::max (worst, error);
            ASSERT_LE (error, (double) CrossfadeCurve::gainRelativeError) << "t " << x << ", curve " << c;
        }
    EXPECT_GT (worst, 0.0);
}

TEST (CrossfadeCurve, EndsBeyondThemDenormalsAndNaNKeepTheExactGain)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float cases[] = { 0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), 1.0e-40f,
                            std::nextafter (std::numeric_limits<float>::min(), 0.0f), 1.0f, std::nextafter (1.0f, 2.0f),
                            1.5f, 100.0f, std::numeric_limits<float>::max(), inf, -1.0e-30f, -0.5f, -1.0f, -3.0f, -inf, nan };
    for (float c : curves())
        for (float t : cases)
        {
            ASSERT_TRUE (sameBits (CrossfadeCurve::approxGain (t, c), exactCurveGain (t, c)))
                << "t " << t << ", curve " << c << ": " << CrossfadeCurve::approxGain (t, c) << " against "
                << exactCurveGain (t, c);
            ASSERT_TRUE (sameBits (CrossfadeCurve::exactGain (t, c), exactCurveGain (t, c))) << t << " " << c;
        }

    // The fade's ends: fully open and fully closed.
    EXPECT_EQ (CrossfadeCurve::approxGain (0.0f, 4.5f), 1.0f);
    EXPECT_EQ (CrossfadeCurve::approxGain (1.0f, 4.5f), 0.0f);
}

TEST (CrossfadeCurve, BlockFormEqualsTheSingleValueFormBitForBit)
{
    // Values inside the approximation's domain mixed with ends, values beyond them and NaN, so that groups of four
    // go through both the packed and the one-by-one way.
    const float pool[] = { 0.25f, 0.5f, 0.001f, 0.999f, 0.0f, 1.0f, 0.75f, 1.25f, -0.5f, 0.3f, 0.6f, 0.9f,
                           std::numeric_limits<float>::quiet_NaN(), 1.0e-40f, 0.1f, 0.2f };
    // Also whole runs inside the domain (start -1: a ramp through the fade), which go sixteen at a time.
    for (int n : { 0, 1, 2, 3, 4, 5, 7, 8, 13, 16, 17, 31, 32, 45, 64 })
        for (int start = -1; start < 16; start += 3)
            for (float c : { 1.0f, 3.0f, 4.5f })
            {
                std::vector<float> t ((size_t) n);
                for (int i = 0; i < n; ++i)
                    t[(size_t) i] = start < 0 ? (float) (i + 1) / (float) (n + 1) : pool[(size_t) ((start + i) % 16)];
                auto gains = t;
                CrossfadeCurve::approxGains (gains.data(), n, c);
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (sameBits (gains[(size_t) i], CrossfadeCurve::approxGain (t[(size_t) i], c)))
                        << n << " " << start << " " << i;
            }
}
