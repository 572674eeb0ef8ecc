#pragma once

#include "framework/EffectParameters.h"
#include "framework/MidiParam.h"
#include "framework/ParameterValueObject.h"

#include <cmath>

// Level conversions and parameter set-up shared by the dynamics effects.
namespace DynamicsHelpers
{
// 10^(dB / 20) above -100 dB, else 0.
inline float decibelsToGainOrZero (float dB) noexcept
{
    return dB > -100.0f ? std::pow (10.0f, 0.05f * dB) : 0.0f;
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
