#pragma once

#include <juce_core/juce_core.h>

// True when the name can be used as one file name inside a known folder: not empty, not "." or "..", no path
// separator, no ".." anywhere and no control character. Names that come from files or other processes (section
// names, processor names stored in settings) are checked with this before they become part of a path.
bool isPlainFileName (const juce::String& name);

// True when a name taken from outside (a preset, a pack, a processor) can stand as one component of a path:
// not empty, not "." or "..", and free of "/", "\\", NUL and control characters. Unlike isPlainFileName it
// allows ".." inside a longer name ("Wait..").
bool isSinglePathComponent (const juce::String& name);
