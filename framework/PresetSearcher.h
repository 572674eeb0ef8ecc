#pragma once

#include "framework/InternalPlugin.h"

#include <atomic>

class ContentLibrary;
#include <memory>

// The processor's preset catalogue thread "Preset Searching". It works only for the master processor: a folder
// walk when asked (startPresetSearch), and once, driven by its 400 ms timer, the completion and tidy of the
// library's entries of the processor. The processor alone owns it.
class InternalPlugin::PresetSearcher : public juce::Thread, private juce::Timer
{
public:
    enum Mode
    {
        idle = 0,
        folderWalk = 1,
        libraryCompletion = 2,
        walked = 3
    };

    static constexpr int timerPeriodMs = 400;

    explicit PresetSearcher (InternalPlugin& owner);
    ~PresetSearcher() override;

    void run() override;

    // Folder walk: both preset roots (all-users first) into the name list and the library's entries (each file
    // found listed with its path); the processor's "presets" tree then becomes the library's node.
    void scanPresetFolders();
    // One processor folder; true when the library's entries changed.
    bool scanPresetFolder (const juce::File& folder, juce::ValueTree libraryTree);
    // Library completion: entries known only from disk are filled from their files, then the entries are tidied.
    void completeLibraryEntries();
    void completeEntryFromFile (juce::ValueTree entry);
    void tidyLibraryEntries();

    std::atomic<int> mode{idle};
    std::atomic<bool> completed{false};

private:
    void timerCallback() override;
    ContentLibrary* getLibrary() const;

    // The processor owns this searcher and stops it before it goes, so the owner outlives every tick and run.
    // (A weak reference cannot be taken here: the searcher is built while its owner is still being built.)
    InternalPlugin& owner;
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSearcher)
};
