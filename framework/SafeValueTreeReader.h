#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Reads value trees written with juce::ValueTree::writeToStream from data that may be damaged or hostile
// (settings files, the user record, host blobs). JUCE's own reader trusts every count in the stream: a bad
// child count reserves gigabytes and a bad property count loops for minutes. Here the stream's structure is
// walked first, each count and length checked against the bytes that are left, and only a stream that
// passes is handed to JUCE.
namespace SafeValueTreeReader
{
// Deeper nesting than this is taken as damage: no tree of ours comes close, and JUCE's reader recurses once
// per level, so a crafted stream could otherwise exhaust the stack.
inline constexpr int defaultMaxDepth = 256;
// Host blobs and sessions embedded in presets come from other machines: they get a tighter bound.
inline constexpr int sessionMaxDepth = 64;

// True when the data holds one complete, well-formed tree (trailing bytes after it are allowed) nesting no
// deeper than maxDepth.
bool isWellFormed (const void* data, size_t numBytes, int maxDepth = defaultMaxDepth);

// The tree in the data, or an invalid tree when the data is not a well-formed stream. Properties holding a
// non-finite number are left out.
juce::ValueTree readFromData (const void* data, size_t numBytes, int maxDepth = defaultMaxDepth);

// The tree stored in the file, or an invalid tree when the file is missing, unreadable or malformed.
juce::ValueTree readFromFile (const juce::File& file);
} // namespace SafeValueTreeReader
