#pragma once

#include "filters/StageStateFilter.h"

// Type 3: up to eight identical state-variable stages chained by their low-pass outputs, with a global feedback
// loop from the last low-pass output to the first input, solved in closed form every sample. The third knob
// sets the loop gain; a fractional order blends the outputs after neighbouring stage counts. The mode outputs
// are formed beside the low-pass chain and never feed it.
class UnifiedSVF : public StageStateFilter
{
public:
    float processSample (float input) override;
    void setParameters (float newCutoff, float knob1, float knob2, float slopeDb) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float frequency, float rate) override;

    // The states are held within this bound by bound * sat (state / bound): a self-oscillating loop levels off
    // there instead of climbing far above full scale.
    static constexpr double stateBound = 50.0;

    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float driveAmount = 1.0f;
    float order = 1.0f;
    float g = 0.0f;
    float damping = 0.707f;
    float feedback = 0.0f;

private:
    int stageCount() const noexcept;
};
