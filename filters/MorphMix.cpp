/*
 * Turns a mode and a morph position into mix weights, stage damping and a drawn response. For the
 * morphing modes morphParts is the common source: setMorphModeMix stores its three parts in the
 * model, and morphCascadeMagnitude applies them to each stage's magnitude. The graph therefore
 * follows the morph it is handed, while damping, gains and stage weights come from the caller's
 * arrays.
 */
#include "filters/MorphMix.h"

#include "filters/FilterMath.h"
#include "filters/StateVariableCascade.h"

#include <cmath>

namespace
{
// Weights of the three morphing modes: the low part (low-pass, or low shelf in mode 11), the high part (high-pass
// or high shelf) and the middle part (band-pass or peak). Other modes give all three 0.
struct MorphParts
{
    float low = 0.0f, high = 0.0f, middle = 0.0f;
};

MorphParts morphParts (int32_t mode, float morph) noexcept
{
    const float m = juce::jlimit (0.0f, 1.0f, morph);
    switch (mode)
    {
        case FilterModes::lowBandHigh:
        {
            // k falls from 1 to about 0 as m rises. At m = 0.5 it is 0.5, so low and high are 0.5
            // each and the middle part reaches its top, 4 x 0.5 x 0.5 = 1.
            const float k = morphLowPassWeight (m);
            return { k, 1.0f - k, 4.0f * k * (1.0f - k) };
        }
        // At m = 0.25 low is 0.5 and high is 1, which puts the null where w2 = 0.5, below the
        // cutoff; at m = 0.5 both are 1 and the null sits on the cutoff.
        case FilterModes::lowNotchHigh: return { std::min (2.0f * m, 1.0f), std::min (2.0f * (1.0f - m), 1.0f), 0.0f };
        case FilterModes::shelfPeakShelf:
        {
            if (m < 0.5f)
                return { 1.0f - 2.0f * m, 0.0f, 2.0f * m };
            const float h = 2.0f * (m - 0.5f);
            return { 0.0f, h, 1.0f - h };
        }
        default: return {};
    }
}
} // namespace

float morphLowPassWeight (float morph) noexcept
{
    const float p = 3.1415927f * morph / 2.0f;
    const float p2 = p * p;
    const float c = 1.0f - p2 / 2.0f + p2 * p2 / 24.0f - p2 * p2 * p2 / 720.0f;
    return c * c;
}

void setMorphModeMix (FilterTopology& model, int32_t mode, float morph) noexcept
{
    const bool morphing = mode == FilterModes::lowBandHigh || mode == FilterModes::lowNotchHigh
                          || mode == FilterModes::shelfPeakShelf;
    if (! morphing)
    {
        // Modes 1 .. 7 as in the state-variable models; 8 and unknown values as "LP".
        setStateVariableModeMix (model, mode >= FilterModes::lowPass && mode <= FilterModes::peak
                                            ? mode
                                            : FilterModes::lowPass);
        // Stored after the call so that the model keeps the requested mode, such as 8, and not the
        // low-pass mode it is mixed as.
        model.filterMode = mode;
        return;
    }

    const MorphParts parts = morphParts (mode, morph);
    model.filterMode = mode;
    model.inputMix = model.lowpassMix = model.bandpassMix = model.highpassMix = 0.0;
    model.lowShelfMix = model.peakMix = model.highShelfMix = 0.0;
    if (mode == FilterModes::shelfPeakShelf)
    {
        model.inputMix = 1.0;
        model.lowShelfMix = parts.low;
        model.peakMix = parts.middle;
        model.highShelfMix = parts.high;
    }
    else
    {
        model.lowpassMix = parts.low;
        model.bandpassMix = parts.middle;
        model.highpassMix = parts.high;
    }
}

void computeMorphStageDamping (bool shelfMode, float resonance, float inverseOrder, const float* stageQ,
                               float* stageR) noexcept
{
    constexpr int maxStages = FilterTopology::maxStages;
    if (shelfMode)
    {
        const float r = std::max (0.707f - 0.4f * resonance / 10.0f, 0.3f);
        std::fill (stageR, stageR + maxStages, r);
        return;
    }
    const float q = resonance / 10.0f;
    const float e = std::pow (10.0f, (24.0f * q / 20.0f + 0.150515f) * inverseOrder);
    // At order 1 and stage Q 0.707, resonance 5 makes e about 5.63 and R about 0.126; resonance 10
    // would make R about 0.032 and is held at 0.05, a Q of 10.
    for (int j = 0; j < maxStages; ++j)
        stageR[j] = std::max (0.5f / (e * stageQ[j]), 0.05f);
}

float morphCascadeMagnitude (int32_t mode, float morph, const float* stageWeight, const float* stageG,
                             const float* stageR, const float* stageGain, float frequency, float rate) noexcept
{
    if (rate <= 0.0f)
        return 1.0f;

    const MorphParts parts = morphParts (mode, morph);
    const float tanF = tanApprox (limitMagnitudeQueryFrequency (frequency, rate) / rate);
    float product = 1.0f;

    for (int j = 0; j < FilterTopology::maxStages; ++j)
    {
        if (stageWeight[j] < 0.001f)
            continue;
        if (! (stageG[j] > 0.0f))
            continue; // a stage without coefficients yet has no response to show

        const float w = tanF / stageG[j];
        const float w2 = w * w;
        const float b = 2.0f * stageR[j] * w;
        const float t = std::sqrt (b * b + (1.0f - w2) * (1.0f - w2));
        // Reached only when the damping term and the distance from the cutoff both vanish; the
        // whole result is then 1 instead of a division by 0.
        if (t < 1.0e-10f)
            return 1.0f;

        const float g = stageGain[j];
        // b / t is 1 at the cutoff and falls toward 0 away from it, so the peak runs from g there
        // to 1 at both ends.
        const float peak = std::sqrt ((g * g - 1.0f) * (b / t) * (b / t) + 1.0f);
        const float lowShelf = std::sqrt ((g - w2) * (g - w2) + b * b);
        const float highShelf = std::sqrt ((1.0f - g * w2) * (1.0f - g * w2) + b * b);

        float m = 1.0f / t;
        switch (mode)
        {
            case FilterModes::highPass: m = w2 / t; break;
            case FilterModes::bandPass: m = w / t; break;
            case FilterModes::notch: m = std::abs (1.0f - w2) / t; break;
            case FilterModes::lowShelf: m = lowShelf / t; break;
            case FilterModes::highShelf: m = highShelf / t; break;
            case FilterModes::peak: m = peak; break;
            case FilterModes::lowBandHigh:
            {
                const float re = parts.low - w2 * parts.high;
                m = std::sqrt (w * parts.middle * w * parts.middle + re * re) / t;
                break;
            }
            case FilterModes::lowNotchHigh: m = std::abs (parts.low - w2 * parts.high) / t; break;
            case FilterModes::shelfPeakShelf:
                m = parts.middle * peak + parts.low * lowShelf / t + parts.high * highShelf / t;
                break;
            default: break;
        }
        // A weight of 0.5 takes the square root, half the stage's decibels; a weight of 1 leaves m
        // as it is.
        product *= std::pow (m, stageWeight[j]);
    }
    return product;
}
