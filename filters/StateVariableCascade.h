#pragma once

#include "filters/FilterMath.h"
#include "filters/FilterTopology.h"

#include <algorithm>
#include <limits>

// Sets the seven output-mix weights of a state-variable model for a mode (modes 8 and unknown values mix as
// low-pass) and stores the mode. Shared by the linear state-variable models and the saturated stage model.
void setStateVariableModeMix (FilterTopology& model, int32_t mode) noexcept;

// Fills both knob sets with the state-variable cascade's texts (cutoff, resonance or boost, spread, slope).
void setStateVariableKnobSets (FilterTopology& model);

// Maps the order o taken from the slope and the second knob for a mode. Pass modes: order o, no boost. Shelf
// modes take the knob as the boost in dB; "Peak" runs one stage whose Q grows with the slope, the other shelf
// modes run the slope backwards (12 dB gives order 7.125). peakQ is written in "Peak" only.
void mapCascadeSlope (int32_t mode, float o, float knob1, float& order, float& boostDb, float& peakQ) noexcept;

// Q of the "Peak" stage: narrower as it boosts, wider as it cuts (by 10^(|boost| / 40)).
float boostScaledPeakQ (float peakQ, float boostDb) noexcept;

// Limits a frequency the way the magnitude queries limit it: below 20 Hz to 20 Hz, else to 0.499 * rate.
inline float limitMagnitudeQueryFrequency (float frequency, float rate) noexcept
{
    return frequency < 20.0f ? 20.0f : std::min (0.499f * rate, frequency);
}

// Response of a cascade of linear two-pole state-variable stages in a mode: the product of the stage magnitudes
// at a frequency, stage i weighted by stageWeight[i], damped by coefR[i], with shelf/peak gain coefGain[i], and
// measured against the integrator gain referenceGain (i). Shared by every state-variable cascade model.
template <typename ReferenceGain>
float stateVariableCascadeMagnitude (int32_t filterMode, const float* stageWeight, const float* coefR,
                                     const float* coefGain, float frequency, float rate,
                                     ReferenceGain referenceGain) noexcept;

// A cascade of up to eight linear two-pole state-variable stages in zero-delay-feedback (trapezoidal) form:
// the common implementation of CleanSVF and LinearSVF. The slope sets a fractional order 1 .. 8 (whole stages
// plus one blended-in stage) with Butterworth stage Q values scaled by the resonance; the seven mode weights
// mix each stage's low-, band- and high-pass outputs and its input; the third knob spreads the cutoff of the
// left (lower) and right (higher) channel instances.
//
// Spread, slope, boost and a new mode reach the coefficients only on every 64th setParameters call (and on the
// first call after forceCoefficientUpdate); cutoff and resonance act on every call.
class StateVariableCascade : public FilterTopology
{
public:
    StateVariableCascade();

    void reset() override;
    float processSample (float input) override;
    // The engine's stereo function: stage i of the left instance, then of the right, as processSample runs them.
    static void processStereoSample (FilterTopology& left, FilterTopology& right, float& l, float& r) noexcept;
    // The engine's stereo block function: processStereoBlockInSeries of the one pair.
    static bool processStereoBlock (FilterTopology& left, FilterTopology& right, float* l, float* r,
                                    int numSamples) noexcept;
    // The left and right instances of count cascades in series (cascade 0 first) over a run of samples whose
    // parameters stay as they are, l and r filtered in place: each sample exactly what the cascades' stereo
    // functions give one after the other under the engine's guard (an instance whose output is not finite is
    // reset and gives 0). The inputs must be finite. The stages of all the cascades run together as a wavefront
    // in packed lanes, where each stage waits on its own state alone. Returns false, having done nothing, when
    // the two instances of a cascade run different numbers of stages, when the cascades run more than maxStages
    // stages together, or where the processor has no packed lanes.
    static bool processStereoBlockInSeries (StateVariableCascade* const* lefts, StateVariableCascade* const* rights,
                                            int count, float* l, float* r, int numSamples) noexcept;
    void setParameters (float newCutoff, float knob1, float knob2, float slopeDb) override;
    void updateCoefficients() override;
    void computeCoefficients() override;
    void forceCoefficientUpdate() override { updateCounter = 0; }
    // The stereo parameter function of the models that keep this class's setParameters and updateCoefficients:
    // when the right instance's call would only redo the left one's cutoff computation (no slow recomputation
    // due, the same spread factor, order, mode and stage values), it takes the left one's coefficients.
    static void setParametersInStereo (FilterTopology& left, FilterTopology& right, float cutoff, float knob1,
                                       float knob2, float slopeDb) noexcept;

    static bool isShelfMode (int32_t mode) noexcept { return getKnobSetForMode (mode) == 1; }

    int32_t updateCounter = 0;
    int32_t updateInterval = 64;
    float spreadFactor = 1.0f;
    float stageQ[maxStages] = { 0.707f };
    float coefBandRaw[maxStages] = {};
    float inverseOrder = 1.0f;
    int32_t activeStages = 1;
    float sampleRate = 44100.0f;
    float inverseSampleRate = 1.0f / 44100.0f;
    float maxCutoff = 44100.0f * 0.49f;
    float bandState[maxStages] = {};
    float lowState[maxStages] = {};
    ButterworthTable butterworthQ = {};
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float order = 1.0f;
    float spread = 0.0f;
    float boostDb = 0.0f;
    float peakQ = 0.707f;
    float stageWeight[maxStages] = {};
    float coefG[maxStages] = {};
    float coefGain[maxStages] = { 1.0f };
    float coefR[maxStages] = { 0.707f };
    float coefK[maxStages] = {};
    float coefNorm[maxStages] = { 1.0f };
    float coefLow[maxStages] = {};
    float coefBand[maxStages] = {};
    float coefHigh[maxStages] = {};

protected:
    // What updateCoefficients derived from the slow-moving values, and the values it derived it from.
    struct DerivedValues
    {
        float resonance = std::numeric_limits<float>::quiet_NaN();
        float inverseOrder = 0.0f;
        bool shelf = false;
        float qScale = 1.0f;
        float peakQ = std::numeric_limits<float>::quiet_NaN();
        float boostDb = 0.0f;
        float peakStageQ = 0.707f;
    } cachedFor;

    // The Q values the stage damping (coefR) was last derived from, and for how many stages.
    struct DampingKey
    {
        bool valid = false;
        float qScale = 0.0f, peakStageQ = 0.0f;
        bool peak = false;
        int stages = 0;
    } dampingFor;

    // One sample through stage i: its input in, its output out.
    float runStage (int i, float u) noexcept
    {
        const float g = coefG[i];
        const float s1 = bandState[i];
        const float s2 = lowState[i];

        const float hp = (u - s2 - coefK[i] * s1) * coefNorm[i];
        const float bp = g * hp + s1;
        bandState[i] = 2.0f * bp - s1;
        const float lp = g * bp + s2;
        lowState[i] = (2.0f * lp - s2) * 0.999999f; // only the low-pass integrator leaks

        const float y = coefLow[i] * lp + (float) inputMix * u + coefBand[i] * bp + coefHigh[i] * hp;
        return u + (y - u) * stageWeight[i];
    }

    // How many stages updateCoefficients gives coefficients: those processSample runs, and a stage the graph
    // still shows.
    int coefficientStages() const noexcept
    {
        return activeStages < maxStages && stageWeight[activeStages] >= 0.001f ? activeStages + 1 : activeStages;
    }

    // True when updateCoefficients would give this instance the coefficients it gave other, other's cutoff and
    // resonance taken: every value it reads besides those two is the same in both.
    bool sharesCutoffInputsWith (const StateVariableCascade& other) const noexcept;

    // Steps shared by both prepare variants: rate, cutoff limit, mode weights and the Butterworth table.
    void prepareRate (const juce::dsp::ProcessSpec& spec);

    // Stores one stage's integrator gain g and damping R with the values derived from them (2R + g, the
    // normaliser and the 2R-normalised band-pass weight).
    void setStageCoefficients (int stage, float g, float r) noexcept;

    // Product of the stage magnitudes at a frequency, each stage measured against the reference integrator
    // gain that referenceGain (stage index) returns.
    template <typename ReferenceGain>
    float cascadeMagnitude (float frequency, float rate, ReferenceGain referenceGain) const noexcept
    {
        return stateVariableCascadeMagnitude (filterMode, stageWeight, coefR, coefGain, frequency, rate,
                                              referenceGain);
    }

    static float limitQueryFrequency (float frequency, float rate) noexcept
    {
        return limitMagnitudeQueryFrequency (frequency, rate);
    }
};

template <typename ReferenceGain>
float stateVariableCascadeMagnitude (int32_t filterMode, const float* stageWeight, const float* coefR,
                                     const float* coefGain, float frequency, float rate,
                                     ReferenceGain referenceGain) noexcept
{
    constexpr int maxStages = FilterTopology::maxStages;
    if (rate <= 0.0f)
        return 1.0f;

    const float f = limitMagnitudeQueryFrequency (frequency, rate);
    const float tanF = tanApprox (f / rate);
    float product = 1.0f;

    for (int i = 0; i < maxStages; ++i)
    {
        const float w = stageWeight[i];
        if (w < 0.001f)
            continue;

        const float reference = referenceGain (i);
        if (! (reference > 0.0f))
            continue; // a stage without coefficients yet has no response to show

        const float omega = tanF / reference;
        const float r = coefR[i];
        const float a = coefGain[i];
        const float omega2 = omega * omega;
        const float re = 1.0f - omega2;
        const float im = 2.0f * r * omega;
        const float denominator = std::sqrt (re * re + im * im);
        if (denominator < 1.0e-10f)
            return product;

        float stage = 1.0f;
        switch (filterMode)
        {
            case FilterModes::lowPass:
            case FilterModes::highPass:
            case FilterModes::bandPass:
            case FilterModes::notch:
            {
                // Stage response H = N / D with D = re + j im; the stage blends (1 - w) + w H.
                float nRe = 0.0f, nIm = 0.0f;
                switch (filterMode)
                {
                    case FilterModes::lowPass: nRe = 1.0f; break;
                    case FilterModes::highPass: nRe = -omega2; break;
                    case FilterModes::bandPass: nIm = omega; break; // un-normalised: the peak reads Q
                    default: nRe = 1.0f - omega2; break;
                }
                const float d2 = denominator * denominator;
                const float hRe = (nRe * re + nIm * im) / d2;
                const float hIm = (nIm * re - nRe * im) / d2;
                const float hMag2 = hRe * hRe + hIm * hIm;
                stage = std::sqrt (std::max (0.0f, (1.0f - w) * (1.0f - w) + 2.0f * w * (1.0f - w) * hRe + w * w * hMag2));
                break;
            }
            case FilterModes::lowShelf:
            {
                const float aw = 1.0f + w * (a - 1.0f);
                stage = std::sqrt ((aw - omega2) * (aw - omega2) + im * im) / denominator;
                break;
            }
            case FilterModes::highShelf:
            {
                const float aw = 1.0f + w * (a - 1.0f);
                stage = std::sqrt ((1.0f - aw * omega2) * (1.0f - aw * omega2) + im * im) / denominator;
                break;
            }
            case FilterModes::peak:
            {
                const float aw = 1.0f + w * (a - 1.0f);
                stage = std::sqrt (re * re + (im * aw) * (im * aw)) / denominator;
                break;
            }
            default: stage = 1.0f; break;
        }
        product *= stage;
    }
    return product;
}
