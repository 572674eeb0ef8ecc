/*
 * Supplies the linear cascade's own preparation, its graph taken from the stored stage
 * coefficients, and its mode hand-over.
 */
#include "filters/CleanSVF.h"

void CleanSVF::prepare (const juce::dsp::ProcessSpec& spec)
{
    prepareRate (spec);
    reset();
}

float CleanSVF::getMagnitudeForFrequency (float frequency, float rate)
{
    return cascadeMagnitude (frequency, rate, [this] (int stage) { return coefG[stage]; });
}

void CleanSVF::setFilterMode (int32_t mode)
{
    setStateVariableModeMix (*this, mode);
}
