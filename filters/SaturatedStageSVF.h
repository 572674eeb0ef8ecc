#pragma once

#include "filters/FilterMath.h"
#include "filters/FilterTopology.h"

// Type 2 ("Warm"): linear two-pole state-variable stages, each followed by a biased rational clipper and a DC
// blocker. The drive is shared out among the running stages (by the stage count of the previous coefficient
// computation) and compensated once at the output.
class SaturatedStageSVF : public FilterTopology
{
public:
    SaturatedStageSVF();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    // The engine's stereo function: stage i of the left instance, then of the right, the two chains in flight
    // together; exactly processSample on each.
    static void processStereoSample (FilterTopology& left, FilterTopology& right, float& l, float& r) noexcept;
    void setParameters (float newCutoff, float knob1, float knob2, float slopeDb) override;
    void updateCoefficients() override;
    void computeCoefficients() override;
    void forceCoefficientUpdate() override { updateCounter = 0; }
    float getMagnitudeForFrequency (float frequency, float rate) override;
    void setFilterMode (int32_t mode) override;

    int32_t updateCounter = 0;
    int32_t updateInterval = 64;
    float stageQ[maxStages] = {0.707f};
    float inverseOrder = 1.0f;
    int32_t activeStages = 1;
    double sampleRate = 44100.0;
    float inverseSampleRate = 1.0f / 44100.0f;
    float maxCutoff = 44100.0f * 0.49f;
    double bandState[maxStages] = {};
    double lowState[maxStages] = {};
    ButterworthTable butterworthQ = {};
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float order = 1.0f;
    float driveScale = 1.0f;
    double driveGain = 1.0;
    double inverseDriveGain = 1.0;
    double stageBias = 0.05;
    double biasOffset = 0.0499630;
    float boostDb = 0.0f;
    float peakQ = 0.707f;
    double dcState[maxStages] = {};
    float stageWeight[maxStages] = {};
    float coefG[maxStages] = {};
    float coefGain[maxStages] = {1.0f};
    float coefR[maxStages] = {0.707f};

private:
    // Per stage, what processSample needs of the coefficients and the mode mix, derived once per update.
    struct StageTerms
    {
        double k = 0.0, norm = 1.0, low = 0.0, band = 0.0, high = 0.0;
    };
    void updateStageTerms() noexcept;
    // Stage i of one sample: its input in, its output out; then the output stage (0 and a reset when the chain
    // went non-finite).
    double runStage (int i, double u) noexcept;
    float finishSample (double u) noexcept;
    StageTerms stageTerms[maxStages] = {};
};
