/*
 * Runs computeCoefficients directly in prepare and setFilterMode instead of waiting for a
 * parameter change, and hands cascadeMagnitude one prewarped gain whatever the stage index.
 */
#include "filters/LinearSVF.h"

void LinearSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    prepareRate (spec);
    computeCoefficients();
    updateCoefficients();
    reset();
}

float LinearSVF::getMagnitudeForFrequency (float frequency, float rate)
{
    if (rate <= 0.0f)
        return 1.0f;
    const float referenceGain = tanApprox (limitQueryFrequency (cutoff, rate) / rate);
    return cascadeMagnitude (frequency, rate, [referenceGain] (int) { return referenceGain; });
}

void LinearSVF::setFilterMode (int32_t mode)
{
    setStateVariableModeMix (*this, mode);
    computeCoefficients();
}
