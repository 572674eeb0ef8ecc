/*
 * Filters one sample at a time through a saturator and a two-pole low-pass whose output feeds back
 * to the saturator's input. setParameters turns the knobs into feedback and drive, and updateCore
 * folds both into the core's coefficients, which processSample reads beside its two integrator
 * states. The magnitude function works from cutoff and feedback, so drive does not show in it.
 */
#include "filters/Korg35Filter.h"

#include "filters/FilterMath.h"
#include "filters/FilterSaturation.h"

#include <algorithm>
#include <cmath>

void Korg35Filter::reset()
{
    StageStateFilter::reset();
    state1 = state2 = 0.0;
}

void Korg35Filter::setParameters (float newCutoff, float knob1, float knob2, float slopeDb)
{
    juce::ignoreUnused (slopeDb);
    cutoff = newCutoff;
    resonance = knob1;
    updateCoefficients();
    driveGain = juce::jlimit (0.1f, 20.0f, knob2 * 3.5f + 0.5f);
    driveNorm = 1.0 / (double)sat (driveGain);
    // Runs a second time because the core also depends on driveNorm, which is only now current,
    // and because updateCoefficients leaves early without a sample rate.
    updateCore();
}

void Korg35Filter::updateCoefficients()
{
    if (sampleRate <= 0.0)
        return;
    const float rate = (float)sampleRate;
    const float fc = juce::jlimit (20.0f, 0.48f * rate, cutoff);
    g = tanApprox (fc / rate);
    feedback = juce::jlimit (0.0, 1.98, 2.0 * (double)resonance);
    updateCore();
}

void Korg35Filter::updateCore() noexcept
{
    const double nk = driveNorm * feedback;
    const double a = (feedback + 1.0) * (1.0 + nk);
    const double b = 1.0 + nk;
    // 1 / ((s / w0)^2 + 2 R s / w0 + 1) with w0 = 1 / sqrt (a), R = b / (2 sqrt (a)).
    const double w0 = 1.0 / std::sqrt (a);
    coreG = (double)g * w0;
    coreR = b * w0 * 0.5;
    coreNorm = 1.0 / (1.0 + 2.0 * coreR * coreG + coreG * coreG);
}

float Korg35Filter::processSample (float input)
{
    if (!std::isfinite (state1) || !std::isfinite (state2) || std::abs (state1) > stateLimit ||
        std::abs (state2) > stateLimit)
        state1 = state2 = 0.0;

    const double d = (double)driveGain * input;
    const double gc = coreG;
    const double k2 = 2.0 * coreR + gc;

    // Core low-pass output as alpha * v + beta for a core input v; the loop is solved on the linear part.
    const double alpha = gc * gc * coreNorm;
    const double beta = (gc * (1.0 - gc * k2 * coreNorm) * state1 + state2 * (1.0 - gc * gc * coreNorm));
    const double n = driveNorm;
    // Solves y = alpha n (d - k y) + beta for y. The estimate only sets the saturator's input; the
    // output comes from lp below.
    const double yEstimate = (alpha * n * d + beta) / (1.0 + alpha * n * feedback);

    const double v = sat ((float)((d - feedback * yEstimate) * n));
    const double hp = (v - k2 * state1 - state2) * coreNorm;
    const double bp = gc * hp + state1;
    const double lp = gc * bp + state2;
    state1 = 2.0 * bp - state1;
    state2 = 2.0 * lp - state2;

    const auto out = (float)(lp / driveGain);
    return std::isfinite (out) ? out : 0.0f;
}

float Korg35Filter::getMagnitudeForFrequency (float frequency, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;
    const float pi = juce::MathConstants<float>::pi;
    const float fc = juce::jlimit (20.0f, 0.48f * rate, cutoff);
    const float e = std::tan (pi * fc / rate);
    if (e < 0.001f)
        return 1.0f;
    const float w = std::tan (pi * frequency / rate) / e;
    const float k = (float)feedback;
    // At the cutoff w is 1: k = 1.414 gives re = -1.414 and m = 3, so a magnitude of about 0.577.
    const float re = 1.0f - (k + 1.0f) * w * w;
    const float m = re * re + w * w;
    if (m < 1.0e-10f)
        return 1.0f;
    return 1.0f / std::sqrt (m);
}
