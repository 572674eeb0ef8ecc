#pragma once

#include "filters/PitchedComb.h"

// Type 10 ("Metallic" / "Robot"): a comb tuned by the "Tuning" knob over seven octaves (MIDI notes 24 .. 108)
// whose loop holds a state-variable filter in the current mode, so the echoes are low-, band- or high-passed,
// notched or shelved. The value written back passes the rational saturator; the output is the filtered echo
// alone. The shelf gain lives in stageGain[0].
class AdvancedComb : public PitchedComb
{
public:
    AdvancedComb();

    float processSample (float input) override;
    void setParameters (float newCutoff, float knob1, float knob2, float knob3) override;
    float getMagnitudeForFrequency (float frequency, float rate) override;
    void setFilterMode (int32_t mode) override;

    // Loop-filter states leaving this bound (or not finite) are cleared.
    static constexpr double stateBound = 10.0;

    float inputGain = 1.0f;
    float toneFeedback = 0.5f; // from the "Tone" knob, 0 .. 0.99
    float feedback = 0.5f;     // in use, limited for stability
    double bandState = 0.0;
    double lowState = 0.0;
    float g = 0.0f;
    float damping = 0.707f;
    float filterDelay = 0.0f; // phase-delay compensation in samples

protected:
    void clearLoopState() override { bandState = lowState = 0.0; }

private:
    // What the loop filter needs per sample, refreshed on every mode change and parameter update: the mode
    // weights with the shelf gain folded in, low (wLP + t wLS), band (wBP + t wPK), high (wHP + t wHS) with
    // t = Gs - 1, and the filter's g + k and 1 / ((g + k) g + 1).
    void updateLoopMix() noexcept;
    double loopLow = 1.0, loopBand = 0.0, loopHigh = 0.0;
    double loopK = 0.707, loopNorm = 1.0;
};
