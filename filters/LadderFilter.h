#pragma once

#include "filters/StageStateFilter.h"

#include <cstdint>

// The constants and solver settings in which the two transistor-ladder models differ.
struct LadderVariant
{
    float driveRange;        // drive gain 1 + driveRange * drive / 100
    float feedbackScale;     // k = feedbackScale * (0.1 res)^2
    double noiseScale;       // maps the generator's low 31 bits to 0 .. 1
    int maxIterations;       // loop solver iterations
    bool stopEarly;          // stop once the residual or the bracket is tiny
    bool guardStates;        // clear non-finite states before each sample
    bool compensateFeedback; // output (and graph) times 1 + k; shelf graph capped at 16
    bool extrapolateSlope;   // below one pole, blend on towards two poles instead of holding one
};

// Four one-pole low-pass stages in zero-delay form with the fourth output fed back through the rational clipper,
// solved every sample by a bracketed Newton iteration. The slope blends the one- to four-pole outputs; shelf
// modes read the second knob as a boost and the fourth as a shape. A little noise (from a generator that starts
// at a fixed seed and is never reseeded) is added to the driven input, so the output depends on the history.
class LadderModel : public StageStateFilter
{
public:
    explicit LadderModel (const LadderVariant& variant);

    void reset() override;
    float processSample (float input) override;
    // processSample is processSampleWith<FastFilterMath>, which also stops once a Newton step is below
    // newtonConvergedStep; ExactFilterMath runs the variant's iterations as they are.
    template <typename Math> float processSampleWith (float input) noexcept;
    // The engine's stereo function: a left and a right instance, one sample each, in packed lanes (where the
    // processor has them), each giving exactly what its processSample gives.
    static void processStereoSample (FilterTopology& left, FilterTopology& right, float& l, float& r) noexcept;
    // The engine's stereo function for a run of samples under fixed parameters (see stereoBlock): the whole
    // sample in packed lanes, with the coefficients read once and the states, the feedback and the noise
    // generators held in registers for the run. False when the instances differ in variant, mode or slope.
    static bool processStereoBlock (FilterTopology& left, FilterTopology& right, float* l, float* r,
                                    int numSamples) noexcept;
    void setParameters (float newCutoff, float knob1, float drive, float slopeOrShape) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float frequency, float rate) override;
    void setFilterMode (int32_t mode) override;

    float feedbackGain (float res) const noexcept { return variant.feedbackScale * (0.1f * res) * (0.1f * res); }

    const LadderVariant variant;
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float driveGain = 1.0f;
    float order = 1.0f;
    float shelfGain = 1.0f;
    double stageState[4] = {};
    float g = 0.0f;
    float feedbackResonance = 0.707f;
    uint32_t noiseSeed = 987654321u;

    // The linearised Newton passes of the fast form on every lane (one instance, or a left and a right one):
    // from the four-stage gain, the feedback gain, the previous sample's feedback, the driven input u and the
    // states' estimate, the solution y and the clipper's output there, and which lanes it solved (the others go
    // on to the bracketed iteration).
    template <typename V, typename Mask>
    static void solveLinearised (V g4, V k, V previousFeedback, V u, V estimate, V& y, V& feedback,
                                 Mask& solved) noexcept;

private:
    // One sample up to its solve: the input, the driven input with its noise, and the states' part of the fourth
    // stage's output.
    struct SampleStart
    {
        double x, u, estimate;
    };
    template <typename Math> SampleStart beginSample (float input) noexcept;
    // The rest of the sample once the linearised passes have run (the bracketed iteration where they did not
    // solve), and the output.
    template <typename Math>
    float finishSample (const SampleStart& start, double y, double feedback, bool solved) noexcept;

    // The bracketed Newton iteration from y, where the linearised passes did not solve: the solution y and the
    // clipper's output there.
    template <typename Math> void solveBracketed (double u, double estimate, double& y, double& feedback) const noexcept;

    template <typename T> T blendPoles (const T (&perPole)[5], bool extrapolate) const noexcept;
    // Derives what processSampleWith reads from g, the resonance, the mode mix, the slope and the shelf gain.
    void updateSampleTerms() noexcept;

    // What one sample needs of the coefficients, derived whenever they change: the stage factor 1 / (1 + g),
    // the four-stage gain G^4, the feedback gain, the weights of the mode mix and of the two pole outputs the
    // slope blends (poleBlend[0] times output blendPole, poleBlend[1] times the next one).
    struct SampleTerms
    {
        double h = 1.0, g4 = 0.0, k = 0.0;
        // G = g / (1 + g), G^2 and G^3 (gainToStage[1], [2]) from the ladder input to the stage outputs, and the
        // weight of each state in the fourth stage's output.
        double stageGain = 0.0, gainToStage[3] = {}, fromState[4] = {};
        double input = 0.0, low = 0.0, band = 0.0, high = 0.0, shelf = 0.0, shape = 0.0;
        double poleBlend[2] = {1.0, 0.0};
        int blendPole = 1;
        bool shelfSet = false;
    } terms;
    // The clipper output of the previous sample's solution: where the next solve starts.
    double lastFeedback = 0.0;
};

// Type 11 ("Vintage Ladder").
class LadderFilter : public LadderModel
{
public:
    LadderFilter();
};

// Type 12 ("Fat Ladder" / "Modern Ladder"): more drive, a longer solver, a state guard and loudness compensation.
class ModernLadderFilter : public LadderModel
{
public:
    ModernLadderFilter();
};
