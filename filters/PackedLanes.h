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
inline bool allOf (bool mask) noexcept { return mask; }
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
inline bool allOf (PairMask mask) noexcept { return _mm_movemask_pd (mask.bits) == 3; }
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
    // The same for a value of stage i: read (model, i), access (model, i).
    template <typename Read> double load (int i, Read read) const noexcept { return (double) read (*model, i); }
    template <typename Access> void store (int i, Access access, double value) const noexcept
    {
        access (*model, i) = value;
    }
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
    template <typename Read> DoublePair load (int i, Read read) const noexcept
    {
        return DoublePair ((double) read (*leftModel, i), (double) read (*rightModel, i));
    }
    template <typename Access> void store (int i, Access access, DoublePair value) const noexcept
    {
        access (*leftModel, i) = value.left();
        access (*rightModel, i) = value.right();
    }
};

// Two pairs of lanes side by side: a left and a right instance's stage i (first) and stage i + 1 (second), two
// solves that do not wait on each other, interleaved in one stream of instructions. Each operation is the pair
// operation on each half, so every lane gets exactly what the pair form gives it.
struct DoublePairs
{
    DoublePair first, second;

    DoublePairs() noexcept = default;
    DoublePairs (double value) noexcept : first (value), second (value) {}
    DoublePairs (DoublePair a, DoublePair b) noexcept : first (a), second (b) {}
};
struct PairMasks
{
    PairMask first, second;
};

inline DoublePairs operator+ (DoublePairs a, DoublePairs b) noexcept { return { a.first + b.first, a.second + b.second }; }
inline DoublePairs operator- (DoublePairs a, DoublePairs b) noexcept { return { a.first - b.first, a.second - b.second }; }
inline DoublePairs operator* (DoublePairs a, DoublePairs b) noexcept { return { a.first * b.first, a.second * b.second }; }
inline DoublePairs operator/ (DoublePairs a, DoublePairs b) noexcept { return { a.first / b.first, a.second / b.second }; }
inline DoublePairs operator- (DoublePairs a) noexcept { return { -a.first, -a.second }; }
inline PairMasks operator< (DoublePairs a, DoublePairs b) noexcept { return { a.first < b.first, a.second < b.second }; }
inline PairMasks operator> (DoublePairs a, DoublePairs b) noexcept { return { a.first > b.first, a.second > b.second }; }
inline PairMasks operator<= (DoublePairs a, DoublePairs b) noexcept { return { a.first <= b.first, a.second <= b.second }; }
inline PairMasks operator>= (DoublePairs a, DoublePairs b) noexcept { return { a.first >= b.first, a.second >= b.second }; }
inline DoublePairs select (PairMasks mask, DoublePairs a, DoublePairs b) noexcept
{
    return { select (mask.first, a.first, b.first), select (mask.second, a.second, b.second) };
}
inline bool anyOf (PairMasks mask) noexcept
{
    return _mm_movemask_pd (_mm_or_pd (mask.first.bits, mask.second.bits)) != 0;
}
inline PairMasks both (PairMasks a, PairMasks b) noexcept { return { both (a.first, b.first), both (a.second, b.second) }; }
inline PairMasks either (PairMasks a, PairMasks b) noexcept { return { either (a.first, b.first), either (a.second, b.second) }; }
inline PairMasks firstButNotSecond (PairMasks a, PairMasks b) noexcept
{
    return { firstButNotSecond (a.first, b.first), firstButNotSecond (a.second, b.second) };
}
inline DoublePairs absOf (DoublePairs x) noexcept { return { absOf (x.first), absOf (x.second) }; }
inline DoublePairs limit (DoublePairs lo, DoublePairs hi, DoublePairs x) noexcept
{
    return { limit (lo.first, hi.first, x.first), limit (lo.second, hi.second, x.second) };
}
inline PairMasks isFinite (DoublePairs x) noexcept { return { isFinite (x.first), isFinite (x.second) }; }
inline DoublePairs exp2x (DoublePairs x) noexcept { return { exp2x (x.first), exp2x (x.second) }; }
inline DoublePairs clipInFloat (DoublePairs scale, DoublePairs x) noexcept
{
    return { clipInFloat (scale.first, x.first), clipInFloat (scale.second, x.second) };
}

// What a solver is given and gives back for two neighbouring stages of a left and a right instance: load (read)
// a value the stages share, load (i, read) stage i's value in the first half and stage i + 1's in the second.
template <typename Model> struct StagePairLanes
{
    using Value = DoublePairs;
    StereoLanes<Model> pair;

    template <typename Read> DoublePairs load (Read read) const noexcept
    {
        const DoublePair shared = pair.load (read);
        return { shared, shared };
    }
    template <typename Read> DoublePairs load (int i, Read read) const noexcept
    {
        return { pair.load (i, read), pair.load (i + 1, read) };
    }
    template <typename Access> void store (int i, Access access, DoublePairs value) const noexcept
    {
        pair.store (i, access, value.first);
        pair.store (i + 1, access, value.second);
    }
};

// A cascade of stages run over a stretch of samples as a wavefront: at each step, stage i takes sample t - i,
// so the solves of one step do not wait on each other and the processor overlaps them, where sample by sample
// each stage waits on the one before it. stage (io, i, u) gives stage i's output for its input u and reads and
// writes no state but stage i's own and nothing that changes from sample to sample, so each stage sees the same
// inputs in the same order as sample by sample, and every output is exactly what that gives. The last stage's
// outputs go to l and r as finiteOrZero gives them. At most maxStages stages, at least one.
template <int maxStages, typename Model, typename Stage>
void runStereoWavefront (const StereoLanes<Model>& io, int stages, float* l, float* r, int numSamples,
                         Stage&& stage) noexcept
{
    DoublePair pipe[maxStages + 1]; // pipe[i]: what stage i takes at this step; pipe[stages]: the output
    const int last = stages - 1;
    const StagePairLanes<Model> pairs {io};
    for (int t = 0; t < numSamples + last; ++t)
    {
        if (t < numSamples)
            pipe[0] = DoublePair ((double) l[t], (double) r[t]);
        const int top = t < last ? t : last;
        const int bottom = t - numSamples + 1 > 0 ? t - numSamples + 1 : 0;
        // From the last stage down, two stages at a time, so that each stage's output replaces an input
        // already taken.
        int i = top;
        for (; i - 1 >= bottom; i -= 2)
        {
            const DoublePairs out = stage (pairs, i - 1, DoublePairs (pipe[i - 1], pipe[i]));
            pipe[i] = out.first;
            pipe[i + 1] = out.second;
        }
        if (i == bottom)
            pipe[i + 1] = stage (io, i, pipe[i]);
        if (top == last)
            writeFiniteOrZero (pipe[stages], l[t - last], r[t - last]);
    }
}
#endif

// The body of a model's stereo block function (see stereoBlock): stages 0 .. stages - 1 of a left and a right
// instance as a wavefront in packed lanes, stage as runStereoWavefront takes it. False, having done nothing,
// where the processor has no packed lanes.
template <int maxStages, typename Model, typename Stage>
bool runStereoBlock (Model& left, Model& right, int stages, float* l, float* r, int numSamples,
                     Stage&& stage) noexcept
{
#if QUILLON_PACKED_LANES
    if (stages < 1 || stages > maxStages)
        return false;
    runStereoWavefront<maxStages> (StereoLanes<Model> {&left, &right}, stages, l, r, numSamples, stage);
    return true;
#else
    (void) left, (void) right, (void) stages, (void) l, (void) r, (void) numSamples, (void) stage;
    return false;
#endif
}
} // namespace lanes
