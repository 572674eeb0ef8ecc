#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

// The process-wide sample and preset library. For now it holds what the processors' preset code needs: the
// "Presets" category with one child per processor, the preset packs per processor and the library lock.
// Scanning, the index files, the search and the web look-ups come with the library itself.
class LibraryManager
{
public:
    LibraryManager();
    ~LibraryManager();

    // Under the library lock: the processor's preset tree, the child of "Presets" whose type is the processor's
    // name, appended when missing. The sampler ("Sample Player") keeps its presets in "Samples".
    juce::ValueTree getPresetTree (const juce::String& processorName);
    // Under the library lock: the first preset node of that "name" in the processor's preset tree, or invalid.
    juce::ValueTree findPreset (const juce::String& processorName, const juce::String& presetName);
    // The "pack" node of that exact "name" under the processor's packs, created when missing.
    juce::ValueTree getPack (const juce::String& processorName, const juce::String& packName);

    // The names of the sub-folders of the processor's folder in both preset roots (without extension, once
    // each), and the names of the "*.fx" files in one pack folder of it; both sorted naturally, ignoring case.
    static juce::StringArray listPresetPackNames (const juce::String& processorName);
    static juce::StringArray listPresetNames (const juce::String& processorName, const juce::String& packName);

    // Clip records in the "Samples" category, one "sample" node per "id". The records arrive on web threads, so
    // these take the clip lock. getClipInfo gives the node or an invalid tree (asking the store comes with the
    // library itself).
    void addClipInfo (const juce::ValueTree& clipInfo);
    bool isClipOwned (int clipId);
    juce::ValueTree getClipInfo (int clipId);

    // A folder to scan and an address to download, dropped on a deck's waveform. The scanner and the downloader
    // are not here yet: both only log what they were given.
    void addScanFolder (const juce::String& path);
    void downloadFromURL (const juce::URL& url);

    // Re-entrant; guards the category trees.
    juce::CriticalSection libraryLock;

private:
    juce::ValueTree samplesTree{ "Samples" };
    juce::CriticalSection clipLock;
    juce::ValueTree presetsTree{ "Presets" };
    juce::ValueTree packsTree{ "Packs" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryManager)
};
