/*
 * Passes a sample through a chain of stages, each of which solves two state-variable filters on
 * the same input and mixes both outputs with that input for the next stage. setParameters stores
 * the knobs and calls updateCoefficients, which fills the per-stage gains, damping and weights and
 * then has the model fold its blend into mainScale, mirrorScale and inputScale. processSample and
 * getMagnitudeForFrequency both read these values. A mode change renews mixes and scales at once,
 * while damping and stage weights wait for the next coefficient update.
 */
#include "filters/MirrorFilters.h"

#include "filters/StateVariableCascade.h"
#include "framework/CommonConstants.h"

#include <cmath>
#include <complex>

namespace
{
// This unit's own copy of the common mel range: positions are limited to 0 .. 1 on the way in and out.
const juce::NormalisableRange<float> mirrorMelRange = melFrequencyRange;

float limitToBand (float frequency, double rate) noexcept
{
    return frequency < 20.0f ? 20.0f : std::min (0.49f * (float) rate, frequency);
}
} // namespace

MirrorCascade::MirrorCascade()
{
    setStateVariableKnobSets (*this);
    knobSets[0][2] = makeFilterKnobInfo ("Center", 25.0f, 75.0f, 50.0f, -1.0f, "%", "Mirror Center",
                                         "Shifts the spectral mirror point. Lower values move it toward the bass, "
                                         "higher values toward the treble.");
    knobSets[1][2] = makeFilterKnobInfo ("Center", 25.0f, 75.0f, 50.0f, -1.0f, "%", "Mirror Center",
                                         "Shifts the spectral mirror point for the shelving filter.");
}

// Sets up everything but the stage coefficients, which come with the next updateCoefficients call.
// Until the first one, all stage weights are 0 and processSample returns a finite input unchanged.
void MirrorCascade::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    setFilterMode (filterMode);
    fillButterworthTable (butterworthQ);
    reset();
}

void MirrorCascade::reset()
{
    StageStateFilter::reset();
    std::fill (std::begin (mirrorBandState), std::end (mirrorBandState), 0.0);
    std::fill (std::begin (mirrorLowState), std::end (mirrorLowState), 0.0);
}

void MirrorCascade::setFilterMode (int32_t mode)
{
    filterMode = mode;
    std::fill (std::begin (mainMix), std::end (mainMix), 0.0);
    std::fill (std::begin (mirrorMix), std::end (mirrorMix), 0.0);

    const auto set = [] (double* mix, std::initializer_list<MixIndex> indices)
    {
        for (auto index : indices)
            mix[index] = 1.0;
    };

    switch (mode)
    {
        case FilterModes::highPass:
            set (mainMix, { mixHigh });
            set (mirrorMix, { mixLow });
            break;
        case FilterModes::bandPass:
            set (mainMix, { mixBand });
            set (mirrorMix, { mixBand });
            break;
        case FilterModes::notch:
        case FilterModes::lowNotchHigh:
            set (mainMix, { mixLow, mixHigh });
            set (mirrorMix, { mixLow, mixHigh });
            break;
        case FilterModes::lowShelf:
            set (mainMix, { mixInput, mixLowShelf });
            set (mirrorMix, { mixInput, mixHighShelf });
            break;
        case FilterModes::highShelf:
            set (mainMix, { mixInput, mixHighShelf });
            set (mirrorMix, { mixInput, mixLowShelf });
            break;
        case FilterModes::peak:
            set (mainMix, { mixInput, mixPeak });
            set (mirrorMix, { mixInput, mixPeak });
            break;
        case FilterModes::lowBandHigh:
            for (auto* mix : { mainMix, mirrorMix })
            {
                mix[mixLow] = 0.5;
                mix[mixBand] = 1.0;
                mix[mixHigh] = 0.5;
            }
            break;
        case FilterModes::shelfPeakShelf:
            set (mainMix, { mixInput, mixLowShelf, mixPeak, mixHighShelf });
            set (mirrorMix, { mixInput, mixLowShelf, mixPeak, mixHighShelf });
            break;
        default: // "LP", 8 and any other value
            set (mainMix, { mixLow });
            set (mirrorMix, { mixHigh });
            break;
    }

    updateCombination();
}

// Shelf and peak mixes are weighted by A - 1 because the model adds the input itself with weight
// 1: at A = 2 a low shelf is the input plus 1 x low-pass, which makes 2 at the bottom and 1 at the
// top before any level correction.
MirrorCascade::CascadeWeights MirrorCascade::cascadeWeights (const double* mix, double stageGain) noexcept
{
    const double boost = stageGain - 1.0;
    return { mix[mixLow] + boost * mix[mixLowShelf], mix[mixBand] + boost * mix[mixPeak],
             mix[mixHigh] + boost * mix[mixHighShelf] };
}

MirrorCascade::Positions MirrorCascade::melPositions (float cutoffHz, float centreFraction, double rate) noexcept
{
    Positions positions {};
    positions.low = mirrorMelRange.convertTo0to1 (20.0f);
    positions.high = mirrorMelRange.convertTo0to1 (0.49f * (float) rate);
    positions.centre = positions.low + (positions.high - positions.low) * centreFraction;
    positions.cutoff = mirrorMelRange.convertTo0to1 (limitToBand (cutoffHz, rate));
    // Reflection about the centre: with the centre at 0.5, a cutoff at 0.3 mirrors to 0.7. With
    // the centre at 0.3, a cutoff at 0.8 would land at -0.2, so it is held at 0 and then limited
    // to at least 20 Hz.
    const float mirror = juce::jlimit (0.0f, 1.0f, 2.0f * positions.centre - positions.cutoff);
    positions.mirrorHz = limitToBand (mirrorMelRange.convertFrom0to1 (mirror), rate);
    return positions;
}

float MirrorCascade::mirrorFrequency (float cutoffHz, float centreFraction, double rate) noexcept
{
    return melPositions (cutoffHz, centreFraction, rate).mirrorHz;
}

void MirrorCascade::setParameters (float newCutoff, float knob1, float knob2, float slopeDb)
{
    centre = knob2 / 100.0f;
    const float o = slopeDb / 12.0f;
    cutoff = newCutoff;

    if (isShelfMode())
    {
        boostDb = knob1;
        resonance = 0.707f;
        // The peak runs at order 1 whatever the slope, so the slope sets its Q instead: 12 dB (o =
        // 1) gives 0.707 and 96 dB (o = 8) gives 10.
        if (filterMode == FilterModes::peak)
        {
            peakQ = (o - 1.0f) / 7.0f * 9.293f + 0.707f;
            order = 1.0f;
        }
        else
        {
            order = o; // the shelf slope is not inverted here
        }
    }
    else
    {
        resonance = knob1;
        order = o;
    }

    updateCoefficients();
}

void MirrorCascade::updateCoefficients()
{
    if (sampleRate <= 0.0)
        return;

    const CascadeOrder split = splitCascadeOrder (order);
    const float o = split.order;
    const int n = split.wholeStages;
    const float f = split.fraction;

    const float fc = limitToBand (cutoff, sampleRate);
    const Positions positions = melPositions (fc, centre, sampleRate);
    const float fm = positions.mirrorHz;

    const float rate = (float) sampleRate;
    const float g1 = tanApprox (fc / rate);
    const float g2 = tanApprox (fm / rate);
    // 3.321928 is log2 of 10, so this is 10^(dB / 20) with the boost shared over the order: 12 dB
    // at order 2 is 6 dB, a factor of about 2, per stage.
    const float a = std::exp2 (boostDb / (o * 20.0f) * 3.321928f);
    // The same base-10 power for the resonance: at order 1, resonance 0 gives the square root of 2
    // and 10 gives about 22.4. Dividing by the order spreads that total over the stages.
    const float d = std::exp2 (((resonance / 10.0f) * 24.0f / 20.0f + 0.150515f) / o * 3.321928f);
    const float dScaled = resonanceScale (d);
    const bool shelf = isShelfMode();
    const float peakStageQ = boostScaledPeakQ (peakQ, boostDb);

    for (int i = 0; i < maxStages; ++i)
    {
        coefG[i] = g1;
        mirrorG[i] = g2;
        stageGain[i] = a;
        const float q = filterMode == FilterModes::peak ? peakStageQ
                                                        : dScaled * interpolatedButterworthQ (butterworthQ, split, i);
        stageR[i] = std::max (1.0f / (2.0f * q), 0.05f);

        if (i < n)
        {
            stageWeight[i] = 1.0f;
        }
        else if (i == n)
        {
            // The partial stage's weight makes its gain (1 - w) + w x grow like x^f: in the shelf modes x is the
            // stage gain A (so the stage carries A^f), otherwise the stage's Q.
            const float x = shelf ? a : q;
            // At x = 4 and f = 0.5 the weight is 1/3 and the stage gain 2/3 + 4/3 = 2, the square
            // root of 4. Near x = 1 the quotient approaches 0 / 0, so its limit f is used.
            stageWeight[i] = std::abs (x - 1.0f) > 0.001f ? (std::pow (x, f) - 1.0f) / (x - 1.0f) : f;
        }
        else
        {
            stageWeight[i] = 0.0f;
        }
    }

    // updateBlend may read the new stageGain[0], which is the same in every stage, and
    // updateCombination then folds the blend into the scales; in the reverse order the previous
    // blend would be heard.
    updateBlend (positions);
    updateCombination();
}

// The two cascades meet after every stage, since both take u and their mix becomes the next u. A
// stage of weight 0 passes u on unchanged but still runs, so its states already follow the signal
// when a steeper slope brings it in.
float MirrorCascade::processSample (float input)
{
    double u = input;
    const double inScale = inputScale, mainS = mainScale, mirrorS = mirrorScale;

    for (int i = 0; i < maxStages; ++i)
    {
        const double r = stageR[i];
        const double twoR = 2.0 * r;

        const auto runStage = [u, twoR] (double g, double& s1, double& s2, const CascadeWeights& w)
        {
            // Solves the feedback loop without a unit delay: hp comes from the input and the two
            // states alone, then bp and lp follow from it. The states advance by the trapezoidal
            // rule.
            const double k = twoR + g;
            const double hp = (u - s2 - k * s1) / (g * k + 1.0);
            const double bp = g * hp + s1;
            const double lp = g * bp + s2;
            s1 = 2.0 * bp - s1;
            s2 = (2.0 * lp - s2) * 0.999999;
            return w.low * lp + w.band * twoR * bp + w.high * hp;
        };

        const double y1 = runStage (coefG[i], bandState[i], lowState[i], mainWeights);
        const double y2 = runStage (mirrorG[i], mirrorBandState[i], mirrorLowState[i], mirrorWeights);
        const double t = mainS * y1 + mirrorS * y2 + inScale * u;
        const double w = stageWeight[i];
        u = t * w + (1.0 - w) * u;
    }

    // A NaN or infinity left in the states would return in every later sample, so the states are
    // cleared and this one sample is silent.
    if (! std::isfinite (u))
    {
        reset();
        return 0.0f;
    }
    return (float) u;
}

// Evaluates the stages in complex numbers because the two cascades and the input add with their
// phases, not as plain magnitudes.
float MirrorCascade::getMagnitudeForFrequency (float frequency, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    const float wf = tanApprox (limitMagnitudeQueryFrequency (frequency, rate) / rate);
    double product = 1.0;

    for (int i = 0; i < maxStages; ++i)
    {
        const double w = stageWeight[i];
        if (w < 0.001)
            continue;
        const double twoR = 2.0 * stageR[i];

        const auto response = [wf, twoR] (float g, const CascadeWeights& weights)
        {
            if (! (g > 0.0f))
                return std::complex<double> {};
            const double omega = (double) wf / g;
            const std::complex<double> denominator (1.0 - omega * omega, twoR * omega);
            if (std::norm (denominator) < 1.0e-10)
                return std::complex<double> {};
            const std::complex<double> numerator (weights.low - weights.high * omega * omega,
                                                  weights.band * twoR * omega);
            return numerator / denominator;
        };

        const auto t = mainScale * response (coefG[i], mainWeights)
                       + mirrorScale * response (mirrorG[i], mirrorWeights) + inputScale;
        product *= std::abs ((1.0 - w) + w * t);
    }
    return (float) product;
}

//==============================================================================
float MirrorSVF::resonanceScale (float d) const noexcept
{
    return d; // in the shelf modes the resonance is 0.707; "Peak" takes its own Q
}

void MirrorSVF::updateBlend (const Positions& positions) noexcept
{
    const float a = stageGain[0];
    const float nearness = std::max (0.0f, 1.0f - std::abs (positions.cutoff - positions.centre) / 400.0f);

    switch (filterMode)
    {
        case FilterModes::notch:
        case FilterModes::lowNotchHigh:
            // Resonance 0 gives 0, which leaves the input untouched; 5 gives about 0.75 and 10
            // about 0.94.
            balance = 1.0f - std::exp2 ((resonance / 10.0f) * (-24.0f) / 20.0f * 3.321928f); // notch depth
            break;
        case FilterModes::peak: balance = 1.0f / (1.0f + nearness); break; // each peak carries half the boost
        case FilterModes::lowShelf:
        case FilterModes::highShelf:
        case FilterModes::shelfPeakShelf:
            balance = a > 1.0f ? (a / ((a - 1.0f) * 1.4142135f + 1.0f) - 1.0f) * nearness + 1.0f : 1.0f;
            break;
        default: balance = 1.0f; break;
    }
}

// Since lp + hp = u - 2R bp, a notch stage comes out as u - balance x 2R (bp1 + bp2). At balance
// 0.94 about 0.06 of the input is left where one band part equals it and the other is negligible.
void MirrorSVF::updateCombination() noexcept
{
    const double a = stageGain[0];
    mainWeights = cascadeWeights (mainMix, a);
    mirrorWeights = cascadeWeights (mirrorMix, a);

    inputLevel = isNotchMode (filterMode) ? 1.0 : std::max (mainMix[mixInput], mirrorMix[mixInput]);
    // The notch modes take both cascades' low-pass weights back out of the input: u - 2R (bp1 + bp2) per stage.
    const double lowPassSum = isNotchMode (filterMode) ? mainWeights.low + mirrorWeights.low : 0.0;

    mainScale = mirrorScale = balance;
    inputScale = inputLevel - lowPassSum * balance;
}

//==============================================================================
float SkewedMirror::resonanceScale (float d) const noexcept
{
    const bool shelfPair = filterMode == FilterModes::lowShelf || filterMode == FilterModes::highShelf
                           || filterMode == FilterModes::shelfPeakShelf;
    return shelfPair ? 1.0f : d;
}

void SkewedMirror::updateBlend (const Positions& positions) noexcept
{
    balance = 1.0f;
    const float span = positions.high - positions.low;
    mainShare = span > 0.0f ? (positions.high - positions.cutoff) / span : 1.0f;
    mirrorShare = 1.0f - mainShare;
}

void SkewedMirror::updateCombination() noexcept
{
    const double a = stageGain[0];
    mainWeights = cascadeWeights (mainMix, a);
    mirrorWeights = cascadeWeights (mirrorMix, a);
    mainScale = mainShare * balance;
    mirrorScale = mirrorShare * balance;
    inputScale = std::max (mainMix[mixInput], mirrorMix[mixInput]);
}
