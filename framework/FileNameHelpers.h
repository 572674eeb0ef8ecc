#pragma once

#include <juce_core/juce_core.h>

// Rewrites a name as capitalised words separated by single blanks: a blank or "_" ends a word (and is
// dropped), an upper-case letter after a lower-case one starts a word ("kick_drum" -> "Kick Drum",
// "deepHouse" -> "Deep House"). Every other character is kept, "/" and ".." included, so the result is
// not a safe file name on its own.
juce::String makeLegalFileName (const juce::String& name);

// Turns "/" into the platform's separator; on Windows a result that then starts with the separator gets
// the drive "C:" in front. On other systems the path is unchanged.
juce::String normalisePresetPath (const juce::String& path);
