/*
 * Filters a sample through a chain of two-pole stages whose outputs are mixed by a morph position
 * taken from the cutoff. setParameters derives the morph, level and saturation and then refreshes
 * the coefficients; computeCoefficients fills gain, weight and Q per stage, and updateCoefficients
 * turns these and the sample rate into the values processSample reads. Without a sample rate from
 * prepare, updateCoefficients changes nothing.
 */
#include "filters/QuorranFilter.h"

#include "filters/FilterSaturation.h"
#include "filters/MorphMix.h"
#include "framework/CommonConstants.h"

#include <cmath>

const std::array<float, 256>& QuorranFilter::cutoffToMorphTable() noexcept
{
    static const std::array<float, 256> table = []
    {
        std::array<float, 256> entries {};
        for (int i = 0; i < 256; ++i)
            entries[(size_t) i] = convertSpectrumNormalized_Mel (20.0f + 19980.0f * (float) i / 255.0f);
        return entries;
    }();
    return table;
}

QuorranFilter::QuorranFilter()
{
    cutoffToMorphTable(); // built here, on the constructing thread, never first on the audio thread
}

float QuorranFilter::morphForCutoff (float cutoffHz) noexcept
{
    const auto& table = cutoffToMorphTable();
    // 800 Hz lies at 0.039 of the range, table position 9.96, so entries 9 and 10 are blended. A
    // NaN cutoff fails the comparison and becomes 0, which keeps the index valid.
    const float position = cutoffHz > 20.0f ? std::min ((cutoffHz - 20.0f) / 19980.0f, 1.0f) : 0.0f;
    const float t = position * 255.0f;
    const int i = (int) t;
    // At the top i is 255, and the clamped neighbour keeps the read inside the table.
    const float v = table[(size_t) i] + (table[(size_t) std::min (i + 1, 255)] - table[(size_t) i]) * (t - (float) i);
    return juce::jlimit (0.0f, 1.0f, 2.0f * (v - 0.25f));
}

void QuorranFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    setFilterMode (filterMode);
    fillButterworthTable (butterworthQ);
    reset();
}

void QuorranFilter::setFilterMode (int32_t mode)
{
    setMorphModeMix (*this, mode, morph);
}

void QuorranFilter::setParameters (float newCutoff, float knob1, float knob2, float slopeDb)
{
    cutoff = newCutoff;
    resonance = knob1;
    morph = morphForCutoff (newCutoff);
    order = slopeDb / 12.0f;

    if (isShelfMode())
    {
        saturationAmount = 0.0f;
        level = knob1;           // boost in dB
        resonance = 10.0f * knob2; // the shape knob
    }
    else
    {
        level = knob2 / 100.0f;
        saturationAmount = juce::jlimit (0.0f, 1.0f, knob2 / 100.0f);
        saturationDrive = 1.0f + 3.0f * saturationAmount;
        // Scales the saturator so that an input of 1 still comes out as 1 at whatever drive.
        saturationNorm = 1.0f / sat (saturationDrive);
    }

    setMorphModeMix (*this, filterMode, morph);
    runCountedCoefficientUpdate (*this);
}

void QuorranFilter::computeCoefficients()
{
    const CascadeOrder split = takeCascadeSplit (order, inverseOrder, activeStages, bandState, lowState);

    // 12 dB at order 2 gives 10^(12/40) = 1.995 per stage, about 6 dB each.
    const float gain = std::pow (10.0f, level / (20.0f * split.order)); // the boost spread evenly over the stages
    for (int j = 0; j < maxStages; ++j)
    {
        stageGain[j] = gain;
        // Order 2.5 gives weights 1, 1, 0.5, 0: the last stage fades in rather than switching.
        stageWeight[j] = juce::jlimit (0.0f, 1.0f, split.order - (float) j);
        stageQ[j] = interpolatedButterworthQ (butterworthQ, split, j);
    }
}

void QuorranFilter::updateCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    const float rate = (float) sampleRate;
    const float fc = juce::jlimit (20.0f, 0.49f * rate, cutoff);
    const float g = tanApprox (fc / rate);
    computeMorphStageDamping (isShelfMode(), resonance, inverseOrder, stageQ, stageR);

    for (int j = 0; j < maxStages; ++j)
    {
        stageG[j] = g;
        coefK[j] = 2.0f * stageR[j] + g;
        // Inverse divisor of the loop solved for its high-pass output, so processSample needs
        // neither an iteration nor a division per stage.
        coefNorm[j] = 1.0f / ((2.0f * stageR[j] + g) * g + 1.0f);
    }
}

float QuorranFilter::processSample (float input)
{
    const double x = input;
    double u = x;
    if (saturationAmount > 0.001f && ! isShelfMode())
        u = x + ((double) sat (saturationDrive * input) * saturationNorm - x) * saturationAmount;

    for (int i = 0; i < activeStages; ++i)
    {
        const double g = stageG[i];
        const double s1 = bandState[i];
        const double s2 = lowState[i];
        const double boost = (double) stageGain[i] - 1.0;

        const double hp = (u - s2 - coefK[i] * s1) * coefNorm[i];
        const double bp = g * hp + s1;
        const double lp = g * bp + s2;
        bandState[i] = 2.0 * bp - s1;
        lowState[i] = (2.0 * lp - s2) * 0.999999;

        const double y = (lowpassMix + lowShelfMix * boost) * lp + inputMix * u + (bandpassMix + peakMix * boost) * bp
                         + (highpassMix + highShelfMix * boost) * hp;
        const double c = stageWeight[i];
        u = c * y + (1.0 - c) * u;
    }

    // A NaN in the states would feed every later sample, so the filter is cleared and one zero
    // goes out.
    if (! std::isfinite (u))
    {
        reset();
        return 0.0f;
    }
    return (float) u;
}

float QuorranFilter::getMagnitudeForFrequency (float frequency, float rate)
{
    // No saturation value is passed, so the curve describes the cascade without its input
    // saturator.
    return morphCascadeMagnitude (filterMode, morph, stageWeight, stageG, stageR, stageGain, frequency, rate);
}
