#pragma once

// The crossfader curve's gain for a deck: t is where the crossfader stands on the deck's fade (0 open, 1 closed),
// c the curve; the power p = t^c sets the attenuation at -100 p dB, and from -100 dB down the gain is 0.
namespace CrossfadeCurve
{
// Through the library's pow.
float exactGain (float t, float c) noexcept;

// What the deck applies: where 0 < t < 1 (t a normal float) the two powers go through ApproxMath, four samples
// at a time; everywhere else (the fade's ends, beyond them, NaN) it is exactGain. Its gain is within
// gainRelativeError of exactGain's, except at the -100 dB cut, where one may be 0 while the other is at most
// 1e-5 (CrossfadeCurveTest checks both over every t and curve the crossfader can give).
constexpr float gainRelativeError = 1.0e-5f; // 0.000087 dB
float approxGain (float t, float c) noexcept;

// approxGain of each of n values of t, in place; each equals approxGain of that value, bit for bit.
void approxGains (float* t, int n, float c) noexcept;
} // namespace CrossfadeCurve
