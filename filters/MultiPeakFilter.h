#pragma once

#include "filters/StageStateFilter.h"

// Type 8 ("Chord"): four trapezoidal state-variable resonators in parallel, tuned to the root (the cutoff) and
// to 1.25, 1.5 and 2 times it (major third, fifth, octave), fed through the rational saturator and summed. The
// drive scales the input and the output; "Peak" adds the sum, scaled by its gain, to the dry input. Keeps the
// base's knob sets; the integrator states are the first four of the shared stage states.
class MultiPeakFilter : public StageStateFilter
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    float processSample (float input) override;
    void setParameters (float newCutoff, float newQ, float newDrive, float gainValue) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float frequency, float rate) override;

    static constexpr int numResonators = 4;
    static constexpr float ratios[numResonators] = {1.0f, 1.25f, 1.5f, 2.0f};

    float peakG[numResonators] = {};
    float peakDamping[numResonators] = {0.707f};
    float cutoff = 1000.0f;
    float q = 0.707f;
    float drive = 1.0f;
    float peakGain = 1.0f;
};
