#pragma once

#include "filters/FilterTopology.h"

// Rational soft clipper of the nonlinear filter models, in single precision: z (27 + z^2) / (27 + 9 z^2 + z^4).
// It rises to 0.8387 at z = 1.4924 and falls back towards 0 for large |z|.
inline float sat (float z) noexcept
{
    const float z2 = z * z;
    return z * (27.0f + z2) / (27.0f + 9.0f * z2 + z2 * z2);
}

// The clipper's denominator 27 + 9 z^2 + z^4, in double precision.
inline double satDenominator (double z) noexcept
{
    const double z2 = z * z;
    return 27.0 + 9.0 * z2 + z2 * z2;
}

// The clipper's slope, in double precision, given z, sat (z) and 1 / satDenominator (z):
// (27 + 3 z^2 - sat (z) (18 z + 4 z^3)) / (27 + 9 z^2 + z^4).
inline double satSlope (double z, double satOfZ, double inverseDenominator) noexcept
{
    const double z2 = z * z;
    return ((27.0 + 3.0 * z2) - satOfZ * (18.0 * z + 4.0 * z * z2)) * inverseDenominator;
}

// The largest |sat''| over all arguments (0.911 near |z| = 0.84), rounded up: taken as linear over a step dz, the
// clipper errs by at most satCurvatureBound / 2 dz^2.
constexpr double satCurvatureBound = 0.92;

// Roots of x = 0.1 .. 20 in 256 steps: entry [r][j] is x^(1 / (r + 1)) with x = j / 255 * 19.9 + 0.1.
using FilterPowerTable = float[8][256];

// The one table of the process, built on first use under the thread-safe static initialisation and only read
// afterwards. Touch it off the audio thread (model constructors do) so the first use never waits on the guard.
const FilterPowerTable& getFilterPowerTable() noexcept;

// Mode mix of the saturating and ladder models: modes 1 .. 7 mix as in the state-variable models, every other
// value (8 .. 11 included) as low-pass. Stores the mode and sets the seven weights, nothing else.
void setLowPassDefaultModeMix (FilterTopology& model, int32_t mode) noexcept;
