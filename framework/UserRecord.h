#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The process-wide user record: one value tree of type "userData" that lives for the whole run. The shared
// state fills it from the file "user" each time it is built and the web client reads it for every request;
// both hold handles on this same node, so listeners on any handle hear every change.
juce::ValueTree getProcessUserRecord();
