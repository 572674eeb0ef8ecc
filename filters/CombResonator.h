#pragma once

#include "filters/PitchedComb.h"

// Type 9 ("Harmonic" / "Comb"): a feedback comb tuned by the cutoff knob to one period of that pitch. The loop
// holds a one-pole low-pass ("Brightness") whose phase delay the read position compensates, then the 20 Hz
// high-pass; the input is gained by the drive and the output passes the rational saturator.
class CombResonator : public PitchedComb
{
public:
    CombResonator();

    float processSample (float input) override;
    void setParameters (float newCutoff, float knob1, float knob2, float knob3) override;
    float getMagnitudeForFrequency (float frequency, float rate) override;

    float resonance = 0.707f;
    float driveGain = 1.0f;
    float feedback = 0.5f;
    float brightness = 20000.0f; // low-pass corner in Hz
    float lowpassCoefficient = 1.0f;
    float lowpassDelay = 0.0f; // phase delay of the one-pole in samples
    float loopState = 0.0f;

protected:
    void clearLoopState() override { loopState = 0.0f; }
};
