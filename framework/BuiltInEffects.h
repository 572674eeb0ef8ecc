#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The descriptions under which the built-in effects appear in the known plug-in list: one per effect, named
// after it, format "custom", category "Native", made by "Pellowick Software", with the effect's type id as
// unique id, stereo in and out, no version (an effect's own description carries that).
juce::Array<juce::PluginDescription> makeBuiltInEffectDescriptions();
