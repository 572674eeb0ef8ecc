#pragma once

#include "filters/StateVariableCascade.h"

// Type 18 ("Morph"), a morphing model (modes 9 .. 11): the linear state-variable cascade in single precision
// whose third knob ("Morph") blends the mode's parts, low toward low-pass (or low shelf), middle toward
// band-pass (or peak), high toward high-pass (or high shelf). Each stage normalises its band-pass part. Only the
// input weight is read every sample; the per-stage low-, band- and high-pass weights follow the morph when the
// stage structure is recomputed (one setParameters call in 64, or the call after forceCoefficientUpdate).
class MorphFilter : public StateVariableCascade
{
public:
    MorphFilter();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void setParameters (float newCutoff, float knob1, float knob2, float slopeDb) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float frequency, float rate) override;
    void setFilterMode (int32_t mode) override;
    bool isMorphing() const override { return true; }

    float morph = 0.0f; // "Morph" / 100
};
