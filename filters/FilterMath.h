#pragma once

#include <cmath>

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
