/*
 * Filters a sample through four parallel resonators whose tuning and gains are blended between
 * neighbouring vowels. setParameters stores the controls and updateCoefficients derives the
 * resonator values from them; processSample then only reads those and advances the band and low
 * states. The magnitude curve is computed from the same formant values without touching the
 * states.
 */
#include "filters/FormantFilter.h"

#include "filters/TrapezoidalResonator.h"

#include <algorithm>
#include <cmath>

namespace
{
// The second and fourth formants are subtracted.
constexpr double formantSign[FormantFilter::numFormants] = {1.0, -1.0, 1.0, -1.0};

// Clears a broken integrator state, which would otherwise feed back into every later sample.
double finiteOrZero (double value) noexcept
{
    return std::isfinite (value) ? value : 0.0;
}
} // namespace

void FormantFilter::setParameters (float newCutoff, float newResonance, float newDrive, float newVowel)
{
    cutoff = newCutoff;
    resonance = newResonance;
    drive = newDrive;
    vowel = newVowel;
    updateCoefficients();
}

void FormantFilter::updateCoefficients()
{
    // The vowel is interpolated whatever the rate; only the resonators wait for one.
    const float v = juce::jlimit (0.0f, (float)(numVowels - 1), vowel);
    const int i = (int)v;
    // At vowel 4 both indices are 4 and t is 0, so the last row is not overrun. Vowel 1.25 gives i
    // = 1, j = 2, t = 0.25 and a first formant of 0.75 * 270 + 0.25 * 400 = 302.5 Hz before
    // scaling.
    const int j = std::min (i + 1, numVowels - 1);
    const float t = v - (float)i;
    const float scale = juce::jlimit (0.1f, 4.0f, cutoff / 1000.0f);

    for (int k = 0; k < numFormants; ++k)
    {
        formantFrequency[k] = ((1.0f - t) * vowelFrequencies[i][k] + t * vowelFrequencies[j][k]) * scale;
        formantGain[k] = (1.0f - t) * vowelGains[i][k] + t * vowelGains[j][k];
    }

    if (sampleRate > 0.0)
    {
        // Damping is the inverse of resonance, held within 0.01 to 100: a resonance of 0.5 gives
        // 2, and values up to 0.01 give 100 without a division.
        const float damping = resonance > 0.01f ? std::max (1.0f / resonance, 0.01f) : 100.0f;
        for (int k = 0; k < numFormants; ++k)
        {
            formantG[k] = std::min (resonatorGain (formantFrequency[k], sampleRate), maxFormantG);
            formantDamping[k] = damping;
        }
    }

    // Drive acts as a plain level: 0 mutes, 0.5 gives 5, and 1 or more stays at 10.
    outputGain = juce::jlimit (0.0f, 10.0f, 10.0f * drive);
}

float FormantFilter::processSample (float input)
{
    float sum = 0.0f;
    for (int k = 0; k < numFormants; ++k)
    {
        const double damping = formantDamping[k];
        const double s1 = bandState[k];
        const double s2 = lowState[k];
        const auto out = trapezoidalStep (input, formantG[k], damping, s1, s2);
        // Trapezoidal state update, twice the output minus the old state; s1 and s2 keep the old
        // values for both lines.
        bandState[k] = finiteOrZero (2.0 * out.bandPass - s1); // only the low state leaks
        lowState[k] = finiteOrZero ((2.0 * out.lowPass - s2) * resonatorLeak);

        // The normalised band-pass times the formant gain.
        const auto contribution = (float)(out.bandPass * damping * formantGain[k]);
        sum += (float)formantSign[k] * contribution;
    }

    const float out = sum * outputGain * 0.25f;
    return std::isfinite (out) ? out : 0.0f;
}

float FormantFilter::getMagnitudeForFrequency (float frequency, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    // Magnitudes added with the formants' signs, not complex values.
    double sum = 0.0;
    for (int k = 0; k < numFormants; ++k)
    {
        const double w = resonatorGraphFrequency (frequency, formantFrequency[k], rate);
        if (w < 0.0)
            continue;
        const double damping = formantDamping[k];
        // At the formant's centre w is 1 and l equals the damping, so the term below reduces to
        // the signed formant gain.
        const double l = std::sqrt ((1.0 - w * w) * (1.0 - w * w) + (w * damping) * (w * damping));
        if (l < 1e-10)
            continue;
        sum += formantSign[k] * (w * damping / l) * formantGain[k];
    }
    return (float)(std::abs (sum) * outputGain * 0.25);
}
