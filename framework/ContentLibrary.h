#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

// The process-wide library index as the processor base meets it: the processors' preset trees and packs, the
// clip records of the web store, and the lock every read and write of the index takes. library/'s LibraryManager
// implements it; the shared state owns the one the program makes (SharedStateServices).
class ContentLibrary
{
public:
    virtual ~ContentLibrary() = default;

    // Under the library lock: the processor's preset tree, appended when missing.
    virtual juce::ValueTree getPresetTree (const juce::String& processorName) = 0;
    // Under the library lock: the first preset node of that name in the processor's preset tree, or invalid.
    virtual juce::ValueTree findPreset (const juce::String& processorName, const juce::String& presetName) = 0;
    virtual juce::ValueTree getPack (const juce::String& processorName, const juce::String& packName) = 0;
    // The processor's preset packs and the presets of one pack, as found in the preset folders.
    virtual juce::StringArray getPresetPackNames (const juce::String& processorName) = 0;
    virtual juce::StringArray getPresetNames (const juce::String& processorName, const juce::String& packName) = 0;

    virtual void addClipInfo (const juce::ValueTree& clipInfo) = 0;
    virtual bool isClipOwned (int clipId) = 0;
    virtual juce::ValueTree getClipInfo (int clipId) = 0;

    virtual juce::CriticalSection& getLibraryLock() noexcept = 0;
};
