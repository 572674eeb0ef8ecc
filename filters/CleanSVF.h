#pragma once

#include "filters/StateVariableCascade.h"

// Type 0, also the factory's fallback for unknown ids: the linear state-variable cascade whose mode change waits
// for the next coefficient computation and whose response graph is read from the stage coefficients (so it
// shows this instance's spread cutoff).
class CleanSVF : public StateVariableCascade
{
public:
    CleanSVF() { stereoParameters = &StateVariableCascade::setParametersInStereo; }

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    float getMagnitudeForFrequency (float frequency, float rate) override;
    void setFilterMode (int32_t mode) override;
};
