#pragma once

#include "framework/EffectParameters.h"
#include "framework/MidiParam.h"
#include "framework/ParameterValueObject.h"

#include <bit>
#include <cmath>
#include <cstdint>

// Level conversions and parameter set-up shared by the dynamics effects.
namespace DynamicsHelpers
{
// 10^(dB / 20) above -100 dB, else 0.
inline float decibelsToGainOrZero (float dB) noexcept
{
    return dB > -100.0f ? std::pow (10.0f, 0.05f * dB) : 0.0f;
}

// decibelsToGainOrZero without the library's pow, for per-sample use: the same threshold, and within one unit in
// the last place of it from -100 to +100 dB, the range it is meant for. 2^y with y = dB log2(10) / 20 is taken in
// double as 2^n times a polynomial of the fraction around its middle, then rounded to float once.
inline float approxDecibelsToGainOrZero (float dB) noexcept
{
    if (! (dB > -100.0f))
        return 0.0f;

    const auto y = (double) (0.05f * dB) * 3.3219280948873623; // the exponent of 2
    auto n = (int) y;
    if ((double) n > y)
        --n;
    const auto g = (y - (double) n - 0.5) * 0.69314718055994531; // 2^(y - n) = sqrt 2 * e^g, |g| <= ln 2 / 2
    // e^g by its Taylor series to g^7 (error below 1e-8), grouped in pairs for a short chain of dependent steps.
    const auto g2 = g * g;
    const auto e = (1.0 + g) + g2 * (0.5 + g * (1.0 / 6))
                   + g2 * g2 * ((1.0 / 24 + g * (1.0 / 120)) + g2 * (1.0 / 720 + g * (1.0 / 5040)));
    const auto twoToN = std::bit_cast<double> ((std::uint64_t) (n + 1023) << 52);
    return (float) (1.4142135623730951 * e * twoToN);
}

// 20 log10 (level), -100 for 0 or below (and for a level that is not finite), never below -100.
inline float gainToDecibels (float level) noexcept
{
    if (! (level > 0.0f) || ! std::isfinite (level))
        return -100.0f;
    return std::fmax (-100.0f, 20.0f * std::log10 (level));
}

// A level for a history view: in dB, clamped to -60..top, and -60 for silence.
inline float historyDecibels (float level, float top) noexcept
{
    if (level <= 0.0f)
        return -60.0f;
    return juce::jlimit (-60.0f, top, juce::jmax (-100.0f, 20.0f * std::log10 (level)));
}

// Button and colour set-up, shared with every built-in effect.
using EffectParameters::makeButton;
using EffectParameters::setColour;
} // namespace DynamicsHelpers
