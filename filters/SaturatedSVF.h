#pragma once

#include "filters/FilterMath.h"
#include "filters/FilterTopology.h"

// Type 1 ("Analog"): a cascade of up to eight two-pole state-variable stages whose high-pass node passes through
// a tanh, solved per sample by up to four Newton steps (starting where the previous sample left the tanh and
// stopping once the error left is below newtonAcceptedError), with soft-clipped leaking integrators. The fast
// form solves with e = exp (2 z), one division a step, and runs a stereo pair's two channels in packed lanes. Each instance detunes its
// stages by its own random tolerances (up to +-1.5 %), drawn once at construction. The resonance scales the
// stage Q values by its n-th root from the shared power table.
class SaturatedSVF : public FilterTopology
{
public:
    SaturatedSVF();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    // processSample is processSampleWith<FastFilterMath>; ExactFilterMath runs the library tanh and all steps.
    template <typename Math> float processSampleWith (float input) noexcept;
    // The engine's stereo function: a left and a right instance in packed lanes (where the processor has them),
    // each giving exactly what its processSample gives.
    static void processStereoSample (FilterTopology& left, FilterTopology& right, float& l, float& r) noexcept;
    // The engine's stereo function for a run of samples under fixed parameters (see stereoBlock): the stages as
    // a wavefront, in packed lanes, when both instances run the same number of stages.
    static bool processStereoBlock (FilterTopology& left, FilterTopology& right, float* l, float* r,
                                    int numSamples) noexcept;
    // Stage i of one sample in the exact form: its input in, its output out; the stages a sample runs through.
    template <typename Math> double runStage (int i, double u) noexcept;
    int stagesToRun() const noexcept { return activeStages; }
    void setParameters (float newCutoff, float knob1, float knob2, float slopeDb) override;
    void updateCoefficients() override;
    void computeCoefficients() override;
    void forceCoefficientUpdate() override { updateCounter = 0; }
    float getMagnitudeForFrequency (float frequency, float rate) override;
    void setFilterMode (int32_t mode) override;

    // Clipped state bound: 3 * sat (x / 3) * 0.999999 never exceeds this in magnitude.
    static constexpr double stateBound = 2.516;

    double sampleRate = 44100.0;
    double bandState[maxStages] = {};
    double lowState[maxStages] = {};
    ButterworthTable butterworthQ = {};
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float order = 1.0f;
    double driveGain = 1.0;
    double inverseDriveGain = 1.0;
    double boostDb = 0.0;
    float appliedWeight[maxStages] = {};
    float tolerance[maxStages] = {};
    int32_t updateCounter = 0;
    int32_t updateInterval = 64;
    float stageQ[maxStages] = {0.707f};
    float inverseOrder = 1.0f;
    int32_t activeStages = 1;
    float peakQ = 0.707f;
    float pendingGain[maxStages] = {1.0f};
    float stageWeight[maxStages] = {};
    NewtonStart warmStart[maxStages] = {};
};

// Knob sets of the saturating cascades: the state-variable texts with "Drive" (0 .. 100 %) as the third knob
// and the standard slope text in both sets.
void setSaturatedCascadeKnobSets (FilterTopology& model, float standardDriveDefault, float standardDriveCentre,
                                  const juce::String& standardDriveHelp, float shelfDriveDefault);
