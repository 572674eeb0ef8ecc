#pragma once

#include "filters/StageStateFilter.h"

// Type 4: up to eight state-variable stages with Butterworth Q values scaled by a root of the resonance; each
// stage's input passes the rational clipper and its damping path a tanh, solved per sample by a bracketed Newton
// iteration. All eight stages run every sample. "Peak" is low-pass plus high-pass minus twice the band-pass.
class OberheimFilter : public StageStateFilter
{
public:
    OberheimFilter();

    float processSample (float input) override;
    void setParameters (float newCutoff, float knob1, float knob2, float slopeDb) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float frequency, float rate) override;
    void setFilterMode (int32_t mode) override;

    // Level gained back after the drive: 1 + 0.15 (G - 1).
    float makeUpGain() const noexcept { return 1.0f + 0.15f * (driveGain - 1.0f); }

    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float driveGain = 1.0f;
    float order = 1.0f;
    float boostDb = 0.0f;
    float g = 0.0f;
    float stageDamping[maxStages] = {0.707f};
    float stageWeight[maxStages] = {};
};
