#pragma once

#include "filters/FilterMath.h"
#include "filters/StageStateFilter.h"

// Common ground of the mirror models: two cascades of up to eight state-variable stages run side by side on the
// same input, a main cascade at the cutoff and a mirror cascade at the cutoff reflected about a movable centre
// ("Center", 25 .. 75 %) on the mel axis. In "LP" the main cascade is a low-pass and the mirror a high-pass (the
// reverse in "HP"), the shelf modes pair a low with a high shelf, and band-pass, notch and peak put the same
// response at both frequencies. Every setParameters recomputes everything; all eight stages of both cascades run
// every sample in double precision. How the two cascades' outputs combine is the model's own (combine below).
class MirrorCascade : public StageStateFilter
{
public:
    MirrorCascade();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    float processSample (float input) override;
    void setParameters (float newCutoff, float knob1, float knob2, float slopeDb) override;
    void updateCoefficients() override;
    float getMagnitudeForFrequency (float frequency, float rate) override;
    void setFilterMode (int32_t mode) override;

    // Index of each weight in mainMix and mirrorMix.
    enum MixIndex
    {
        mixInput,
        mixLow,
        mixBand,
        mixHigh,
        mixLowShelf,
        mixPeak,
        mixHighShelf,
        numMixWeights
    };

    // The mirror frequency of a cutoff at a rate, for a centre 0 .. 1: both lie symmetrically about the centre
    // on the mel axis (20 Hz .. 0.49 x rate).
    static float mirrorFrequency (float cutoffHz, float centreFraction, double rate) noexcept;

    double mirrorBandState[maxStages] = {};
    double mirrorLowState[maxStages] = {};
    float coefG[maxStages] = {};
    float mirrorG[maxStages] = {};
    ButterworthTable butterworthQ = {};
    double mainMix[numMixWeights] = {};
    double mirrorMix[numMixWeights] = {};
    float cutoff = 1000.0f;
    float resonance = 0.707f;
    float boostDb = 0.0f;
    float centre = 0.5f;
    float order = 1.0f;
    float stageWeight[maxStages] = {};
    float balance = 1.0f;
    float peakQ = 0.707f;

protected:
    // Mel positions of one coefficient update: N(20), N(0.49 x rate), the centre between them and N(cutoff),
    // with the mirror frequency in Hz that lies opposite the cutoff.
    struct Positions
    {
        float low, high, centre, cutoff;
        float mirrorHz;
    };
    static Positions melPositions (float cutoffHz, float centreFraction, double rate) noexcept;

    // Per model: the factor d' on the resonance scale d of the stage Q values.
    virtual float resonanceScale (float d) const noexcept = 0;
    // Per model: the level and share values of one coefficient update.
    virtual void updateBlend (const Positions& positions) noexcept = 0;
    // Per model: how the cascades combine under the current blend and mode weights, so that a stage's output is
    // mainScale x y1 + mirrorScale x y2 + inputScale x u. Runs after every update and every mode change.
    virtual void updateCombination() noexcept = 0;

    bool isShelfMode() const noexcept { return getKnobSetForMode (filterMode) == 1; }
    static bool isNotchMode (int32_t mode) noexcept
    {
        return mode == FilterModes::notch || mode == FilterModes::lowNotchHigh;
    }

    // Output weights of one cascade's low-, band- and high-pass parts with the shelf/peak gain A folded in (the
    // band-pass part before its 2R normalisation).
    struct CascadeWeights
    {
        double low = 0.0, band = 0.0, high = 0.0;
    };
    static CascadeWeights cascadeWeights (const double* mix, double stageGain) noexcept;

    CascadeWeights mainWeights, mirrorWeights;
    double mainScale = 1.0;
    double mirrorScale = 1.0;
    double inputScale = 0.0;
};

// Type 16 ("Mirror"): adds the two cascades, with a level correction ("balance") for the notch, peak and shelf
// modes; the notch modes take the band-pass parts out of the input, two notches of adjustable depth.
class MirrorSVF : public MirrorCascade
{
public:
    double inputLevel = 0.0;

protected:
    float resonanceScale (float d) const noexcept override;
    void updateBlend (const Positions& positions) noexcept override;
    void updateCombination() noexcept override;
};

// Type 17: crossfades the two cascades by where the cutoff sits on the mel axis, the main cascade alone at the
// bottom of the range and the mirror cascade alone at the top.
class SkewedMirror : public MirrorCascade
{
public:
    float mainShare = 1.0f;
    float mirrorShare = 0.0f;

protected:
    float resonanceScale (float d) const noexcept override;
    void updateBlend (const Positions& positions) noexcept override;
    void updateCombination() noexcept override;
};
