#pragma once

#include "filters/FilterMath.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define QUILLON_PACKED_LANES 1
#else
#define QUILLON_PACKED_LANES 0
#endif

// The arithmetic the per-sample solvers of the nonlinear models are written in, for one channel (plain double,
// bool masks) and for two channels side by side (DoublePair, one SSE2 register of two doubles). A solver written
// once against these functions does the same operations in the same order on each lane, so the stereo form gives
// each channel exactly what the one-channel form gives it. Lanes that have converged are masked, not stopped.
namespace lanes
{
inline double select (bool mask, double a, double b) noexcept { return mask ? a : b; }
inline bool anyOf (bool mask) noexcept { return mask; }
inline bool both (bool a, bool b) noexcept { return a && b; }
inline bool either (bool a, bool b) noexcept { return a || b; }
inline bool firstButNotSecond (bool a, bool b) noexcept { return a && ! b; }
inline double absOf (double x) noexcept { return std::abs (x); }
// lo when x < lo, hi when x > hi, else x (NaN stays NaN), as juce::jlimit.
inline double limit (double lo, double hi, double x) noexcept
{
    const double low = lo > x ? lo : x;
    return hi < low ? hi : low;
}
inline bool isFinite (double x) noexcept { return std::isfinite (x); }
inline double exp2x (double x) noexcept { return fastTanhExp (x); }

// A model's output sample: the value in single precision, 0 when that is not finite.
inline float finiteOrZero (double x) noexcept
{
    const auto out = (float) x;
    return std::isfinite (out) ? out : 0.0f;
}

// The rational clipper in single precision: (double) sat ((float) scale * (float) x), the product in single
// precision; the models take it of their states (scale 1) and of their driven inputs.
inline double clipInFloat (double scale, double x) noexcept
{
    const float z = (float) scale * (float) x;
    const float z2 = z * z;
    return (double) (z * (27.0f + z2) / (27.0f + 9.0f * z2 + z2 * z2));
}

#if QUILLON_PACKED_LANES
struct PairMask
{
    __m128d bits;
};

struct DoublePair
{
    __m128d v;

    DoublePair() noexcept : v (_mm_setzero_pd()) {}
    DoublePair (double value) noexcept : v (_mm_set1_pd (value)) {}
    DoublePair (double left, double right) noexcept : v (_mm_set_pd (right, left)) {}
    explicit DoublePair (__m128d x) noexcept : v (x) {}

    double left() const noexcept { return _mm_cvtsd_f64 (v); }
    double right() const noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }
};

inline DoublePair operator+ (DoublePair a, DoublePair b) noexcept { return DoublePair (_mm_add_pd (a.v, b.v)); }
inline DoublePair operator- (DoublePair a, DoublePair b) noexcept { return DoublePair (_mm_sub_pd (a.v, b.v)); }
inline DoublePair operator* (DoublePair a, DoublePair b) noexcept { return DoublePair (_mm_mul_pd (a.v, b.v)); }
inline DoublePair operator/ (DoublePair a, DoublePair b) noexcept { return DoublePair (_mm_div_pd (a.v, b.v)); }
inline DoublePair operator- (DoublePair a) noexcept { return DoublePair (_mm_xor_pd (a.v, _mm_set1_pd (-0.0))); }
inline PairMask operator< (DoublePair a, DoublePair b) noexcept { return { _mm_cmplt_pd (a.v, b.v) }; }
inline PairMask operator> (DoublePair a, DoublePair b) noexcept { return { _mm_cmpgt_pd (a.v, b.v) }; }
inline PairMask operator<= (DoublePair a, DoublePair b) noexcept { return { _mm_cmple_pd (a.v, b.v) }; }
inline PairMask operator>= (DoublePair a, DoublePair b) noexcept { return { _mm_cmpge_pd (a.v, b.v) }; }

inline DoublePair select (PairMask mask, DoublePair a, DoublePair b) noexcept
{
    return DoublePair (_mm_or_pd (_mm_and_pd (mask.bits, a.v), _mm_andnot_pd (mask.bits, b.v)));
}
inline bool anyOf (PairMask mask) noexcept { return _mm_movemask_pd (mask.bits) != 0; }
inline bool leftOf (PairMask mask) noexcept { return (_mm_movemask_pd (mask.bits) & 1) != 0; }
inline bool rightOf (PairMask mask) noexcept { return (_mm_movemask_pd (mask.bits) & 2) != 0; }
inline PairMask both (PairMask a, PairMask b) noexcept { return { _mm_and_pd (a.bits, b.bits) }; }
inline PairMask either (PairMask a, PairMask b) noexcept { return { _mm_or_pd (a.bits, b.bits) }; }
inline PairMask firstButNotSecond (PairMask a, PairMask b) noexcept { return { _mm_andnot_pd (b.bits, a.bits) }; }
inline DoublePair absOf (DoublePair x) noexcept { return DoublePair (_mm_andnot_pd (_mm_set1_pd (-0.0), x.v)); }
inline DoublePair limit (DoublePair lo, DoublePair hi, DoublePair x) noexcept
{
    // max_pd (a, b) and min_pd (a, b) give b when either is NaN: x, and then the limited x, stay NaN.
    return DoublePair (_mm_min_pd (hi.v, _mm_max_pd (lo.v, x.v)));
}
inline PairMask isFinite (DoublePair x) noexcept
{
    // |x| < infinity is false for infinities and NaN.
    return absOf (x) < DoublePair (std::numeric_limits<double>::infinity());
}

inline DoublePair exp2x (DoublePair x) noexcept
{
    const __m128d limited = _mm_min_pd (_mm_set1_pd (18.5), _mm_max_pd (_mm_set1_pd (-18.5), x.v));
    const __m128d y = _mm_mul_pd (limited, _mm_set1_pd (92.332482616893657));
    const __m128d shift = _mm_set1_pd (6755399441055744.0);
    const __m128d shifted = _mm_add_pd (y, shift);
    const __m128d n = _mm_sub_pd (shifted, shift);
    const __m128d f = _mm_mul_pd (_mm_sub_pd (y, n), _mm_set1_pd (0.021660849392498290));
    const __m128d f2 = _mm_mul_pd (f, f);
    const __m128d inner = _mm_add_pd (_mm_add_pd (_mm_set1_pd (0.5), _mm_mul_pd (f, _mm_set1_pd (0.16666666666666667))),
                                      _mm_mul_pd (f2, _mm_set1_pd (0.041666666666666667)));
    const __m128d p = _mm_add_pd (_mm_add_pd (_mm_set1_pd (1.0), f), _mm_mul_pd (f2, inner));
    const __m128i bits = _mm_castpd_si128 (shifted);
    const auto low = (uint64_t) _mm_cvtsi128_si64 (bits);
    const auto high = (uint64_t) _mm_cvtsi128_si64 (_mm_unpackhi_epi64 (bits, bits));
    return DoublePair (_mm_mul_pd (p, _mm_set_pd (fastTanhScale (high), fastTanhScale (low))));
}

// Both lanes' output samples (see finiteOrZero) into l and r.
inline void writeFiniteOrZero (DoublePair x, float& l, float& r) noexcept
{
    l = finiteOrZero (x.left());
    r = finiteOrZero (x.right());
}

inline DoublePair clipInFloat (DoublePair scale, DoublePair x) noexcept
{
    const __m128 z = _mm_mul_ps (_mm_cvtpd_ps (scale.v), _mm_cvtpd_ps (x.v));
    const __m128 z2 = _mm_mul_ps (z, z);
    const __m128 numerator = _mm_mul_ps (z, _mm_add_ps (_mm_set1_ps (27.0f), z2));
    const __m128 denominator = _mm_add_ps (_mm_add_ps (_mm_set1_ps (27.0f), _mm_mul_ps (_mm_set1_ps (9.0f), z2)),
                                           _mm_mul_ps (z2, z2));
    return DoublePair (_mm_cvtps_pd (_mm_div_ps (numerator, denominator)));
}
#endif

// What a solver is given and gives back, per lane: Loader::load (member) reads a value of every instance the
// lanes stand for, Loader::store (member, value) writes one back.
template <typename Model> struct MonoLanes
{
    using Value = double;
    Model* model;

    template <typename Read> double load (Read read) const noexcept { return (double) read (*model); }
    template <typename Access> void store (Access access, double value) const noexcept { access (*model) = value; }
};

#if QUILLON_PACKED_LANES
template <typename Model> struct StereoLanes
{
    using Value = DoublePair;
    Model* leftModel;
    Model* rightModel;

    template <typename Read> DoublePair load (Read read) const noexcept
    {
        return DoublePair ((double) read (*leftModel), (double) read (*rightModel));
    }
    template <typename Access> void store (Access access, DoublePair value) const noexcept
    {
        access (*leftModel) = value.left();
        access (*rightModel) = value.right();
    }
};
#endif
} // namespace lanes
