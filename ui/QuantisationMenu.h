#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The quantisation choices of a parameter, as menu entries: rhythm types (ids 50000 + type) or, for pitch, scales
// (ids 40000 + their 12-bit pitch-class mask). The current setting is ticked.
juce::PopupMenu buildQuantisationMenu (int current, bool isPitch);
