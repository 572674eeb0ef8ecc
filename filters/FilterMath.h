#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Prewarped integrator gain of the filter models: a rational approximation of tan(pi h) for h = frequency /
// sample rate, in single precision. Within 0.02 % of tan(pi h) below h = 0.2 and 1 % high at h = 0.49.
inline float tanApprox (float h) noexcept
{
    constexpr float pi = 3.1415927f;
    return (1.0f - 0.721125f * h * h) * (pi * h) / (1.0f - 4.0f * h * h);
}

// tanh for the per-sample solvers of the nonlinear models, in double precision: (e - 1) / (e + 1) with
// e = exp (2 x) = 2^(n / 32) e^f, n the nearest whole number to 2 x 32 / ln 2 and |f| <= ln 2 / 64: 2^(n / 32)
// from the exponent bits and a table of the 32 steps 2^(k / 32), e^f from its degree-4 Taylor polynomial
// (relative error below 1.3e-12). Arguments are limited to +-18.5, where tanh is 1 to double precision. Within
// fastTanhBound of std::tanh for every argument; NaN gives NaN.
constexpr double fastTanhBound = 1.0e-11;

// 2^(k / 32) for k = 0 .. 31, rounded to double.
inline constexpr double fastTanhSteps[32] = {
    1.0, 1.0218971486541166, 1.0442737824274138, 1.0671404006768237,
    1.0905077326652577, 1.1143867425958924, 1.1387886347566916, 1.1637248587775775,
    1.189207115002721, 1.215247359980469, 1.241857812073484, 1.2690509571917332,
    1.2968395546510096, 1.3252366431597413, 1.3542555469368927, 1.383909881963832,
    1.4142135623730951, 1.4451808069770467, 1.4768261459394993, 1.5091644275934228,
    1.5422108254079407, 1.5759808451078865, 1.6104903319492543, 1.645755478153965,
    1.681792830507429, 1.718619298122478, 1.7562521603732995, 1.7947090750031072,
    1.8340080864093424, 1.8741676341103, 1.9152065613971474, 1.9571441241754002,
};

// 2^(n / 32) for the whole number n held in the low bits of n + 1.5 * 2^52 (|n| <= 1709): the exponent bits and
// the table step.
inline double fastTanhScale (uint64_t shiftedBits) noexcept
{
    const int64_t whole = (int64_t) (shiftedBits & ((uint64_t (1) << 52) - 1)) - (int64_t (1) << 51);
    const uint64_t exponentBits = (uint64_t) ((whole >> 5) + 1023) << 52;
    double power;
    std::memcpy (&power, &exponentBits, sizeof power);
    return power * fastTanhSteps[whole & 31];
}

// e = exp (2 x) as fastTanh forms it (x limited to +-18.5 first; NaN gives NaN): tanh x = (e - 1) / (e + 1) and
// 1 - tanh^2 x = 4 e / (e + 1)^2, so a solver that needs both pays one division for them.
inline double fastTanhExp (double x) noexcept
{
    const double limited = x < -18.5 ? -18.5 : (x > 18.5 ? 18.5 : x);
    const double y = limited * 92.332482616893657; // 2 x in steps of ln 2 / 32
    // Round to the nearest integer by adding and removing 1.5 * 2^52: the low bits of the sum hold it.
    constexpr double roundingShift = 6755399441055744.0;
    const double shifted = y + roundingShift;
    const double n = shifted - roundingShift;
    const double f = (y - n) * 0.021660849392498290; // ln 2 / 32; |f| <= ln 2 / 64
    const double f2 = f * f;
    const double p = (1.0 + f) + f2 * ((0.5 + f * 0.16666666666666667) + f2 * 0.041666666666666667);
    uint64_t bits;
    std::memcpy (&bits, &shifted, sizeof bits);
    return p * fastTanhScale (bits);
}

inline double fastTanh (double x) noexcept
{
    const double e = fastTanhExp (x);
    return (e - 1.0) / (e + 1.0);
}

// The functions the nonlinear models solve with. FastFilterMath is what they run; ExactFilterMath is the same
// model with the library functions and the solver's full iteration count, kept to check the fast form against.
// multiplyByInverses: a division by a value that changes only with the coefficients becomes a multiplication by
// its inverse, and a ratio the model forms of a function's value and its argument is brought over one
// denominator with the division it feeds.
struct FastFilterMath
{
    static double tanh (double x) noexcept { return fastTanh (x); }
    static constexpr bool stopWhenConverged = true;
    static constexpr bool multiplyByInverses = true;
};

struct ExactFilterMath
{
    static double tanh (double x) noexcept { return std::tanh (x); }
    static constexpr bool stopWhenConverged = false;
    static constexpr bool multiplyByInverses = false;
};

// The solvers stop once the error a Newton step leaves (bounded from the step size and the curvature of the
// equation) is below this: far below the resolution of the single-precision output.
constexpr double newtonAcceptedError = 1.0e-10;

// A Newton step smaller than this leaves the solution where further steps would keep it: the next step is of
// the order of its square.
constexpr double newtonConvergedStep = 1.0e-9;

// Where a solver's tanh was last evaluated, to start the next sample's solve from there: the argument z and
// e = exp (2 z) (see fastTanhExp), 0 and 1 at rest.
struct NewtonStart
{
    double z = 0.0, e = 1.0;
};

// Butterworth stage Q values: row n (1 .. 8) holds the Q of the n two-pole stages of a Butterworth low-pass of
// order 2n in columns 0 .. n - 1, 1 / (2 cos((2k + 1) pi / (4n))) in single precision. Row 0 and the columns
// from n on are 0.
using ButterworthTable = float[9][8];

inline void fillButterworthTable (ButterworthTable& table) noexcept
{
    constexpr float pi = 3.1415927f;
    for (int n = 0; n < 9; ++n)
        for (int k = 0; k < 8; ++k)
            table[n][k] = (n > 0 && k < n)
                              ? 1.0f / (2.0f * std::cos ((float) (2 * k + 1) * pi / (float) (4 * n)))
                              : 0.0f;
}

// How a fractional cascade order splits into stages: n whole stages, a fraction f of one more, the stages that
// run (at least 1, at most 8) and 1 / order. Orders below 0.001 (and NaN) count as 0.001; above 8 the row of
// eight stages is used.
struct CascadeOrder
{
    float order = 1.0f;
    float inverseOrder = 1.0f;
    int wholeStages = 1;
    float fraction = 0.0f;
    int activeStages = 1;
};

inline CascadeOrder splitCascadeOrder (float order) noexcept
{
    CascadeOrder split;
    split.order = order >= 0.001f ? order : 0.001f;
    split.inverseOrder = 1.0f / split.order;
    const float tableOrder = split.order < 8.0f ? split.order : 8.0f;
    split.wholeStages = (int) tableOrder;
    split.fraction = tableOrder - (float) split.wholeStages;
    split.activeStages = split.fraction > 0.001f ? std::min (split.wholeStages + 1, 8)
                                                 : std::max (split.wholeStages, 1);
    return split;
}

// The split for a cascade whose stages keep band and low states: stores 1 / order and the running stage count,
// and halves the states of the stages the split leaves idle, so they fade rather than resume at full level
// when a later split runs them again.
template <size_t numStages>
inline CascadeOrder takeCascadeSplit (float order, float& inverseOrder, int32_t& activeStages,
                                      double (&bandState)[numStages], double (&lowState)[numStages]) noexcept
{
    const CascadeOrder split = splitCascadeOrder (order);
    inverseOrder = split.inverseOrder;
    activeStages = split.activeStages;

    for (size_t i = (size_t) activeStages; i < numStages; ++i)
    {
        bandState[i] *= 0.5;
        lowState[i] *= 0.5;
    }
    return split;
}

// Q of stage i for a fractional order: the Butterworth rows of n and n + 1 stages blended by the fraction;
// stages from n on take the row of n + 1 stages.
inline float interpolatedButterworthQ (const ButterworthTable& table, const CascadeOrder& split, int i) noexcept
{
    const int n = split.wholeStages;
    const int m = std::min (n + 1, 8);
    if (i < n)
        return (1.0f - split.fraction) * table[n][std::min (i, n - 1)]
               + split.fraction * table[m][std::min (i, m - 1)];
    return table[m][std::min (i, m - 1)];
}
