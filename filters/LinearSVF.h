#pragma once

#include "filters/StateVariableCascade.h"

// Type 13, the engine's default type: the linear state-variable cascade that applies a new mode and a new
// sample rate to its coefficients at once, and whose response graph is computed from the stored cutoff (the
// spread does not show).
class LinearSVF : public StateVariableCascade
{
public:
    LinearSVF() { stereoParameters = &StateVariableCascade::setParametersInStereo; }

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    float getMagnitudeForFrequency (float frequency, float rate) override;
    void setFilterMode (int32_t mode) override;
};
