#pragma once

#include "filters/StageStateFilter.h"

#include <limits>

// Type 7 ("Harsh" / "Dark"): a two-pole filter with an input waveshaper, a resonance pushed higher by an
// envelope of the input, a soft limit on the feedback and its own mode outputs. It keeps its mode and weights
// in its own fields; the base's mode and mix weights stay untouched. The envelope survives reset.
class SallenKeyFilter : public StageStateFilter
{
public:
    SallenKeyFilter();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    // processSample is processSampleWith<FastFilterMath>; ExactFilterMath divides as the equations are written.
    template <typename Math> float processSampleWith (float input) noexcept;
    // The engine's stereo function: a left and a right instance, one sample each, in packed lanes (where the
    // processor has them), each giving exactly what its processSample gives.
    static void processStereoSample (FilterTopology& left, FilterTopology& right, float& l, float& r) noexcept;
    void setParameters (float newCutoff, float knob1, float knob2, float saturation) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float frequency, float rate) override;
    void setFilterMode (int32_t newMode) override;

    static constexpr double stateLimit = 50.0;

    enum Weight
    {
        wIn,
        wLP,
        wBP,
        wHP,
        wLS,
        wPK,
        wHS
    };

    double state1 = 0.0;
    double state2 = 0.0;
    double feedback = 0.0;
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float driveGain = 1.0f;
    float saturationGain = 1.0f;
    double envelope = 0.0;
    double modeWeights[7] = {};
    int32_t mode = 1;
    float g = 0.0f;

    // One sample of the fast form on every lane (one instance, or a left and a right one): the input in, the
    // output out (not yet checked for being finite).
    template <typename Lanes>
    static typename Lanes::Value processFast (const Lanes& io, typename Lanes::Value input) noexcept;

private:
    // Derived from g and the resonance whenever they change: the cap of the feedback, 1 / (2g + 1), the
    // states' leak, the divisor of the low-pass node without feedback (g^2 + 3g + 1) and 1 / its divisor with
    // the feedback at its cap.
    double feedbackCap = std::numeric_limits<double>::infinity(), inverseTwoGPlusOne = 1.0, leak = 1.0;
    double openDivisor = 1.0, inverseCappedDivisor = 1.0;
};
