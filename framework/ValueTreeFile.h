#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Writes a value tree as JUCE's binary stream into a file without ever leaving a half-written file behind:
// the stream goes into a temporary file beside the target (through a 16384-byte buffer), which then replaces
// the target (five tries, 100 ms apart). The folder is created when missing. Returns false and leaves the old
// file when the temporary file cannot be written or the replacement fails.
bool writeValueTreeFile (const juce::File& target, const juce::ValueTree& tree);
// The same for bytes already made (a processor's state, say).
bool writeDataFile (const juce::File& target, const juce::MemoryBlock& data);
