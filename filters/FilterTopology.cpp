/*
 * Holds what the filter models have in common: the knob descriptions, the mode names and the
 * default handling of a mode change. The constructor fills two sets of four knob records, and
 * getKnobInfo picks between them by the mode it is given. A mode change is stored first and then
 * passed to the concrete model through the virtual updateCoefficients.
 */
#include "filters/FilterTopology.h"

FilterKnobInfo makeFilterKnobInfo (const juce::String& name, float minValue, float maxValue, float defaultValue,
                                   float centreValue, const juce::String& unit, const juce::String& helpTitle,
                                   const juce::String& helpSentence)
{
    FilterKnobInfo info;
    info.name = name;
    info.minValue = minValue;
    info.maxValue = maxValue;
    info.defaultValue = defaultValue;
    info.centreValue = centreValue;
    info.unit = unit;
    info.help = helpTitle + "\n" + helpSentence;
    return info;
}

juce::String getFilterModeName (int32_t mode)
{
    switch (mode)
    {
        case FilterModes::lowPass: return "LP";
        case FilterModes::highPass: return "HP";
        case FilterModes::bandPass: return "BP";
        case FilterModes::notch: return "Notch";
        case FilterModes::lowShelf: return "LS";
        case FilterModes::highShelf: return "HS";
        case FilterModes::peak: return "Peak";
        case FilterModes::lowBandHigh: return "LP-BP-HP";
        case FilterModes::lowNotchHigh: return "LP-Notch-HP";
        case FilterModes::shelfPeakShelf: return "LS-Peak-HS";
        // Reached by 8 too, which has no mode of its own between peak (7) and lowBandHigh (9).
        default: return {};
    }
}

// The result is used directly as the first index of knobSets, so it must stay 0 or 1. The modes
// listed are those whose second knob is a boost in dB instead of a resonance.
int getKnobSetForMode (int32_t mode) noexcept
{
    switch (mode)
    {
        case FilterModes::lowShelf:
        case FilterModes::highShelf:
        case FilterModes::peak:
        case FilterModes::shelfPeakShelf: return 1;
        default: return 0;
    }
}

FilterKnobInfo standardCutoffKnob()
{
    return makeFilterKnobInfo ("Cutoff", 20.0f, 20000.0f, 1000.0f, 2000.0f, "Hz", "Cutoff Frequency",
                              "Determines the center frequency of the filter. Lower values sound darker, "
                              "higher values brighter.");
}

FilterKnobInfo shelfCutoffKnob()
{
    return makeFilterKnobInfo ("Cutoff", 20.0f, 20000.0f, 1000.0f, 2000.0f, "Hz", "Cutoff Frequency",
                              "Determines the center frequency of the shelving filter.");
}

FilterKnobInfo resonanceKnob()
{
    return makeFilterKnobInfo ("Res", 0.01f, 10.0f, 0.707f, 2.0f, {}, "Resonance",
                              "Emphasizes frequencies around the cutoff. Higher values create a more "
                              "pronounced peak that can self-oscillate.");
}

// Both sets are complete before a derived constructor's body runs, so a model can replace single
// records there and inherit the rest.
FilterTopology::FilterTopology()
{
    auto& standard = knobSets[0];
    standard[0] = standardCutoffKnob();
    standard[1] = resonanceKnob();
    // The centre value of -1 marks a linear control; it is not a position on the 0 to 100 scale.
    standard[2] = makeFilterKnobInfo ("Drive", 0.0f, 100.0f, 0.0f, -1.0f, "%", "Drive",
                                      "Adds saturation and harmonic distortion to the filter output. Higher values "
                                      "increase warmth and grit.");
    // At 12 dB per order, 12 to 96 dB spans orders 1 to 8, the upper end matching maxStages.
    standard[3] = makeFilterKnobInfo ("Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB", "Slope",
                                      "Controls the steepness of the filter roll-off. Higher values provide sharper "
                                      "attenuation beyond the cutoff frequency.");

    auto& shelf = knobSets[1];
    shelf[0] = shelfCutoffKnob();
    // A centre of 0 is a real value here, since only negative ones mean linear: no boost sits at
    // the middle of the travel.
    shelf[1] = makeFilterKnobInfo ("Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB", "Boost/Cut",
                                   "Shelving boost or cut at the cutoff frequency. Positive values amplify, negative "
                                   "values attenuate.");
    shelf[2] = makeFilterKnobInfo ("Shape", 0.0f, 100.0f, 0.0f, -1.0f, "%", "Shape",
                                   "Adjusts the contour of the shelving curve. Higher values create a steeper "
                                   "transition around the cutoff.");
    shelf[3] = makeFilterKnobInfo ("Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB", "Slope",
                                   "Controls the steepness of the shelving filter roll-off.");
}

FilterTopology::~FilterTopology() = default;

void FilterTopology::setFilterMode (int32_t mode)
{
    // Must precede the update, so that a model deriving its coefficients from filterMode sees the
    // new mode.
    filterMode = mode;
    updateCoefficients();
}

FilterKnobInfo FilterTopology::getKnobInfo (int knobIndex, int32_t mode) const
{
    // Checked before the array access, because knobSets has exactly four records per set.
    if (knobIndex < 0 || knobIndex >= 4)
        return {};
    // Uses the mode passed in, not filterMode, so the labels of a mode can be queried without
    // switching the filter to it.
    return knobSets[getKnobSetForMode (mode)][knobIndex];
}
