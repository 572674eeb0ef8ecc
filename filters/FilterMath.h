#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

// Prewarped integrator gain of the filter models: a rational approximation of tan(pi h) for h = frequency /
// sample rate, in single precision. Within 0.02 % of tan(pi h) below h = 0.2 and 1 % high at h = 0.49.
inline float tanApprox (float h) noexcept
{
    constexpr float pi = 3.1415927f;
    return (1.0f - 0.721125f * h * h) * (pi * h) / (1.0f - 4.0f * h * h);
}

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
