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
#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace ApproxMath
{
#if defined(__SSE2__)
// The lane operations the steps below are written in, for four lanes (SSE2) and, in a translation unit compiled
// for AVX2, eight. Each lane goes through the same operations whatever the width, so both give the same bits.
struct FourLanes
{
    using F = __m128;
    using I = __m128i;
    static constexpr int width = 4;
    static F set (float x) noexcept { return _mm_set1_ps (x); }
    static I set (int x) noexcept { return _mm_set1_epi32 (x); }
    static F load (const float* x) noexcept { return _mm_loadu_ps (x); }
    static void store (float* x, F v) noexcept { _mm_storeu_ps (x, v); }
    static F add (F a, F b) noexcept { return _mm_add_ps (a, b); }
    static F sub (F a, F b) noexcept { return _mm_sub_ps (a, b); }
    static F mul (F a, F b) noexcept { return _mm_mul_ps (a, b); }
    static F div (F a, F b) noexcept { return _mm_div_ps (a, b); }
    static F min (F a, F b) noexcept { return _mm_min_ps (a, b); }
    static F max (F a, F b) noexcept { return _mm_max_ps (a, b); }
    static F bitAnd (F a, F b) noexcept { return _mm_and_ps (a, b); }
    static F bitOr (F a, F b) noexcept { return _mm_or_ps (a, b); }
    static F bitXor (F a, F b) noexcept { return _mm_xor_ps (a, b); }
    static F andNot (F a, F b) noexcept { return _mm_andnot_ps (a, b); }
    static F greater (F a, F b) noexcept { return _mm_cmpgt_ps (a, b); }
    static F less (F a, F b) noexcept { return _mm_cmplt_ps (a, b); }
    static I bits (F a) noexcept { return _mm_castps_si128 (a); }
    static F floats (I a) noexcept { return _mm_castsi128_ps (a); }
    static I add (I a, I b) noexcept { return _mm_add_epi32 (a, b); }
    static I sub (I a, I b) noexcept { return _mm_sub_epi32 (a, b); }
    static I bitAnd (I a, I b) noexcept { return _mm_and_si128 (a, b); }
    static I bitOr (I a, I b) noexcept { return _mm_or_si128 (a, b); }
    static I shiftLeft (I a, int n) noexcept { return _mm_slli_epi32 (a, n); }
    static I shiftRight (I a, int n) noexcept { return _mm_srli_epi32 (a, n); }
    static I shiftRightSigned (I a, int n) noexcept { return _mm_srai_epi32 (a, n); }
    static F toFloat (I a) noexcept { return _mm_cvtepi32_ps (a); }
    static I toNearestInt (F a) noexcept { return _mm_cvtps_epi32 (a); }
};
#endif

#if defined(__AVX2__)
struct EightLanes
{
    using F = __m256;
    using I = __m256i;
    static constexpr int width = 8;
    static F set (float x) noexcept { return _mm256_set1_ps (x); }
    static I set (int x) noexcept { return _mm256_set1_epi32 (x); }
    static F load (const float* x) noexcept { return _mm256_loadu_ps (x); }
    static void store (float* x, F v) noexcept { _mm256_storeu_ps (x, v); }
    static F add (F a, F b) noexcept { return _mm256_add_ps (a, b); }
    static F sub (F a, F b) noexcept { return _mm256_sub_ps (a, b); }
    static F mul (F a, F b) noexcept { return _mm256_mul_ps (a, b); }
    static F div (F a, F b) noexcept { return _mm256_div_ps (a, b); }
    static F min (F a, F b) noexcept { return _mm256_min_ps (a, b); }
    static F max (F a, F b) noexcept { return _mm256_max_ps (a, b); }
    static F bitAnd (F a, F b) noexcept { return _mm256_and_ps (a, b); }
    static F bitOr (F a, F b) noexcept { return _mm256_or_ps (a, b); }
    static F bitXor (F a, F b) noexcept { return _mm256_xor_ps (a, b); }
    static F andNot (F a, F b) noexcept { return _mm256_andnot_ps (a, b); }
    static F greater (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_GT_OS); }
    static F less (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_LT_OS); }
    static I bits (F a) noexcept { return _mm256_castps_si256 (a); }
    static F floats (I a) noexcept { return _mm256_castsi256_ps (a); }
    static I add (I a, I b) noexcept { return _mm256_add_epi32 (a, b); }
    static I sub (I a, I b) noexcept { return _mm256_sub_epi32 (a, b); }
    static I bitAnd (I a, I b) noexcept { return _mm256_and_si256 (a, b); }
    static I bitOr (I a, I b) noexcept { return _mm256_or_si256 (a, b); }
    static I shiftLeft (I a, int n) noexcept { return _mm256_slli_epi32 (a, n); }
    static I shiftRight (I a, int n) noexcept { return _mm256_srli_epi32 (a, n); }
    static I shiftRightSigned (I a, int n) noexcept { return _mm256_srai_epi32 (a, n); }
    static F toFloat (I a) noexcept { return _mm256_cvtepi32_ps (a); }
    static I toNearestInt (F a) noexcept { return _mm256_cvtps_epi32 (a); }
};
#endif

#if defined(__SSE2__)
template <typename L>
inline typename L::F approxLog2 (typename L::F x) noexcept
{
    const auto bits = L::bits (x);
    auto exponent = L::sub (L::shiftRight (bits, 23), L::set (127));
    auto m = L::floats (L::bitOr (L::bitAnd (bits, L::set (0x007fffff)), L::set (0x3f800000)));
    // The mantissa into [sqrt 1/2, sqrt 2), where the series below is shortest.
    const auto high = L::greater (m, L::set (1.41421354f));
    m = L::mul (m, L::bitOr (L::bitAnd (high, L::set (0.5f)), L::andNot (high, L::set (1.0f))));
    exponent = L::sub (exponent, L::bits (high));
    // ln m = 2 atanh s with s = (m - 1) / (m + 1), |s| <= 0.1716: the series to s^9 (its rest is below 1e-9).
    const auto s = L::div (L::sub (m, L::set (1.0f)), L::add (m, L::set (1.0f)));
    const auto s2 = L::mul (s, s);
    auto p = L::add (L::set (2.0f / 7.0f), L::mul (s2, L::set (2.0f / 9.0f)));
    p = L::add (L::set (2.0f / 5.0f), L::mul (s2, p));
    p = L::add (L::set (2.0f / 3.0f), L::mul (s2, p));
    p = L::mul (s2, p);
    // 2 s + s p, over ln 2.
    const auto ln = L::add (L::add (s, s), L::mul (s, p));
    return L::add (L::toFloat (exponent), L::mul (ln, L::set (1.44269502f)));
}

template <typename L>
inline typename L::F approxExp2 (typename L::F y) noexcept
{
    // max and min take their second operand for a NaN: a NaN becomes -150, whose power is 0; 2^128 is infinite.
    y = L::min (L::max (y, L::set (-150.0f)), L::set (128.0f));
    const auto n = L::toNearestInt (y);
    const auto f = L::sub (y, L::toFloat (n)); // exact, |f| <= 1/2
    // 2^f by its Taylor series in f ln 2 to the 7th power (the rest is below 5.3e-9 relative).
    auto p = L::add (L::set (1.54035304e-4f), L::mul (f, L::set (1.52527338e-5f)));
    p = L::add (L::set (1.33335581e-3f), L::mul (f, p));
    p = L::add (L::set (9.61812911e-3f), L::mul (f, p));
    p = L::add (L::set (5.55041087e-2f), L::mul (f, p));
    p = L::add (L::set (2.40226507e-1f), L::mul (f, p));
    p = L::add (L::set (6.93147181e-1f), L::mul (f, p));
    p = L::add (L::set (1.0f), L::mul (f, p));
    // 2^n as two normal powers (n from -150 to 128), so that a result below 2^-126 rounds gradually to 0 and one
    // from 2^128 up overflows.
    const auto half = L::shiftRightSigned (n, 1);
    const auto rest = L::sub (n, half);
    const auto a = L::floats (L::shiftLeft (L::add (half, L::set (127)), 23));
    const auto b = L::floats (L::shiftLeft (L::add (rest, L::set (127)), 23));
    return L::mul (L::mul (p, a), b);
}

using Lanes = __m128;

inline Lanes approxLog2 (Lanes x) noexcept { return approxLog2<FourLanes> (x); }
inline Lanes approxExp2 (Lanes y) noexcept { return approxExp2<FourLanes> (y); }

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
