#pragma once

#include "filters/StageStateFilter.h"

// Type 5: a two-pole low-pass with a driven input, a saturator in front of the core, a resonance feedback from
// the core's low-pass output (solved without delay) and output normalised by the drive. Every mode gives the
// same low-pass. Its small-signal response is 1 / ((k + 1) s^2 + s + 1) up to a constant gain.
class Korg35Filter : public StageStateFilter
{
public:
    void reset() override;
    float processSample (float input) override;
    void setParameters (float newCutoff, float knob1, float knob2, float slopeDb) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float frequency, float rate) override;

    // States beyond this magnitude (or not finite) are cleared before the next sample.
    static constexpr double stateLimit = 50.0;

    double state1 = 0.0;
    double state2 = 0.0;
    double feedback = 0.0;
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float driveGain = 1.0f;
    double driveNorm = 1.3214285;
    float g = 0.0f;

private:
    void updateCore() noexcept;

    // Core low-pass 1 / (a s^2 + b s + 1) with a = (k + 1)(1 + N k), b = 1 + N k (N = driveNorm): closed around
    // the feedback N k it becomes N / (1 + N k) / ((k + 1) s^2 + s + 1).
    double coreG = 0.0;
    double coreR = 0.5;
    double coreNorm = 1.0;
};
