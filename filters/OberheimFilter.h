#pragma once

#include "filters/FilterMath.h"
#include "filters/StageStateFilter.h"

// Type 4: up to eight state-variable stages with Butterworth Q values scaled by a root of the resonance; each
// stage's input passes the rational clipper and its damping path a tanh, solved per sample by a bracketed Newton
// iteration (at most 4 steps) that starts where the previous sample left the tanh and stops once the error left
// is below newtonAcceptedError. All eight stages run every sample. The fast form solves with e = exp (2 z), one
// division a step, and runs a stereo pair's two channels in packed lanes. "Peak" is low-pass plus high-pass minus twice
// the band-pass.
class OberheimFilter : public StageStateFilter
{
public:
    OberheimFilter();

    void reset() override;
    float processSample (float input) override;
    // processSample is processSampleWith<FastFilterMath>; ExactFilterMath runs the library tanh and all steps.
    template <typename Math> float processSampleWith (float input) noexcept;
    // The engine's stereo function: a left and a right instance in packed lanes (where the processor has them),
    // each giving exactly what its processSample gives.
    static void processStereoSample (FilterTopology& left, FilterTopology& right, float& l, float& r) noexcept;
    // The engine's stereo function for a run of samples under fixed parameters (see stereoBlock): the stages as
    // a wavefront, in packed lanes.
    static bool processStereoBlock (FilterTopology& left, FilterTopology& right, float* l, float* r,
                                    int numSamples) noexcept;
    // Stage i of one sample in the exact form: its input in, its output out; the stages a sample runs through.
    template <typename Math> double runStage (int i, double u) noexcept;
    // Stage i of one sample in the fast form, on every lane (one instance, or a left and a right one).
    template <typename Lanes>
    static typename Lanes::Value runFastStage (const Lanes& io, int i, typename Lanes::Value u) noexcept;
    int stagesToRun() const noexcept { return maxStages; }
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
    NewtonStart warmStart[maxStages] = {};

private:
    // Per stage, what processSample needs of the coefficients and the mode mix (make-up gain included), derived
    // whenever they change.
    struct StageTerms
    {
        double inverseLinear = 1.0, input = 0.0, low = 0.0, band = 0.0, high = 0.0;
    };
    void updateStageTerms() noexcept;
    StageTerms stageTerms[maxStages] = {};
};
