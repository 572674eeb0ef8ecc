/*
 * Runs audio through a chain of linear two-pole stages, each followed by a biased clipper and a DC
 * blocker. setParameters derives drive, bias, cutoff and damping on every call, but order, boost
 * and stage weights only once per updateInterval calls. Changes of mode or coefficients end in
 * updateStageTerms, which packs them into what runStage reads. Both sample functions take a value
 * through runStage in stage order, then once through finishSample.
 */
#include "filters/SaturatedStageSVF.h"

#include "filters/FilterSaturation.h"
#include "filters/SaturatedSVF.h"
#include "filters/StateVariableCascade.h"

#include <algorithm>
#include <cmath>

SaturatedStageSVF::SaturatedStageSVF()
{
    stereoSample = &SaturatedStageSVF::processStereoSample;
    setSaturatedCascadeKnobSets (*this, 25.0f, -1.0f,
                                 "Adds analog-style saturation to each filter stage. Higher values deliver "
                                 "progressively warmer, grittier tone.",
                                 20.0f);
}

void SaturatedStageSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    inverseSampleRate = (float)(1.0 / spec.sampleRate);
    maxCutoff = 0.49f * (float)spec.sampleRate;
    setFilterMode (filterMode);
    fillButterworthTable (butterworthQ);
    reset();
}

void SaturatedStageSVF::reset()
{
    std::fill (std::begin (bandState), std::end (bandState), 0.0);
    std::fill (std::begin (lowState), std::end (lowState), 0.0);
    std::fill (std::begin (dcState), std::end (dcState), 0.0);
}

void SaturatedStageSVF::setFilterMode (int32_t mode)
{
    setStateVariableModeMix (*this, mode);
    // The stage terms contain the mode mix, so without this the stages would keep the old mode's
    // mix until the next update.
    updateStageTerms();
}

void SaturatedStageSVF::setParameters (float newCutoff, float knob1, float knob2, float slopeDb)
{
    // At 50 % with driveScale 0.25 (four stages), driveGain is 1 + 10 * 0.5 * 0.25 = 2.25 and the
    // bias 0.1125.
    const double d = knob2 / 100.0;
    cutoff = newCutoff;
    resonance = knob1;

    // The drive is shared among the stages counted by the previous computation: a new count arrives one call late.
    driveGain = juce::jlimit (1.0, 20.0, 1.0 + 10.0 * d * driveScale);
    inverseDriveGain = 1.0 / driveGain;
    // The bias follows the drive so the clipper's operating point stays on the rising side of sat().
    stageBias = 0.05 * driveGain;
    // The clipper's output for silence, cast to float as in runStage so that a zero input cancels
    // exactly.
    biasOffset = sat ((float)stageBias);

    // A new slope or boost waits for the counter to wrap, unless forceCoefficientUpdate zeroes it.
    if (updateCounter == 0)
    {
        mapCascadeSlope (filterMode, slopeDb / 12.0f, knob1, order, boostDb, peakQ);
        computeCoefficients();
    }

    updateCoefficients();

    if (++updateCounter >= updateInterval)
        updateCounter = 0;
}

void SaturatedStageSVF::computeCoefficients()
{
    const CascadeOrder split = takeCascadeSplit (order, inverseOrder, activeStages, bandState, lowState);

    driveScale = 1.0f / (float)activeStages;
    // The boost in dB is divided among the stages and turned into a linear gain: 12 dB at order 2
    // gives 6 dB, about 2.0, per stage.
    const float a = std::exp2 (boostDb / (order * 20.0f) * 3.321928f);

    for (int i = 0; i < maxStages; ++i)
    {
        coefGain[i] = a;
        // A fractional order fades its last stage in: 2.5 gives weights 1, 1, 0.5, then 0.
        stageWeight[i] = juce::jlimit (0.0f, 1.0f, split.order - (float)i);
        stageQ[i] = interpolatedButterworthQ (butterworthQ, split, i);
    }
    updateStageTerms();
}

void SaturatedStageSVF::updateCoefficients()
{
    float fc = cutoff;
    fc = fc < 20.0f ? 20.0f : std::min (maxCutoff, fc);
    const float g = tanApprox (fc * inverseSampleRate);

    // Pass modes: (sqrt 2 * 10^(0.12 res))^(1 / order), so one stage gets Q = 10^(0.12 res).
    const float d = getKnobSetForMode (filterMode) == 1
                        ? 1.0f
                        : std::exp2 (((resonance * 0.1f * 24.0f) / 20.0f + 0.150515f) * inverseOrder * 3.321928f);
    const float peakStageQ = boostScaledPeakQ (peakQ, boostDb);

    for (int i = 0; i < maxStages; ++i)
    {
        coefG[i] = g;
        const float q = filterMode == FilterModes::peak ? peakStageQ : d * stageQ[i];
        // The floor of 0.01 caps Q at 50.
        coefR[i] = std::max (1.0f / (2.0f * q), 0.01f);
    }
    updateStageTerms();
}

void SaturatedStageSVF::updateStageTerms() noexcept
{
    for (int i = 0; i < maxStages; ++i)
    {
        const double g = coefG[i];
        const double r = coefR[i];
        const double a = coefGain[i];
        const double k = 2.0 * r + g;
        auto& t = stageTerms[i];
        t.k = k;
        // Solves the stage's delay-free feedback loop in closed form, so runStage needs no
        // division.
        t.norm = 1.0 / (k * g + 1.0);
        t.low = lowpassMix + (a - 1.0) * lowShelfMix;
        // The factor 2 r cancels the band output's resonant gain of 1 / (2 r), leaving a band-pass
        // peak of 1.
        t.band = (bandpassMix + (a - 1.0) * peakMix) * 2.0 * r;
        t.high = highpassMix + (a - 1.0) * highShelfMix;
    }
}

inline double SaturatedStageSVF::runStage (int i, double u) noexcept
{
    const double g = coefG[i];
    const auto& t = stageTerms[i];
    const double w = stageWeight[i];
    const double s1 = bandState[i];
    const double s2 = lowState[i];

    const double hp = (u - s2 - t.k * s1) * t.norm;
    const double bp = g * hp + s1;
    const double lp = g * bp + s2;
    // Trapezoidal integrator update: 2 bp - s1 equals s1 + 2 g hp.
    bandState[i] = 2.0 * bp - s1;
    lowState[i] = 2.0 * lp - s2;

    const double y = inputMix * u + t.low * lp + t.band * bp + t.high * hp;

    double s = (double)sat ((float)(y * driveGain + stageBias)) - biasOffset;
    // A running mean over roughly 2000 samples tracks the offset that asymmetric clipping adds to
    // a signal; subtracting it blocks DC.
    dcState[i] = dcState[i] * 0.9995 + s * 0.0005;
    s -= dcState[i];
    // The unweighted share passes the stage's input on unfiltered and unclipped.
    return s * w + (1.0 - w) * u;
}

inline float SaturatedStageSVF::finishSample (double u) noexcept
{
    // A NaN or infinity left in the states would feed back into later samples, so all stages are
    // cleared.
    if (!std::isfinite (u))
    {
        reset();
        return 0.0f;
    }
    return (float)(u * inverseDriveGain);
}

float SaturatedStageSVF::processSample (float input)
{
    double u = input;
    for (int i = 0; i < activeStages; ++i)
        u = runStage (i, u);
    return finishSample (u);
}

void SaturatedStageSVF::processStereoSample (FilterTopology& leftModel, FilterTopology& rightModel, float& l,
                                             float& r) noexcept
{
    auto& left = static_cast<SaturatedStageSVF&> (leftModel);
    auto& right = static_cast<SaturatedStageSVF&> (rightModel);
    double x = l, y = r;
    for (int i = 0; i < std::max (left.activeStages, right.activeStages); ++i)
    {
        if (i < left.activeStages)
            x = left.runStage (i, x);
        if (i < right.activeStages)
            y = right.runStage (i, y);
    }
    l = left.finishSample (x);
    r = right.finishSample (y);
}

float SaturatedStageSVF::getMagnitudeForFrequency (float frequency, float rate)
{
    // The curve uses the linear coefficients only; drive, bias and DC blocker do not enter.
    return stateVariableCascadeMagnitude (filterMode, stageWeight, coefR, coefGain, frequency, rate,
                                          [this] (int stage) { return coefG[stage]; });
}
