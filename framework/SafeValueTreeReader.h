#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Reads value trees written with juce::ValueTree::writeToStream from data that may be damaged or hostile
// (settings files, the user record, host blobs). JUCE's own reader trusts every count in the stream: a bad
// child count reserves gigabytes and a bad property count loops for minutes. Here the stream's structure is
// walked first, each count and length checked against the bytes that are left, and only a stream that
// passes is handed to JUCE.
namespace SafeValueTreeReader
{
// True when the data holds one complete, well-formed tree (trailing bytes after it are allowed).
bool isWellFormed (const void* data, size_t numBytes);

// The tree in the data, or an invalid tree when the data is not a well-formed stream.
juce::ValueTree readFromData (const void* data, size_t numBytes);

// The tree stored in the file, or an invalid tree when the file is missing, unreadable or malformed.
juce::ValueTree readFromFile (const juce::File& file);
} // namespace SafeValueTreeReader
