/*
 * Feeds one saturated sample to four resonators side by side and adds up the response that the
 * filter mode picks. setParameters stores the knobs and updateCoefficients turns cutoff, q and
 * rate into peakG and peakDamping, so a change to one of those must pass through it before the
 * next sample. bandState and lowState carry the signal from sample to sample, and the graph reuses
 * the same damping and peak gain.
 */
#include "filters/MultiPeakFilter.h"

#include "filters/FilterSaturation.h"
#include "filters/TrapezoidalResonator.h"

#include <algorithm>
#include <cmath>

void MultiPeakFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    // Compared before the base call, while sampleRate still holds the previous rate.
    const bool rateMoved = spec.sampleRate != sampleRate;
    StageStateFilter::prepare (spec);
    // setParameters recomputes only when the cutoff or q moves: a new rate must retune the resonators here.
    if (rateMoved)
        updateCoefficients();
}

void MultiPeakFilter::setParameters (float newCutoff, float newQ, float newDrive, float gainValue)
{
    if (newCutoff != cutoff)
    {
        cutoff = newCutoff;
        updateCoefficients();
    }
    const float limitedQ = juce::jlimit (0.1f, 20.0f, newQ);
    if (limitedQ != q)
    {
        q = limitedQ;
        updateCoefficients();
    }
    drive = juce::jlimit (0.1f, 10.0f, newDrive);
    // The fourth value (a slope of 12 dB or more) gives p = 1 and +24 dB.
    const float p = juce::jlimit (0.0f, 10.0f, gainValue) / 10.0f;
    // The middle of the range is neutral: a value of 5 gives p = 0.5, 0 dB and peakGain 1, so the
    // peak mode adds nothing to the dry input; 0 gives -24 dB, about 0.063.
    peakGain = std::pow (10.0f, (48.0f * p - 24.0f) / 20.0f);
}

void MultiPeakFilter::updateCoefficients()
{
    // Without a rate there is nothing to tune; cutoff and q are stored by now, and prepare retunes
    // from them when the rate changes.
    if (sampleRate <= 0.0)
        return;
    // At 48 kHz the root stays between 20 and 23040 Hz.
    const float root = std::min (std::max (cutoff, 20.0f), 0.48f * (float)sampleRate);
    const float damping = 1.0f / juce::jlimit (0.1f, 20.0f, q);
    for (int i = 0; i < numResonators; ++i)
    {
        peakG[i] = resonatorGain (ratios[i] * root, sampleRate);
        peakDamping[i] = damping;
    }
}

float MultiPeakFilter::processSample (float input)
{
    const double u = sat (drive * input);
    double sum = 0.0;
    for (int i = 0; i < numResonators; ++i)
    {
        const double k = peakDamping[i];
        const auto out = trapezoidalStep (u, peakG[i], k, bandState[i], lowState[i]);
        bandState[i] = (2.0 * out.bandPass - bandState[i]) * resonatorLeak;
        lowState[i] = (2.0 * out.lowPass - lowState[i]) * resonatorLeak;

        switch (filterMode)
        {
            case FilterModes::highPass:
                sum += out.highPass;
                break;
            case FilterModes::bandPass:
            case FilterModes::peak:
                // The factor k cancels the resonator's gain of 1 / k at its own frequency, so the
                // band-pass peak stays at 1 whatever the q.
                sum += k * out.bandPass;
                break;
            default:
                sum += out.lowPass;
                break; // the notch mode included
        }
    }

    // The 0.25 averages the four resonators. The peak mode skips it and takes the unsaturated
    // input as its dry part, so at peakGain 1 the result is input times drive.
    const double out = filterMode == FilterModes::peak ? ((double)peakGain - 1.0) * sum + input : 0.25 * sum;
    const auto result = (float)(out * drive);
    return std::isfinite (result) ? result : 0.0f;
}

// Adds the magnitudes of the four resonators without their phases and leaves the saturator out. At
// w = 1, l equals b, so a band-pass term is exactly 1.
float MultiPeakFilter::getMagnitudeForFrequency (float frequency, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;

    double sum = 0.0;
    for (int i = 0; i < numResonators; ++i)
    {
        const double w = resonatorGraphFrequency (frequency, ratios[i] * cutoff, rate);
        // A negative w drops this resonator from the sum.
        if (w < 0.0)
            continue;
        const double b = w * peakDamping[i];
        const double l = std::sqrt (b * b + (1.0 - w * w) * (1.0 - w * w));
        if (l < 1e-10)
            continue;

        switch (filterMode)
        {
            case FilterModes::highPass:
                sum += w * w / l;
                break;
            case FilterModes::bandPass:
            case FilterModes::peak:
                sum += b / l;
                break;
            case FilterModes::notch:
                sum += std::abs (1.0 - w * w) / l;
                break;
            default:
                sum += 1.0 / l;
                break;
        }
    }

    if (filterMode == FilterModes::peak)
        return (float)(std::abs (((double)peakGain - 1.0) * sum + 1.0) * drive);
    return (float)(0.25 * sum * drive);
}
