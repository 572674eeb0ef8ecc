#pragma once

#include "filters/FilterMath.h"
#include "filters/StageStateFilter.h"

#include <array>

// Type 14 ("Quorran"), a morphing model (modes 9 .. 11): a cascade of up to eight state-variable stages in double
// precision whose morph position follows the cutoff on the mel axis, so sweeping the cutoff in "LP-BP-HP" also
// turns the response from low-pass through band-pass to high-pass. The drive knob feeds an input saturator;
// the output clears the filter when it stops being finite. The mix weights are read every sample; the stage
// structure (order, weights, Q values, stage gains) is recomputed on one setParameters call in 64.
class QuorranFilter : public StageStateFilter
{
public:
    QuorranFilter();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    float processSample (float input) override;
    void setParameters (float newCutoff, float knob1, float knob2, float slopeDb) override;
    void updateCoefficients() override;
    void computeCoefficients() override;
    void forceCoefficientUpdate() override { updateCounter = 0; }
    float getMagnitudeForFrequency (float frequency, float rate) override;
    void setFilterMode (int32_t mode) override;
    bool isMorphing() const override { return true; }

    // Morph position of a cutoff: 0 up to mel position 0.25 (about 145 Hz), 0.5 at 800 Hz, 1 from mel position
    // 0.75 (about 3600 Hz) on, interpolated in the shared 256-entry cutoff-to-morph table.
    static float morphForCutoff (float cutoffHz) noexcept;

    int32_t updateCounter = 0;
    int32_t updateInterval = 64;
    float stageQ[maxStages] = { 0.707f };
    float inverseOrder = 1.0f;
    int32_t activeStages = 1;
    float coefK[maxStages] = {};
    float coefNorm[maxStages] = { 1.0f };
    ButterworthTable butterworthQ = {};
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float level = 0.0f; // drive / 100 in a pass mode, boost in dB in a shelf mode
    float order = 1.0f;
    float morph = 0.0f;
    float stageWeight[maxStages] = {};
    float saturationAmount = 0.0f;
    float saturationDrive = 1.0f;
    float saturationNorm = 1.0f;

private:
    // Normalised mel position of 20 + 19980 i / 255 Hz for i = 0 .. 255, shared by every instance.
    static const std::array<float, 256>& cutoffToMorphTable() noexcept;

    bool isShelfMode() const noexcept { return getKnobSetForMode (filterMode) == 1; }
};
