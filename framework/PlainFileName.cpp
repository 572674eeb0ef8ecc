/*
 * Judges a name character by character; the stricter check runs the looser one first, then also
 * refuses ".." inside it.
 */
#include "framework/PlainFileName.h"

bool isSinglePathComponent (const juce::String& name)
{
    if (name.isEmpty() || name == "." || name == "..")
        return false;

    for (auto c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;

    return true;
}

bool isPlainFileName (const juce::String& name)
{
    return isSinglePathComponent (name) && ! name.contains ("..");
}
