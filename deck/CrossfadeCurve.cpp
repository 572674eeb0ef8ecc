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
__m128 approxLanes (__m128 t, float c) noexcept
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
    for (; i + 4 <= n; i += 4)
    {
        const auto x = _mm_loadu_ps (t + i);
        const auto inDomain = _mm_and_ps (_mm_cmpge_ps (x, _mm_set1_ps (smallestNormal)), _mm_cmplt_ps (x, _mm_set1_ps (1.0f)));
        if (_mm_movemask_ps (inDomain) == 0xf)
            _mm_storeu_ps (t + i, approxLanes (x, c));
        else
            for (int k = i; k < i + 4; ++k)
                t[k] = approxGain (t[k], c);
    }
#endif
    for (; i < n; ++i)
        t[i] = approxGain (t[i], c);
}
} // namespace CrossfadeCurve
