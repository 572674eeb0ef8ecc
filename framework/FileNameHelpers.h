#pragma once

#include <juce_core/juce_core.h>

// The display form of a preset name: capitalised words separated by single blanks. White space and "_" end a
// word (and are dropped), an upper-case letter after a lower-case one starts a word ("my_cool preset" and
// "myCoolPreset" -> "My Cool Preset", "MyDJ Set" -> "My DJ Set"); no blank comes before the first word. Every
// other character is kept, "/" and ".." included, so the result is not a safe file name on its own.
juce::String normalisePresetName (const juce::String& name);

// The web client's name for downloaded files: the same display form.
inline juce::String makeLegalFileName (const juce::String& name)
{
    return normalisePresetName (name);
}

// A title typed for a preset as the preset's name, which is also its file's name: the display form of the title
// without its leading dots and blanks (a file named so would be hidden), cut at a character so that the name with
// ".fx", and with the ".broken" a damaged file gets, still fits in a file name of 255 bytes. Empty when nothing
// is left.
juce::String presetNameForTitle (const juce::String& title);
inline constexpr int maxPresetNameBytes = 255 - 3 - 7;

// Turns "/" into the platform's separator; on Windows a result that then starts with the separator gets
// the drive "C:" in front. On other systems the path is unchanged.
juce::String normalisePresetPath (const juce::String& path);
