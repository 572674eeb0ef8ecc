#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

// Description of one filter control: what the owner's parameter and knob are labelled with.
struct FilterKnobInfo
{
    juce::String name;
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float defaultValue = 0.0f;
    float centreValue = -1.0f; // value at the middle of the knob's travel; negative: linear control
    juce::String unit;
    juce::String help; // title, one line break, then one or two sentences
};

// Builds a knob record; the help text is the title, a line break and the sentence.
FilterKnobInfo makeFilterKnobInfo (const juce::String& name, float minValue, float maxValue, float defaultValue,
                                   float centreValue, const juce::String& unit, const juce::String& helpTitle,
                                   const juce::String& helpSentence);

// The knob records most models share: the cutoff of the standard and of the shelving set, and the resonance.
FilterKnobInfo standardCutoffKnob();
FilterKnobInfo shelfCutoffKnob();
FilterKnobInfo resonanceKnob();

// Filter type ids, as effects store them. Ids outside 0 .. numFilterTypes - 1 build a CleanSVF.
namespace FilterTypeIds
{
enum : int32_t
{
    cleanSVF = 0,
    saturatedSVF = 1,
    saturatedStageSVF = 2,
    unifiedSVF = 3,
    oberheim = 4,
    korg35 = 5,
    biquad = 6,
    sallenKey = 7,
    multiPeak = 8,
    combResonator = 9,
    advancedComb = 10,
    ladder = 11,
    modernLadder = 12,
    linearSVF = 13,
    quorran = 14,
    formant = 15,
    mirrorSVF = 16,
    skewedMirror = 17,
    morph = 18
};
} // namespace FilterTypeIds

constexpr int32_t numFilterTypes = 19;

// Filter modes (the value of filterMode and of every mode argument). Any int may be stored; every table that
// depends on the mode treats values it does not know as its default row.
namespace FilterModes
{
enum : int32_t
{
    lowPass = 1,
    highPass = 2,
    bandPass = 3,
    notch = 4,
    lowShelf = 5,
    highShelf = 6,
    peak = 7,
    lowBandHigh = 9,
    lowNotchHigh = 10,
    shelfPeakShelf = 11
};
} // namespace FilterModes

// Display text of a mode in the editors' mode menus; empty for values that are not offered.
juce::String getFilterModeName (int32_t mode);

// Which knob set describes the controls in a mode: 1 (shelf set) for modes 5, 6, 7 and 11, 0 (standard set)
// for every other value.
int getKnobSetForMode (int32_t mode) noexcept;

// The fourth knob is the slope in dB, 12 dB per filter order. Cascading models take their fractional order as
// slope * slopeToOrder in single precision: the constant sits slightly below an exact twelfth on purpose.
constexpr float slopeToOrder = 0.0833333f;

// Abstract base of every filter model. One instance filters one channel, one sample at a time. The engine
// drives a model in this order: creation, prepare, reset, channelPosition written, setFilterMode, (display
// instance: forceCoefficientUpdate), setParameters, then processSample calls with setParameters between samples
// whenever a value moved; getMagnitudeForFrequency is asked of the display instance only.
class FilterTopology
{
public:
    FilterTopology();
    virtual ~FilterTopology();

    FilterTopology (const FilterTopology&) = delete;
    FilterTopology& operator= (const FilterTopology&) = delete;

    // The virtual table's order is part of the contract; keep it.
    virtual void prepare (const juce::dsp::ProcessSpec& spec) = 0;
    virtual void reset() = 0;
    virtual float processSample (float input) = 0;
    // cutoff in Hz, second knob (resonance or boost in dB), third knob (percent), slope in dB
    virtual void setParameters (float cutoff, float knob1, float knob2, float slopeDb) = 0;
    virtual void updateCoefficients() = 0;
    virtual void computeCoefficients() {}
    virtual void forceCoefficientUpdate() {}
    virtual float getMagnitudeForFrequency (float frequency, float sampleRate) = 0;
    virtual void setTargetPitch (float pitchHz) { juce::ignoreUnused (pitchHz); }
    virtual void setFilterMode (int32_t mode);
    virtual bool isMorphing() const { return false; }

    // The record for a knob (0 .. 3) in the given mode, by the knob-set rule of getKnobSetForMode. The knob
    // index is the caller's responsibility; an index outside 0 .. 3 gives the empty record.
    FilterKnobInfo getKnobInfo (int knobIndex, int32_t mode) const;

    static constexpr int maxStages = 8;

    int32_t filterMode = 1;
    float stageG[maxStages] = {};
    float stageR[maxStages] = { 0.707f };
    float stageGain[maxStages] = { 1.0f };
    double inputMix = 0.0;
    double lowpassMix = 0.0;
    double bandpassMix = 0.0;
    double highpassMix = 0.0;
    double lowShelfMix = 0.0;
    double peakMix = 0.0;
    double highShelfMix = 0.0;
    FilterKnobInfo knobSets[2][4]; // [0] standard set, [1] shelf set, in setParameters order
    float channelPosition = 0.0f;  // 0: left (or only) channel and display instance, 1: right channel

    // Optional, set by a model that has it: one sample through a left and a right instance of that model at
    // once, l and r filtered in place, with the result of processSample on each. Running both channels' chains
    // together keeps the processor busy while one of them waits on a long computation.
    using StereoSampleFunction = void (*) (FilterTopology& left, FilterTopology& right, float& l, float& r) noexcept;
    StereoSampleFunction stereoSample = nullptr;

    // Optional, set by a model that has it: a run of samples through a left and a right instance whose parameters
    // stay as they are for the whole run, l and r filtered in place, every sample exactly what stereoSample gives
    // it. The inputs must be finite. Returns false, having done nothing, when the pair cannot run that way.
    using StereoBlockFunction = bool (*) (FilterTopology& left, FilterTopology& right, float* l, float* r,
                                          int numSamples) noexcept;
    StereoBlockFunction stereoBlock = nullptr;

    // Optional, set by a model that has it: setParameters with the same values on a left and a right instance
    // of that model, leaving both exactly as their own setParameters calls would (the right one may take what
    // the left one computed instead of computing it again).
    using StereoParameterFunction = void (*) (FilterTopology& left, FilterTopology& right, float cutoff, float knob1,
                                              float knob2, float slopeDb) noexcept;
    StereoParameterFunction stereoParameters = nullptr;
};

// One sample through a cascade model's stages (Model provides stagesToRun() and runStage<Math> (stage, input)
// -> output); a non-finite output gives 0.
template <typename Model, typename Math>
float runCascade (Model& model, float input) noexcept
{
    double u = input;
    const int stages = model.stagesToRun();
    for (int i = 0; i < stages; ++i)
        u = model.template runStage<Math> (i, u);
    const auto out = (float) u;
    return std::isfinite (out) ? out : 0.0f;
}

// The stereo function of a cascade model: for every stage either instance runs, stage i of the left instance and
// then of the right, each fed by its own previous stage; the outputs as processSample gives them (0 when not
// finite).
template <typename Model, typename Math>
void runCascadeInStereo (FilterTopology& leftModel, FilterTopology& rightModel, float& l, float& r) noexcept
{
    auto& left = static_cast<Model&> (leftModel);
    auto& right = static_cast<Model&> (rightModel);
    const int leftStages = left.stagesToRun(), rightStages = right.stagesToRun();
    double x = l, y = r;
    for (int i = 0; i < std::max (leftStages, rightStages); ++i)
    {
        if (i < leftStages)
            x = left.template runStage<Math> (i, x);
        if (i < rightStages)
            y = right.template runStage<Math> (i, y);
    }
    const auto outLeft = (float) x, outRight = (float) y;
    l = std::isfinite (outLeft) ? outLeft : 0.0f;
    r = std::isfinite (outRight) ? outRight : 0.0f;
}

// Builds a new, unprepared model of the type id (see FilterTypeIds). The id is taken as unsigned: ids outside
// 0 .. 18, negative ones included, give a CleanSVF. Never returns null.
std::unique_ptr<FilterTopology> createFilterTopology (int32_t typeId);
