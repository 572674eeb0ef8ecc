#pragma once

// The compressor's static gain curve over its envelope values, several at a time: the level 20 log10 e in dB
// (-100 at or below envelopeFloor), the curve's gain change y at it, and the gain 10^(-y / 20), with ApproxMath's
// logarithm and power.
//
// The steps are written once, for any width of lanes. This header is kept free of JUCE and the standard library, so
// that CompressorGainLanesAvx2.cpp, compiled for AVX2 as a unit of its own, shares no inline function with the rest
// of the program (the linker could otherwise keep its AVX2 copy of one for every caller).
#include "framework/ApproxMath.h"

// The static gain curve of one block: its mode, threshold, ratio, knee width and the knee's end levels.
struct CompressorStaticCurve
{
    int mode = 0;
    float T = 0.0f, r = 0.0f, K = 0.0f, lo = 0.0f, hi = 0.0f;
};

namespace CompressorGainLanes
{
constexpr float dbToLog2 = 0.1660964f; // log2 (10) / 20
constexpr float envelopeFloor = 1.0e-5f;

// The gains of m envelope values e into g, eight at a time where the processor runs AVX2, else four at a time: the
// same bits either way.
void gainsOfEnvelopes (const CompressorStaticCurve& curve, const float* e, float* g, int m) noexcept;

// Four at a time (one at a time without SSE2), all m values.
void gainsFourAtATime (const CompressorStaticCurve& curve, const float* e, float* g, int m) noexcept;

// Eight at a time, the whole groups of eight of the m values; returns how many it took. Only where the processor
// runs AVX2; 0 where this build has no eight-lane form.
int gainsEightAtATime (const CompressorStaticCurve& curve, const float* e, float* g, int m) noexcept;

#if defined(__SSE2__)
// computeGainChange's steps in lanes: the knee's quadratic and the mode's straight line both, one of them kept per
// lane.
template <typename L>
struct CurveLanes
{
    using F = typename L::F;

    explicit CurveLanes (const CompressorStaticCurve& curve) noexcept
        : T (L::set (curve.T)), r (L::set (curve.r)), lo (L::set (curve.lo)), hi (L::set (curve.hi)),
          kneeStart (L::set (curve.T - curve.K)), kneeWidth (L::set (2.0f * curve.K)), kneeReach (L::set (curve.K - 0.1f)),
          knee (curve.K > 0.0f), mode (curve.mode)
    {
    }

    F operator() (F x) const noexcept
    {
        constexpr float decibelsPerOctave = 6.02059991f; // 20 log10 (2)
        const auto zero = L::set (0.0f), one = L::set (1.0f), signBit = L::set (-0.0f);
        const auto audible = L::greater (x, L::set (envelopeFloor));
        const auto octaves = ApproxMath::approxLog2<L> (L::bitOr (L::bitAnd (audible, x), L::andNot (audible, one)));
        const auto level = L::bitOr (L::bitAnd (audible, L::mul (L::set (decibelsPerOctave), octaves)),
                                     L::andNot (audible, L::set (-100.0f)));

        auto y = zero;
        switch (mode)
        {
            case 0: y = L::bitAnd (L::greater (level, T), L::mul (L::sub (level, T), r)); break;
            case 1: y = L::bitAnd (L::less (level, T), L::bitXor (signBit, L::mul (L::sub (T, level), r))); break;
            case 2: y = L::bitAnd (L::less (level, T), L::mul (L::sub (T, level), r)); break;
            case 3: y = L::bitAnd (L::greater (level, T), L::mul (L::sub (T, level), r)); break;
            default: break;
        }
        if (knee)
        {
            const auto inKnee = L::greater (kneeReach, L::andNot (signBit, L::sub (level, T)));
            const auto l = L::min (L::max (L::div (L::sub (level, kneeStart), kneeWidth), zero), one);
            const auto k = L::sub (one, l);
            const auto bend = L::sub (L::add (L::mul (L::add (L::mul (k, lo), L::mul (l, T)), k),
                                              L::mul (L::add (L::mul (k, T), L::mul (l, hi)), l)),
                                      level);
            y = L::bitOr (L::bitAnd (inKnee, bend), L::andNot (inKnee, y));
        }
        return ApproxMath::approxExp2<L> (L::mul (L::bitXor (signBit, y), L::set (dbToLog2)));
    }

    F T, r, lo, hi, kneeStart, kneeWidth, kneeReach;
    bool knee;
    int mode;
};
#endif
} // namespace CompressorGainLanes
