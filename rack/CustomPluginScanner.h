#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The known plug-in list's scanner. For now it scans inside this process through the plug-in format itself;
// scanning in a child process comes with the effects rack.
class CustomPluginScanner : public juce::KnownPluginList::CustomScanner
{
public:
    bool findPluginTypesFor (juce::AudioPluginFormat& format, juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override;
};
