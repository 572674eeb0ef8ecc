#pragma once

#include "filters/FilterMath.h"

#include <cmath>

// One trapezoidal (zero-delay-feedback) state-variable step in double precision, shared by the resonator banks
// of the multi-peak and formant models. g is the prewarped integrator gain, k the damping (1 / Q), s1 and s2
// the band and low integrator states before the step; the caller updates the states in its own way.
struct TrapezoidalOutputs
{
    double highPass, bandPass, lowPass;
};

inline TrapezoidalOutputs trapezoidalStep (double u, double g, double k, double s1, double s2) noexcept
{
    const double hp = (u - s2 - (g + k) * s1) / (g * (g + k) + 1.0);
    const double bp = g * hp + s1;
    return {hp, bp, g * bp + s2};
}

// Leak of the resonators' integrators: 0.999999 taken in single precision (0.99999898672).
constexpr double resonatorLeak = (double)0.999999f;

// Prewarped gain of a resonator tuned to the frequency, limited to 20 Hz .. 0.48 x the rate.
inline float resonatorGain (float frequency, double rate) noexcept
{
    const float fs = (float)rate;
    const float limited = std::min (std::max (frequency, 20.0f), 0.48f * fs);
    return tanApprox (limited / fs);
}

// Frequency of the response graphs relative to a resonator at fc (limited to 20 Hz .. 0.48 fs), on the
// prewarped axis: tan (pi f / fs) / tan (pi fc / fs). Returns a negative value when the resonator sits too low
// to be drawn (its tangent below 0.001).
inline double resonatorGraphFrequency (float frequency, float fc, float fs) noexcept
{
    const double pi = 3.14159265358979323846;
    const double limited = std::min (std::max ((double)fc, 20.0), 0.48 * (double)fs);
    const double t = std::tan (pi * limited / fs);
    if (t < 0.001)
        return -1.0;
    return std::tan (pi * (double)frequency / fs) / t;
}
