#pragma once

#include <juce_core/juce_core.h>

// True when the name can be used as one file name inside a known folder: not empty, not "." or "..", no path
// separator, no ".." anywhere and no control character. Names that come from files or other processes (section
// names, processor names stored in settings) are checked with this before they become part of a path.
bool isPlainFileName (const juce::String& name);
