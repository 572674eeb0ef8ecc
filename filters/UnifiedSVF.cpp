/*
 * Filters one sample at a time through a chain of identical two-pole zero-delay-feedback stages,
 * with negative feedback from the last stage's low-pass output around the whole chain.
 * setParameters turns the knobs into resonance, drive and a fractional order, then
 * updateCoefficients derives the gain, damping and feedback that processSample reads. Each stage
 * feeds the next with its low-pass output whatever the mode; the mode decides how the stage
 * outputs are mixed. The graph query leaves the states alone and works from a one-stage magnitude
 * formula instead.
 */
#include "filters/UnifiedSVF.h"

#include "filters/FilterMath.h"
#include "filters/FilterSaturation.h"

#include <algorithm>
#include <cmath>

namespace
{
double guardState (double state) noexcept
{
    // Tested first because a NaN would fail the bound comparison below and stay in the state for
    // good.
    if (!std::isfinite (state))
        return 0.0;
    if (std::abs (state) > UnifiedSVF::stateBound)
        return UnifiedSVF::stateBound * sat ((float)(state / UnifiedSVF::stateBound));
    return state;
}

// A stage's contribution to the mode output, from the output so far and the stage's three outputs.
double modeOutput (int32_t mode, double previous, double hp, double bp, double lp, double a) noexcept
{
    // Shelf and peak modes add (a - 1) times one band to the previous output, so at a = 1 the
    // input passes unchanged. The other modes ignore the previous output.
    switch (mode)
    {
        case FilterModes::highPass:
            return hp;
        case FilterModes::bandPass:
            return bp;
        case FilterModes::notch:
            return hp + lp;
        case FilterModes::lowShelf:
            return previous + (a - 1.0) * lp;
        case FilterModes::highShelf:
            return previous + (a - 1.0) * hp;
        case FilterModes::peak:
            return previous + (a - 1.0) * bp;
        default:
            return lp;
    }
}

float finiteOrZero (double value) noexcept
{
    // The test follows the cast because a finite double can exceed the float range.
    const auto out = (float)value;
    return std::isfinite (out) ? out : 0.0f;
}
} // namespace

int UnifiedSVF::stageCount() const noexcept
{
    // A fractional order needs one more stage to blend in: order 2.5 runs 3 stages.
    return juce::jlimit (1, maxStages, (int)std::ceil (order));
}

void UnifiedSVF::setParameters (float newCutoff, float knob1, float knob2, float slopeDb)
{
    cutoff = newCutoff;
    // Both knob sets write driveAmount, which sets the loop feedback as well as the shelf gain. A
    // mode change between the sets therefore needs a new setParameters call.
    if (getKnobSetForMode (filterMode) != 1)
    {
        resonance = knob1;
        driveAmount = juce::jlimit (0.1f, 20.0f, 3.5f * knob2 + 0.5f);
    }
    else
    {
        // The second knob is the boost in dB; its linear gain is the shelf gain of the mode outputs.
        driveAmount = juce::jlimit (0.1f, 20.0f, std::pow (10.0f, knob1 / 20.0f));
        resonance = knob2;
    }
    // Must precede updateCoefficients, whose damping depends on the stage count. 30 dB gives order
    // 2.5.
    order = juce::jlimit (1.0f, 8.0f, slopeDb / 12.0f);
    updateCoefficients();
}

void UnifiedSVF::updateCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    const float rate = (float)sampleRate;
    float fc = cutoff;
    fc = fc < 20.0f ? 20.0f : std::min (0.48f * rate, fc);
    g = std::min (tanApprox (fc / rate), 0.97f);

    // Damping is 1 / (2Q); the test avoids dividing by zero, and the 0.05 floor below corresponds
    // to a Q of 10.
    float r0 = resonance > 0.01f ? 1.0f / (2.0f * resonance) : 1.0f;
    r0 = std::max (r0, 0.05f);

    const int n = stageCount();
    // Identical stages in series narrow the passband, so c grows with n and raises the damping,
    // less so at high resonance. For n = 2, c is about 1.55; resonance 0.707 then gives a damping
    // near 0.90 instead of 0.707.
    const float c = n > 1 ? 1.0f / std::sqrt (std::exp2 (1.0f / (float)n) - 1.0f) : 1.0f;
    const float relative = resonance / 0.707f;
    damping = std::max (r0 * (1.0f + (c - 1.0f) / (1.0f + relative * relative)), 0.05f);
    // Rises with drive but stays below 1: drive 0.5 gives 0.2, drive 4 gives 0.94, and drive 20
    // hits the cap.
    feedback = std::min (1.0f - 1.0f / (1.0f + driveAmount * driveAmount), 0.995f);
}

float UnifiedSVF::processSample (float input)
{
    const double x = input;
    const double gd = g;
    const double k = 2.0 * (double)damping;
    const double d = 1.0 + gd * k + gd * gd;
    const double a = driveAmount;
    const int n = stageCount();

    // One stage runs without the outer feedback, so driveAmount matters here only as the gain a.
    if (n == 1)
    {
        const double s1 = bandState[0];
        const double s2 = lowState[0];
        // Solves hp = x - k * bp - lp with bp and lp written in terms of hp, which leaves d as the
        // divisor.
        const double hp = (x - s2 - (k + gd) * s1) / d;
        const double bp = gd * hp + s1;
        const double lp = gd * bp + s2;
        bandState[0] = guardState (2.0 * bp - s1);
        lowState[0] = guardState ((2.0 * lp - s2) * 0.999999);
        // Idle stages are cleared so that a later, steeper slope starts them from silence.
        for (int i = 1; i < maxStages; ++i)
            bandState[i] = lowState[i] = 0.0;
        return finiteOrZero (modeOutput (filterMode, (double)(float)x, hp, bp, lp, a));
    }

    // Closed-form solution of the loop before any state changes.
    double e[maxStages] = {};
    const double ratio = gd * gd / d;
    double sum = 0.0;
    double power = 1.0;
    for (int j = 0; j < n; ++j)
    {
        const double aj = j == 0 ? 0.0 : gd * bandState[j - 1] + lowState[j - 1];
        // Gathers the state terms of stage j's input and of stage j itself. It has to be read
        // before the loop below overwrites the states.
        e[j] = aj - lowState[j] - (k + gd) * bandState[j];
        sum += e[j] * power / d;
        power *= ratio;
    }
    const double an = gd * bandState[n - 1] + lowState[n - 1];
    const double sigma = feedback;
    double hp =
        (x - sigma * (an + gd * gd * sum) - (k + gd) * bandState[0] - lowState[0]) / (d + sigma * gd * gd * power);

    double outputs[maxStages + 1] = {};
    outputs[0] = (double)(float)x;
    for (int j = 0; j < n; ++j)
    {
        // The previous low-pass output is gd * gd * hp plus state terms already held in e[j], so
        // hp still holds the previous stage's value here.
        if (j > 0)
            hp = (gd * gd * hp + e[j]) / d;
        const double s1 = bandState[j];
        const double s2 = lowState[j];
        const double bp = gd * hp + s1;
        const double lp = gd * bp + s2;
        bandState[j] = guardState (2.0 * bp - s1);
        lowState[j] = guardState ((2.0 * lp - s2) * 0.999999);
        outputs[j + 1] = modeOutput (filterMode, outputs[j], hp, bp, lp, a);
    }
    for (int j = n; j < maxStages; ++j)
        bandState[j] = lowState[j] = 0.0;

    // Order 2.5 mixes outputs[2] and outputs[3] equally. At a whole order the fraction is 0, and
    // the min keeps the index within the stages that ran.
    const int whole = std::min ((int)order, n);
    const double fraction = (double)order - (double)whole;
    return finiteOrZero ((1.0 - fraction) * outputs[whole] + fraction * outputs[std::min (whole + 1, n)]);
}

float UnifiedSVF::getMagnitudeForFrequency (float frequency, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    float fc = cutoff;
    fc = fc < 20.0f ? 20.0f : std::min (0.48f * rate, fc);
    const float pi = juce::MathConstants<float>::pi;
    const float wc = std::tan (pi * fc / rate);
    if (wc < 0.001f)
        return filterMode == FilterModes::highPass || filterMode == FilterModes::highShelf ? 0.0f : 1.0f;

    // Frequency relative to the cutoff on the prewarped axis, so omega is 1 at the cutoff.
    const float omega = std::tan (pi * frequency / rate) / wc;
    const float k = 2.0f * damping;
    const float omega2 = omega * omega;
    const float ko = k * omega;
    const float denominator = std::sqrt ((1.0f - omega2) * (1.0f - omega2) + ko * ko);
    if (denominator < 1.0e-10f)
        return 1.0f;

    const float a = driveAmount;
    float m = 1.0f / denominator;
    switch (filterMode)
    {
        case FilterModes::highPass:
            m = omega2 / denominator;
            break;
        case FilterModes::bandPass:
            m = omega / denominator;
            break;
        case FilterModes::notch:
            m = std::abs (1.0f - omega2) / denominator;
            break;
        case FilterModes::lowShelf:
            m = std::sqrt ((a - omega2) * (a - omega2) + ko * ko) / denominator;
            break;
        case FilterModes::highShelf:
            m = std::sqrt ((1.0f - a * omega2) * (1.0f - a * omega2) + ko * ko) / denominator;
            break;
        case FilterModes::peak:
        {
            // At omega = 1 band is 1 and m equals a; far from the cutoff band nears 0 and m nears
            // 1.
            const float band = ko / denominator;
            m = std::sqrt (1.0f + (a * a - 1.0f) * band * band);
            break;
        }
        default:
            break;
    }

    const int whole = (int)order;
    const float fraction = order - (float)whole;
    float magnitude = (1.0f - fraction) * std::pow (m, (float)whole) + fraction * std::pow (m, (float)(whole + 1));

    if (feedback > 0.0f && m > 1.0f)
    {
        // A loop value of 1 or more would make the divisor zero or negative, so the factor is held
        // at 100. With m = 1.5 and feedback 0.94, loop is 0.47 and the factor about 1.89.
        const float loop = (m - 1.0f) * feedback;
        magnitude *= loop < 1.0f ? std::min (100.0f, 1.0f / (1.0f - loop)) : 100.0f;
    }
    return magnitude;
}
