#pragma once

#include <juce_core/juce_core.h>

// One pending render of the wavetable manager. An algorithmic request renders the table of its wave type; any
// other request stores an empty grid under its name.
struct WavetableRequest
{
    juce::String name;
    bool algorithmic = true;
    int waveType = 0;
    juce::String source; // unused by the algorithmic tables

    bool operator== (const WavetableRequest& other) const { return name == other.name; }
};
