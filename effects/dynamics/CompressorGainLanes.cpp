/*
 * Turns envelope values into gains by handing whole groups of eight to the AVX2 form where it can
 * run and the remainder to the four-lane or scalar form.
 */
#include "effects/dynamics/CompressorGainLanes.h"

#include "effects/dynamics/CompressorProcessor.h"

void CompressorGainLanes::gainsOfEnvelopes (const CompressorStaticCurve& curve, const float* e, float* g, int m) noexcept
{
    int done = 0;
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    // The processor is asked once, on the first call.
    static const bool eightLanes = __builtin_cpu_supports ("avx2");
    if (eightLanes)
        done = gainsEightAtATime (curve, e, g, m);
#endif
    // With m = 21 and eight lanes, done is 16 and 5 values remain here.
    gainsFourAtATime (curve, e + done, g + done, m - done);
}

void CompressorGainLanes::gainsFourAtATime (const CompressorStaticCurve& curve, const float* e, float* g, int m) noexcept
{
#if defined(__SSE2__)
    const CurveLanes<ApproxMath::FourLanes> lanes (curve);
    ApproxMath::forEachFour (e, g, m, lanes);
#else
    // Levels at or below the floor take any normal value through the logarithm, and -100 dB after it.
    constexpr float decibelsPerOctave = 6.02059991f; // 20 log10 (2)
    // g doubles as scratch space for logarithms and exponents, while e is read again below, so the
    // two arrays must not overlap.
    for (int i = 0; i < m; ++i)
        g[i] = e[i] > envelopeFloor ? e[i] : 1.0f;
    ApproxMath::approxLog2 (g, g, m);
    for (int i = 0; i < m; ++i)
    {
        const auto L = e[i] > envelopeFloor ? decibelsPerOctave * g[i] : -100.0f;
        // A change of 6.02 dB becomes the exponent -1, a gain of 0.5.
        g[i] = -CompressorProcessor::computeGainChange (curve.mode, L, curve.T, curve.r, curve.K, curve.lo, curve.hi)
               * dbToLog2;
    }
    ApproxMath::approxExp2 (g, g, m);
#endif
}
