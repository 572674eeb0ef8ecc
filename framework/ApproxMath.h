#pragma once

// Base-2 logarithm and power for per-sample gain paths, four floats at a time, in place of the library's log2f,
// log10f, exp2f and powf (which run one value per call). The single-value forms give the same bits as a lane of
// the block forms, so a path may mix them freely.
//
// Stated bounds (checked against the library's double functions over the whole float range by ApproxMathTest):
// - approxLog2 (x), x a positive normal float: |approxLog2 (x) - log2 (x)| <= 1e-7 + 1.2e-7 |log2 (x)|.
//   Zero, denormals, negatives, infinities and NaN are outside its domain: the callers clamp first.
// - approxExp2 (y), -126 <= y < 128: relative error at most 2e-7 (just below 128, where the exact power is within
//   that of the largest float, it may be infinite). Below -126 the result goes gradually to 0 (within 2e-7
//   relative or 2^-149 absolute); at or below -150, and for NaN, it is 0; from 128 up it is infinite.
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ApproxMath
{
#if defined(__SSE2__)
using Lanes = __m128;

inline Lanes approxLog2 (Lanes x) noexcept
{
    const auto bits = _mm_castps_si128 (x);
    auto exponent = _mm_sub_epi32 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (127));
    auto m = _mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)), _mm_set1_epi32 (0x3f800000)));
    // The mantissa into [sqrt 1/2, sqrt 2), where the series below is shortest.
    const auto high = _mm_cmpgt_ps (m, _mm_set1_ps (1.41421354f));
    m = _mm_mul_ps (m, _mm_or_ps (_mm_and_ps (high, _mm_set1_ps (0.5f)), _mm_andnot_ps (high, _mm_set1_ps (1.0f))));
    exponent = _mm_sub_epi32 (exponent, _mm_castps_si128 (high));
    // ln m = 2 atanh s with s = (m - 1) / (m + 1), |s| <= 0.1716: the series to s^9 (its rest is below 1e-9).
    const auto s = _mm_div_ps (_mm_sub_ps (m, _mm_set1_ps (1.0f)), _mm_add_ps (m, _mm_set1_ps (1.0f)));
    const auto s2 = _mm_mul_ps (s, s);
    auto p = _mm_add_ps (_mm_set1_ps (2.0f / 7.0f), _mm_mul_ps (s2, _mm_set1_ps (2.0f / 9.0f)));
    p = _mm_add_ps (_mm_set1_ps (2.0f / 5.0f), _mm_mul_ps (s2, p));
    p = _mm_add_ps (_mm_set1_ps (2.0f / 3.0f), _mm_mul_ps (s2, p));
    p = _mm_mul_ps (s2, p);
    // 2 s + s p, over ln 2.
    const auto ln = _mm_add_ps (_mm_add_ps (s, s), _mm_mul_ps (s, p));
    return _mm_add_ps (_mm_cvtepi32_ps (exponent), _mm_mul_ps (ln, _mm_set1_ps (1.44269502f)));
}

inline Lanes approxExp2 (Lanes y) noexcept
{
    // max and min take their second operand for a NaN: a NaN becomes -150, whose power is 0; 2^128 is infinite.
    y = _mm_min_ps (_mm_max_ps (y, _mm_set1_ps (-150.0f)), _mm_set1_ps (128.0f));
    const auto n = _mm_cvtps_epi32 (y); // to the nearest integer
    const auto f = _mm_sub_ps (y, _mm_cvtepi32_ps (n)); // exact, |f| <= 1/2
    // 2^f by its Taylor series in f ln 2 to the 7th power (the rest is below 5.3e-9 relative).
    auto p = _mm_add_ps (_mm_set1_ps (1.54035304e-4f), _mm_mul_ps (f, _mm_set1_ps (1.52527338e-5f)));
    p = _mm_add_ps (_mm_set1_ps (1.33335581e-3f), _mm_mul_ps (f, p));
    p = _mm_add_ps (_mm_set1_ps (9.61812911e-3f), _mm_mul_ps (f, p));
    p = _mm_add_ps (_mm_set1_ps (5.55041087e-2f), _mm_mul_ps (f, p));
    p = _mm_add_ps (_mm_set1_ps (2.40226507e-1f), _mm_mul_ps (f, p));
    p = _mm_add_ps (_mm_set1_ps (6.93147181e-1f), _mm_mul_ps (f, p));
    p = _mm_add_ps (_mm_set1_ps (1.0f), _mm_mul_ps (f, p));
    // 2^n as two normal powers (n from -150 to 128), so that a result below 2^-126 rounds gradually to 0 and one
    // from 2^128 up overflows.
    const auto half = _mm_srai_epi32 (n, 1);
    const auto rest = _mm_sub_epi32 (n, half);
    const auto a = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (half, _mm_set1_epi32 (127)), 23));
    const auto b = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (rest, _mm_set1_epi32 (127)), 23));
    return _mm_mul_ps (_mm_mul_ps (p, a), b);
}

inline Lanes load (const float* x) noexcept { return _mm_loadu_ps (x); }
inline void store (float* x, Lanes v) noexcept { _mm_storeu_ps (x, v); }
inline Lanes broadcast (float x) noexcept { return _mm_set1_ps (x); }
inline float first (Lanes v) noexcept { return _mm_cvtss_f32 (v); }
#else
// The same steps one value at a time, for targets without SSE2.
struct Lanes
{
    float v[4];
};

inline float bitsToFloat (std::uint32_t b) noexcept
{
    float x;
    std::memcpy (&x, &b, sizeof x);
    return x;
}

inline float approxLog2One (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    auto exponent = (std::int32_t) (bits >> 23) - 127;
    auto m = bitsToFloat ((bits & 0x007fffffu) | 0x3f800000u);
    if (m > 1.41421354f)
    {
        m *= 0.5f;
        ++exponent;
    }
    else
    {
        m *= 1.0f;
    }
    const float s = (m - 1.0f) / (m + 1.0f);
    const float s2 = s * s;
    float p = 2.0f / 7.0f + s2 * (2.0f / 9.0f);
    p = 2.0f / 5.0f + s2 * p;
    p = 2.0f / 3.0f + s2 * p;
    p = s2 * p;
    const float ln = (s + s) + s * p;
    return (float) exponent + ln * 1.44269502f;
}

inline float approxExp2One (float y) noexcept
{
    y = y > -150.0f ? y : -150.0f;
    y = y < 128.0f ? y : 128.0f;
    const auto n = (std::int32_t) __builtin_rintf (y);
    const float f = y - (float) n;
    float p = 1.54035304e-4f + f * 1.52527338e-5f;
    p = 1.33335581e-3f + f * p;
    p = 9.61812911e-3f + f * p;
    p = 5.55041087e-2f + f * p;
    p = 2.40226507e-1f + f * p;
    p = 6.93147181e-1f + f * p;
    p = 1.0f + f * p;
    const auto half = n >> 1;
    const auto rest = n - half;
    return (p * bitsToFloat ((std::uint32_t) (half + 127) << 23)) * bitsToFloat ((std::uint32_t) (rest + 127) << 23);
}

inline Lanes approxLog2 (Lanes x) noexcept
{
    for (auto& v : x.v)
        v = approxLog2One (v);
    return x;
}
inline Lanes approxExp2 (Lanes y) noexcept
{
    for (auto& v : y.v)
        v = approxExp2One (v);
    return y;
}
inline Lanes load (const float* x) noexcept { return { { x[0], x[1], x[2], x[3] } }; }
inline void store (float* x, Lanes v) noexcept { std::memcpy (x, v.v, sizeof v.v); }
inline Lanes broadcast (float x) noexcept { return { { x, x, x, x } }; }
inline float first (Lanes v) noexcept { return v.v[0]; }
#endif

inline float approxLog2 (float x) noexcept { return first (approxLog2 (broadcast (x))); }
inline float approxExp2 (float y) noexcept { return first (approxExp2 (broadcast (y))); }

// Applies a four-lane function to n values, in place or from in to out; the last few go through a padded copy.
template <typename Function>
void forEachFour (const float* in, float* out, int n, Function&& function) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        store (out + i, function (load (in + i)));
    if (i < n)
    {
        float pad[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
        for (int k = i; k < n; ++k)
            pad[k - i] = in[k];
        store (pad, function (load (pad)));
        for (int k = i; k < n; ++k)
            out[k] = pad[k - i];
    }
}
} // namespace ApproxMath

namespace ApproxMath
{
// approxLog2 and approxExp2 of n values, from in to out (which may be the same array).
inline void approxLog2 (const float* in, float* out, int n) noexcept
{
    forEachFour (in, out, n, [] (Lanes x) { return approxLog2 (x); });
}
inline void approxExp2 (const float* in, float* out, int n) noexcept
{
    forEachFour (in, out, n, [] (Lanes y) { return approxExp2 (y); });
}
} // namespace ApproxMath
