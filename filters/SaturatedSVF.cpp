#include "filters/SaturatedSVF.h"

#include "filters/FilterSaturation.h"
#include "filters/StateVariableCascade.h"

#include <algorithm>
#include <cmath>

void setSaturatedCascadeKnobSets (FilterTopology& model, float standardDriveDefault, float standardDriveCentre,
                                  const juce::String& standardDriveHelp, float shelfDriveDefault)
{
    setStateVariableKnobSets (model);
    const auto slope = model.knobSets[0][3];
    model.knobSets[0][2] = makeFilterKnobInfo ("Drive", 0.0f, 100.0f, standardDriveDefault, standardDriveCentre, "%",
                                               "Drive", standardDriveHelp);
    model.knobSets[1][2] = makeFilterKnobInfo ("Drive", 0.0f, 100.0f, shelfDriveDefault, -1.0f, "%", "Drive",
                                               "Adds analog-style saturation to the shelving filter.");
    model.knobSets[1][3] = slope;
}

SaturatedSVF::SaturatedSVF()
{
    setSaturatedCascadeKnobSets (*this, 25.0f, 50.0f,
                                 "Adds analog-style saturation with randomized component tolerances for a rich, "
                                 "organic character.",
                                 25.0f);

    juce::Random random; // seeded at random: every instance gets its own tolerances
    for (auto& t : tolerance)
        t = 1.0f + (2.0f * random.nextFloat() - 1.0f) * 0.015f;

    getFilterPowerTable(); // build the shared table here, never first on the audio thread
    stereoSample = &SaturatedSVF::processStereoSample;
}

void SaturatedSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    setFilterMode (filterMode);
    fillButterworthTable (butterworthQ);
    reset();
}

void SaturatedSVF::reset()
{
    std::fill (std::begin (bandState), std::end (bandState), 0.0);
    std::fill (std::begin (lowState), std::end (lowState), 0.0);
    std::fill (std::begin (warmStart), std::end (warmStart), NewtonStart {});
}

void SaturatedSVF::setFilterMode (int32_t mode)
{
    setLowPassDefaultModeMix (*this, mode);
}

void SaturatedSVF::setParameters (float newCutoff, float knob1, float knob2, float slopeDb)
{
    const double d = knob2 / 100.0;
    cutoff = newCutoff;
    resonance = knob1;
    driveGain = juce::jlimit (1.0, 20.0, 1.0 + 10.0 * d);
    inverseDriveGain = 1.0 / driveGain;

    if (updateCounter == 0)
    {
        float boost = 0.0f;
        mapCascadeSlope (filterMode, slopeDb / 12.0f, knob1, order, boost, peakQ);
        boostDb = boost;
        computeCoefficients();
    }

    updateCoefficients();

    if (++updateCounter >= updateInterval)
        updateCounter = 0;
}

void SaturatedSVF::computeCoefficients()
{
    const CascadeOrder split = takeCascadeSplit (order, inverseOrder, activeStages, bandState, lowState);

    const float a = std::exp2 ((float)boostDb / (order * 20.0f) * 3.321928f);

    float root = 1.0f;
    if (getKnobSetForMode (filterMode) != 1)
    {
        const float qr = std::pow (10.0f, (3.0f * resonance - 3.0f) / 20.0f);
        const float t = (qr - 0.1f) * 0.05025f;
        const int column =
            t < 0.0f || !std::isfinite (t) ? 0 : juce::jlimit (0, 255, (int)(std::min (1.0f, t) * 255.0f + 0.5f));
        const int row = juce::jlimit (0, 7, (int)order - 1);
        root = getFilterPowerTable()[row][column];
    }

    for (int i = 0; i < maxStages; ++i)
    {
        pendingGain[i] = a;
        stageWeight[i] = juce::jlimit (0.0f, 1.0f, split.order - (float)i);
        stageQ[i] = interpolatedButterworthQ (butterworthQ, split, i) * root;
    }
}

void SaturatedSVF::updateCoefficients()
{
    float fc = cutoff;
    fc = fc < 20.0f ? 20.0f : std::min (0.49f * (float)sampleRate, fc);
    const float g0 = tanApprox (fc / (float)sampleRate);
    const float peakStageQ = boostScaledPeakQ (peakQ, (float)boostDb);

    for (int i = 0; i < maxStages; ++i)
    {
        stageGain[i] = pendingGain[i];
        appliedWeight[i] = stageWeight[i];
        stageG[i] = g0 * tolerance[i];
        const float q = filterMode == FilterModes::peak ? peakStageQ : stageQ[i];
        stageR[i] = std::max (1.0f / (2.0f * q), 0.01f);
    }
}

float SaturatedSVF::processSample (float input)
{
    return processSampleWith<FastFilterMath> (input);
}

template <typename Math> inline double SaturatedSVF::runStage (int i, double u) noexcept
{
    const double drive = driveGain;
    const double g = stageG[i];
    const double r = stageR[i];
    const double a = stageGain[i];
    const double w = appliedWeight[i];
    const double s1 = bandState[i];
    const double s2 = lowState[i];
    const double k = 2.0 * r + g;

    // Band-pass output v of v = s1 + g tanh (D (u - s2 - K v)) / D.
    double v = s1;
    const double z0 = drive * (u - s2 - k * s1);
    if (std::abs (z0) > 6.0)
    {
        v = s1 + g * (z0 > 0.0 ? 1.0 : -1.0) / drive;
    }
    else
    {
        auto& warm = warmStart[i];
        if constexpr (Math::stopWhenConverged)
        {
            // Start from the tanh linearised where the previous sample's solution left it. The divisor is known
            // from the previous sample, so its inverse is ready before the input arrives.
            const double slope0 = 1.0 - warm.t * warm.t;
            const double inverse = 1.0 / (1.0 + g * k * slope0);
            v = (s1 + g * (warm.t - slope0 * warm.z) * inverseDriveGain + g * slope0 * (u - s2)) * inverse;
        }
        // The error left after a true Newton step of size h is at most max|F''| / (2 min|F'|) h^2
        // <= 0.385 g D K^2 h^2.
        const double errorScale = 0.385 * g * drive * k * k;
        const double gOverDrive = g * inverseDriveGain;

        for (int step = 0; step < 4; ++step)
        {
            const double z = drive * (u - s2 - k * v);
            const double t = Math::tanh (z);
            warm.z = z;
            warm.t = t;
            const double f = gOverDrive * t + s1 - v;
            const double derivative = 1.0 - t * t;
            double slope = -1.0 - k * g * std::max (derivative, 0.001);
            if (std::abs (slope) < 1.0e-6)
                slope = slope < 0.0 ? -1.0e-6 : 1.0e-6;
            const double change = juce::jlimit (-0.5, 0.5, f / slope);
            v -= change;
            if (Math::stopWhenConverged && derivative >= 0.001
                && errorScale * change * change < newtonAcceptedError)
                break;
        }
    }
    if (!std::isfinite (v))
    {
        v = s1;
        warmStart[i] = {};
    }

    const double bp = v;
    const double hp = u - s2 - k * bp;
    const double lp = g * bp + s2;

    bandState[i] = 3.0 * sat ((float)((2.0 * bp - s1) / 3.0)) * 0.999999;
    lowState[i] = 3.0 * sat ((float)((2.0 * lp - s2) / 3.0)) * 0.999999;

    const double y = inputMix * u + (lowpassMix + (a - 1.0) * lowShelfMix) * lp +
                     (bandpassMix + (a - 1.0) * peakMix) * 2.0 * r * bp +
                     (highpassMix + (a - 1.0) * highShelfMix) * hp;
    u = w * y + (1.0 - w) * u;
    return u;
}

template <typename Math> float SaturatedSVF::processSampleWith (float input) noexcept
{
    return runCascade<SaturatedSVF, Math> (*this, input);
}

void SaturatedSVF::processStereoSample (FilterTopology& left, FilterTopology& right, float& l, float& r) noexcept
{
    runCascadeInStereo<SaturatedSVF, FastFilterMath> (left, right, l, r);
}

template float SaturatedSVF::processSampleWith<FastFilterMath> (float) noexcept;
template float SaturatedSVF::processSampleWith<ExactFilterMath> (float) noexcept;

float SaturatedSVF::getMagnitudeForFrequency (float frequency, float rate)
{
    return stateVariableCascadeMagnitude (filterMode, appliedWeight, stageR, stageGain, frequency, rate,
                                          [this] (int stage) { return stageG[stage]; });
}
