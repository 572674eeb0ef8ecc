#pragma once

#include "framework/InternalPlugin.h"
#include "framework/MidiParam.h"

// Parameter set-up shared by the built-in effects.
namespace EffectParameters
{
// A 0..1 button in whole steps, set up as the base's "Enabled" is.
inline void makeButton (MidiParam& p)
{
    p.triggerMode = 1;
    p.setRange (0.0f, 1.0f);
    p.setCurrentRange (0.0f, 1.0f);
    if (auto* object = p.getValueObject())
        object->integerSteps = true;
}

inline void setColour (MidiParam& p, juce::Colour colour)
{
    if (auto* object = p.getValueObject())
        object->setColour (colour, false);
}

// Appends an own parameter on 0..1; the caller gives it its range and units.
inline MidiParam& addOwn (InternalPlugin& owner, const juce::String& name)
{
    return *owner.params.add (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
}

// The name an effect shows for its own mirror of the base's "Enabled": a word of its own, since a slot binds its
// parameters to every effect parameter but the one named "Enabled" exactly.
inline const juce::String enabledMirrorName { "On" };

// Appends a mirror of source (named with its learn id, sharing its value) shown under the given name.
inline MidiParam& addMirror (InternalPlugin& owner, MidiParam& source, const juce::String& shownAs)
{
    auto* mirror = owner.params.add (new MidiParam ({}, source));
    mirror->setParamName (shownAs);
    return *mirror;
}
} // namespace EffectParameters
