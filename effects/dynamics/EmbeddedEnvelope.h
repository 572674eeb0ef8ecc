#pragma once

#include "framework/InternalPlugin.h"
#include "framework/MidiParam.h"
#include "modulation/ADSRMod.h"

// Helpers for effects that hold an ADSRMod as a plain envelope.
namespace EmbeddedEnvelope
{
// Appends a mirror of one of the envelope's parameters (its value object, range and default), shown under
// displayName when one is given.
inline MidiParam* addMirror (InternalPlugin& processor, MidiParam& source, const juce::String& displayName = {})
{
    auto* mirror = processor.params.add (new MidiParam (source.getName (100), source));
    if (displayName.isNotEmpty())
        mirror->setParamName (displayName);
    return mirror;
}

// Gives the envelope's own state its single output element, so the first opening on the audio thread does not
// allocate.
inline void reserveOutput (ADSRMod& envelope)
{
    if (auto state = envelope.getCurrentState(); state != nullptr && state->output.isEmpty())
        state->setLastOutput (0.0f);
}

// The stage of the envelope's current state, read as the envelope's own audio-thread operations read it.
inline int stageOf (const ADSRMod& envelope) noexcept
{
    const auto* state = envelope.currentState.get();
    return state != nullptr ? state->stage : (int) ADSRMod::idle;
}
} // namespace EmbeddedEnvelope
