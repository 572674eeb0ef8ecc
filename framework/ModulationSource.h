#pragma once

#include <juce_core/juce_core.h>

// The kind codes of the modulators. 0 is an empty slot, 5 the meta knob, 7 the MIDI kind (no class builds it).
enum ModType : int
{
    modTypeNone = 0,
    modTypeLfo = 1,
    modTypeEnv = 2,
    modTypeAdsr = 3,
    modTypeSeq = 4,
    modTypeMeta = 5,
    modTypeCurve = 6,
    modTypeMidi = 7,
    modTypeAudio = 8
};

// One audio source a processor offers to its audio-rate modulators.
struct AudioSourceChoice
{
    juce::String id;
    juce::String label;
    int firstChannel = 0;
};

// A modulator as the shared state and the controls meet it: what they hold of the modulator the user selected
// and ask of it. modulation/'s AutoMod is the one implementation.
class ModulationSource
{
public:
    virtual ~ModulationSource() = default;

    // The kind code (ModType).
    virtual int getModType() const noexcept = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ModulationSource)
};
