#include "deck/CrossfadeCurve.h"

#include "framework/ApproxMath.h"

#include <cmath>
#include <limits>

namespace
{
constexpr float smallestNormal = std::numeric_limits<float>::min();
constexpr float gainExponentPerPower = -16.6096404f; // 10^(-5 p) = 2^(-5 log2 (10) p)

bool inApproxDomain (float t) noexcept
{
    return t >= smallestNormal && t < 1.0f;
}

#if defined(__SSE2__)
// The gain of four values of t, all in the approximation's domain.
[[gnu::always_inline]] inline __m128 approxLanes (__m128 t, float c) noexcept
{
    const auto p = ApproxMath::approxExp2 (_mm_mul_ps (_mm_set1_ps (c), ApproxMath::approxLog2 (t)));
    const auto audible = _mm_cmpgt_ps (_mm_mul_ps (p, _mm_set1_ps (-100.0f)), _mm_set1_ps (-100.0f));
    auto g = ApproxMath::approxExp2 (_mm_mul_ps (p, _mm_set1_ps (gainExponentPerPower)));
    g = _mm_min_ps (_mm_max_ps (g, _mm_setzero_ps()), _mm_set1_ps (1.0f));
    return _mm_and_ps (audible, g);
}

float approxInDomain (float t, float c) noexcept
{
    return _mm_cvtss_f32 (approxLanes (_mm_set1_ps (t), c));
}
#else
float approxInDomain (float t, float c) noexcept
{
    const auto p = ApproxMath::approxExp2 (c * ApproxMath::approxLog2 (t));
    if (! (p * -100.0f > -100.0f))
        return 0.0f;
    const auto g = ApproxMath::approxExp2 (p * gainExponentPerPower);
    return g < 0.0f ? 0.0f : (g > 1.0f ? 1.0f : g);
}
#endif
} // namespace

namespace CrossfadeCurve
{
float exactGain (float t, float c) noexcept
{
    // A fade's ends need no power: 0 to a positive power is 0, and 1 to any power is 1.
    float p = 0.0f;
    if (t == 0.0f && c > 0.0f)
        p = 0.0f;
    else if (t == 1.0f)
        p = 1.0f;
    else
        p = std::pow (t, c);

    // At p = 0 the gain is 10 to the power -0, which is 1.
    if (p == 0.0f)
        return 1.0f;
    const auto a = -100.0f * p;
    if (! (a > -100.0f))
        return 0.0f;
    const auto g = std::pow (10.0f, a * 0.05f);
    return g < 0.0f ? 0.0f : (g > 1.0f ? 1.0f : g);
}

float approxGain (float t, float c) noexcept
{
    return inApproxDomain (t) ? approxInDomain (t, c) : exactGain (t, c);
}

void approxGains (float* t, int n, float c) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    const auto inDomain = [] (__m128 x) {
        return _mm_movemask_ps (_mm_and_ps (_mm_cmpge_ps (x, _mm_set1_ps (smallestNormal)), _mm_cmplt_ps (x, _mm_set1_ps (1.0f))));
    };
    // Four values at a time, or one by one where some of the four are outside the domain.
    const auto four = [&] (float* x) {
        const auto v = _mm_loadu_ps (x);
        if (inDomain (v) == 0xf)
            _mm_storeu_ps (x, approxLanes (v, c));
        else
            for (int k = 0; k < 4; ++k)
                x[k] = approxGain (x[k], c);
    };
    // Sixteen at a time where all are in the domain: four independent chains of dependent steps side by side.
    for (; i + 16 <= n; i += 16)
    {
        const auto x0 = _mm_loadu_ps (t + i), x1 = _mm_loadu_ps (t + i + 4);
        const auto x2 = _mm_loadu_ps (t + i + 8), x3 = _mm_loadu_ps (t + i + 12);
        if ((inDomain (x0) & inDomain (x1) & inDomain (x2) & inDomain (x3)) != 0xf)
        {
            for (int k = 0; k < 16; k += 4)
                four (t + i + k);
            continue;
        }
        const auto g0 = approxLanes (x0, c), g1 = approxLanes (x1, c);
        const auto g2 = approxLanes (x2, c), g3 = approxLanes (x3, c);
        _mm_storeu_ps (t + i, g0);
        _mm_storeu_ps (t + i + 4, g1);
        _mm_storeu_ps (t + i + 8, g2);
        _mm_storeu_ps (t + i + 12, g3);
    }
    for (; i + 4 <= n; i += 4)
        four (t + i);
#endif
    for (; i < n; ++i)
        t[i] = approxGain (t[i], c);
}
} // namespace CrossfadeCurve
