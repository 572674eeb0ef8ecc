#pragma once

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// One second-order topology-preserving state-variable section with left and right integrator states. The
// crossovers use its high-pass and low-pass outputs; `gain` is kept for owners that shape levels with it.
struct SvfSection
{
    struct Outputs
    {
        float hp, bp, lp;
    };

    double sampleRate = 44100.0;
    float g = 0.0f;       // frequency warp tan(pi f / fs)
    float r = 0.7071f;    // damping; the feedback factor is 2r
    float gain = 1.0f;    // linear
    float s1Left = 0.0f, s1Right = 0.0f, s2Left = 0.0f, s2Right = 0.0f;

    // Frequency limited to 20 .. max(0.45 fs, 20) Hz, quality to at least 0.05.
    void setCoefficients (float frequency, float quality, float gainDb) noexcept
    {
        const auto rate = (float) sampleRate;
        const auto top = std::max (0.45f * rate, 20.0f);
        const auto f = std::clamp (frequency, 20.0f, top);
        g = std::tan (3.14159265358979f * f / rate);
        r = 1.0f / (2.0f * std::max (quality, 0.05f));
        gain = std::pow (10.0f, gainDb / 20.0f);
    }

    void resetStates() noexcept { s1Left = s1Right = s2Left = s2Right = 0.0f; }

    static Outputs step (float x, float gw, float k, float& s1, float& s2) noexcept
    {
        const auto hp = (x - (gw + k) * s1 - s2) / (1.0f + gw * k + gw * gw);
        const auto bp = gw * hp + s1;
        const auto lp = gw * bp + s2;
        s1 = bp + gw * hp;
        s2 = lp + gw * bp;
        return { hp, bp, lp };
    }

#if defined(__SSE2__)
    // step's arithmetic in four lanes, each lane a channel of some section: the same operations in the same order,
    // so each lane gives the bits step gives. A lane's coefficients come from its section's coefficientsOf.
    struct Lanes
    {
        __m128 hp, bp, lp;
    };
    struct LaneCoefficients
    {
        __m128 gw, gwPlusK, denominator;
    };

    // The coefficients of lanes 0 and 1 from section a and of lanes 2 and 3 from section b.
    static LaneCoefficients coefficientsOf (const SvfSection& a, const SvfSection& b) noexcept
    {
        const auto of = [] (const SvfSection& section, auto what) { return what (section.g, 2.0f * section.r); };
        const auto gw = [] (float g, float) { return g; };
        const auto gwPlusK = [] (float g, float k) { return g + k; };
        const auto denominator = [] (float g, float k) { return 1.0f + g * k + g * g; };
        return { _mm_setr_ps (of (a, gw), of (a, gw), of (b, gw), of (b, gw)),
                 _mm_setr_ps (of (a, gwPlusK), of (a, gwPlusK), of (b, gwPlusK), of (b, gwPlusK)),
                 _mm_setr_ps (of (a, denominator), of (a, denominator), of (b, denominator), of (b, denominator)) };
    }

    static Lanes step (__m128 x, const LaneCoefficients& c, __m128& s1, __m128& s2) noexcept
    {
        const auto hp = _mm_div_ps (_mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (c.gwPlusK, s1)), s2), c.denominator);
        const auto bp = _mm_add_ps (_mm_mul_ps (c.gw, hp), s1);
        const auto lp = _mm_add_ps (_mm_mul_ps (c.gw, bp), s2);
        s1 = _mm_add_ps (bp, _mm_mul_ps (c.gw, hp));
        s2 = _mm_add_ps (lp, _mm_mul_ps (c.gw, bp));
        return { hp, bp, lp };
    }

    // The states of sections a (lanes 0 and 1, left and right) and b (lanes 2 and 3), and back.
    static void loadStates (const SvfSection& a, const SvfSection& b, __m128& s1, __m128& s2) noexcept
    {
        s1 = _mm_setr_ps (a.s1Left, a.s1Right, b.s1Left, b.s1Right);
        s2 = _mm_setr_ps (a.s2Left, a.s2Right, b.s2Left, b.s2Right);
    }
    static void storeStates (SvfSection& a, SvfSection& b, __m128 s1, __m128 s2) noexcept
    {
        alignas (16) float one[4], two[4];
        _mm_store_ps (one, s1);
        _mm_store_ps (two, s2);
        a.s1Left = one[0], a.s1Right = one[1], b.s1Left = one[2], b.s1Right = one[3];
        a.s2Left = two[0], a.s2Right = two[1], b.s2Left = two[2], b.s2Right = two[3];
    }
#endif

    Outputs processLeft (float x) noexcept { return step (x, g, 2.0f * r, s1Left, s2Left); }
    Outputs processRight (float x) noexcept { return step (x, g, 2.0f * r, s1Right, s2Right); }
    Outputs process (int channel, float x) noexcept { return channel == 0 ? processLeft (x) : processRight (x); }
};
