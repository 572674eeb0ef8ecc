#pragma once

#include "framework/InternalPlugin.h"
#include "framework/MidiParam.h"

#include <optional>

// Parameter set-up shared by the equalisers.
namespace EqualiserParameters
{
// Appends a linked copy of the base's "Mix", named with its learn id. With a value, that normalised value
// becomes both its value and its reset value.
inline MidiParam* addMixMirror (InternalPlugin& processor, std::optional<float> normalised = std::nullopt)
{
    auto* mix = processor.params.add (new MidiParam ({}, processor.getMixParam()));
    if (normalised.has_value())
    {
        mix->setNormalisedValue (*normalised, true, 0.0);
        mix->setDefaultValue (*normalised, true);
    }
    return mix;
}

// Appends a parameter built on 0..1 and given its range by setCurrentRange; with a centre, skewed so that value
// sits at the middle of the travel. The value and reset value are plain.
inline MidiParam* addRanged (InternalPlugin& processor, const juce::String& name, float start, float end,
                             float value, float resetValue, const juce::String& units,
                             std::optional<double> centre = std::nullopt)
{
    auto* p = processor.params.add (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
    if (units.isNotEmpty())
        p->setUnits (units);
    p->setCurrentRange (start, end);
    if (centre.has_value())
        p->setSkewForCentre (*centre);
    p->setPlainValue (value);
    p->setDefaultValue (resetValue, false);
    return p;
}
} // namespace EqualiserParameters
