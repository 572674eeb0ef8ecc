#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SamplePlayer;

// What the sampler views do with dropped texts and how they open the audio browser.

// A web address: one that starts with "http://" or "https://" (JUCE's own test also takes bare names and other
// schemes).
bool isWebAddress (const juce::String& text);

// A web address that the player's web client maps to a file of its own folders.
bool isLoadableAddress (SamplePlayer& player, const juce::String& text);

// A dropped web address or absolute path: the address's local copy is loaded, or downloaded when it is not there
// (unless it is downloading already); a path loads through the player's own road. False when the text is neither.
bool loadDroppedText (SamplePlayer& player, const juce::String& text);

// The file selected in a "File Tree" drag's source, loaded; false when the source is no file tree or has none.
bool loadFromFileTree (SamplePlayer& player, juce::Component* source);

// Opens "Browse Audio": the player's library browser in a settings window on a screen of its own.
void openAudioBrowser (SamplePlayer& player);
