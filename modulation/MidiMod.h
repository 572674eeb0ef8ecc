#pragma once

#include "modulation/AutoMod.h"
#include "modulation/Curve.h"

// A modulator of the MIDI kind (code 7), kept in a processor's MIDI-modulator list: a response curve and the MIDI
// source it answers to (0 "Velocity", 1 "Aftertouch", 2 "MPE X", 3 "MPE Y", 4 "Note", 5 "Release"). It computes
// nothing and has no editor of its own: the rack row's MIDI panel shows its source and curve. Nothing in the
// program creates one yet.
class MidiMod : public AutoMod
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<MidiMod>;
    static constexpr int numSources = 6;

    MidiMod() { setModType (modTypeMidi); }

    int getSourceIndex() const noexcept { return sourceIndex; }
    // Clamped to 0 .. 5.
    void setSourceIndex (int index) noexcept { sourceIndex = juce::jlimit (0, numSources - 1, index); }

    // The panel shows it; there is no editor of its own.
    juce::Component* createModUI() override { return nullptr; }

    Curve curve;

private:
    int sourceIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMod)
};
