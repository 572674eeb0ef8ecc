#pragma once

#include "framework/ContentLibrary.h"
#include "library/PathIndex.h"
#include "web/API_Adaptor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AudioScanner;
class LibraryReader;
class PackDownloader;

// What one scan did, recorded by the scanner at its end.
struct ScanReport
{
    int samplesAdded = 0;
    int tracksAdded = 0;
    int filesUnreadable = 0;
    int linksNotFollowed = 0;

    juce::String describe() const;
};

// The process-wide index of everything the user can load: scanned samples and tracks, clips of the web store,
// the presets of each processor, preset packs and audio packs, and the folders to scan. The index lives in
// memory as one value tree, is read from the index files in the library folder in the background when the
// manager is created, and written back when it is destroyed.
//
// Every read and write of the category trees takes libraryLock. Worker threads (reader, scanner) do their file
// I/O without it and take it per insert, so a message-thread caller never waits for a whole run.
class LibraryManager : public juce::ChangeBroadcaster,
                       public juce::ChangeListener,
                       public juce::ValueTree::Listener,
                       public juce::ComponentListener,
                       public ContentLibrary
{
public:
    LibraryManager();
    ~LibraryManager() override;

    //==============================================================================
    // Index files: the five categories, in reading and writing order, and the settings file.
    static const juce::StringArray& categoryNames();
    static juce::File getLibraryFolder();
    static juce::File getSamplesFolder();

    bool isLoaded() const noexcept { return loaded.load(); }
    // The root of the index ("Library"); read it under libraryLock.
    juce::ValueTree getLibraryTree() const { return libraryTree; }

    //==============================================================================
    // Under the library lock: the processor's preset tree, the child of "Presets" whose type is the processor's
    // name, appended when missing. The sampler ("Sample Player") keeps its presets in "Samples".
    juce::ValueTree getPresetTree (const juce::String& processorName) override;
    // Under the library lock: the first preset node of that "name" in the processor's preset tree, or invalid.
    juce::ValueTree findPreset (const juce::String& processorName, const juce::String& presetName) override;
    // Child index of "Samples", invalid when out of range.
    juce::ValueTree getSample (int index);
    juce::ValueTree getTrack (int index);

    // The names of the sub-folders of the processor's folder in both preset roots (without extension, once
    // each), and the names of the "*.fx" files in one pack folder of it; both sorted naturally, ignoring case.
    static juce::StringArray listPresetPackNames (const juce::String& processorName);
    static juce::StringArray listPresetNames (const juce::String& processorName, const juce::String& packName);
    juce::StringArray getPresetPackNames (const juce::String& processorName) override
    {
        return listPresetPackNames (processorName);
    }
    juce::StringArray getPresetNames (const juce::String& processorName, const juce::String& packName) override
    {
        return listPresetNames (processorName, packName);
    }

    // Clip records of the web store kept in "Samples", one "sample" node per "id". getClipInfo of an id not in
    // the library queues a look-up on api and returns an invalid tree.
    void addClipInfo (const juce::ValueTree& clipInfo) override;
    bool isClipOwned (int clipId) override;
    juce::ValueTree getClipInfo (int clipId) override;

    // Depth-first searches over the whole index; the first match wins.
    juce::ValueTree findItemWithProperty (const juce::Identifier& name, const juce::var& value);
    juce::ValueTree findItemByPath (const juce::String& path);
    static void searchTreeRecursive (const juce::ValueTree& tree, const juce::Identifier& name,
                                     const juce::var& value, juce::ValueTree& result);

    // Menus of samples and tracks, one sub-menu per run of equal artists: entry i carries the id firstId + i, and
    // at most maxEntries entries are listed, so the caller's id ranges never meet.
    juce::PopupMenu getSamplesByArtist (int firstId, int maxEntries);
    juce::PopupMenu getTracksByArtist (int firstId, int maxEntries);

    //==============================================================================
    // Scanning
    juce::ValueTree addScannedSample (const juce::File& file);
    juce::ValueTree addScannedTrack (const juce::File& file);
    void readAudioMetadata (juce::ValueTree entry);
    // Adds the folder to the scanned folders and scans all of them again, with the web client's cache.
    void addScanFolder (const juce::File& folder);
    // The folders chosen in the scan window: empties "Samples" and "Tracks" and scans exactly these.
    void setScanFolders (const juce::FileSearchPath& path);
    juce::FileSearchPath getScanFolders() const;
    void loadSettings (juce::ValueTree settings);
    void saveSettings (juce::ValueTree settings);
    bool isScanning() const;
    // The report of the last scan that ended; nothing before the first.
    std::optional<ScanReport> getLastScanReport() const;

    //==============================================================================
    // Packs
    juce::ValueTree getPack (const juce::String& processorName, const juce::String& packName) override;
    juce::ValueTree getAudioPack (const juce::String& packName);
    juce::ValueTree getPackById (const juce::String& processorName, int packId);
    juce::ValueTree getAudioPackById (int packId);
    void updatePresetPack (const juce::String& processorName, juce::ValueTree info);
    void updateAudioPack (juce::ValueTree info);
    static void clearCheckedServer (juce::ValueTree tree);

    void downloadFromURL (const juce::URL& url);
    void downloadPack (const juce::String& processorName, int packId);
    void cancelPackDownload();
    bool isDownloadingPack (int packId);
    float getPackDownloadProgress() const;
    PackDownloader& getPackDownloader() { return *packDownloader; }

    // Unpacks a downloaded pack archive into the user data folder (presets, sample banks and samples only) and
    // tells the user how it went. True when at least one entry was installed and none failed.
    static bool installPack (const juce::File& archive);

    //==============================================================================
    // The reply handler of api.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { sendChangeMessage(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { sendChangeMessage(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { sendChangeMessage(); }
    void valueTreeParentChanged (juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreeRedirected (juce::ValueTree&) override { sendChangeMessage(); }

    //==============================================================================
    // Test hooks, set before the manager is created and cleared after it is gone: the reader calls
    // beforeReading at the start of its run, the scanner calls beforeScanningFile before each file it looks at.
    static inline std::function<void()> beforeReading;
    static inline std::function<void (const juce::File&)> beforeScanningFile;

private:
    friend class LibraryReader;
    friend class AudioScanner;
    friend class PackDownloader;

    juce::ValueTree& categoryTree (const juce::String& name);
    juce::ValueTree addScannedFile (const juce::File& file, bool isTrack, bool* added);
    void recordScanReport (const ScanReport& report);
    juce::ValueTree getDirectoriesTree();
    void startScanner (juce::StringArray folders);
    void stopScanners (int waitMs);
    void collectFinishedScanners();
    void finishLoading();
    juce::ValueTree lookUpPackByName (juce::ValueTree parent, const juce::String& packName);
    // Installs a finished pack archive; true when the reply was one.
    bool handleFileReply (const API_Adaptor::Response& reply);
    void writeIndexFiles();

    std::unique_ptr<PackDownloader> packDownloader;
    juce::FileSearchPath scanFolders;
    juce::ValueTree libraryTree{ "Library" };
    juce::ValueTree samplesTree{ "Samples" };
    juce::ValueTree tracksTree{ "Tracks" };
    juce::ValueTree presetsTree{ "Presets" };
    juce::ValueTree packsTree{ "Packs" };
    juce::ValueTree audioPacksTree{ "AudioPacks" };
    // Scanning looks entries up by path once or twice per file: these keep that from walking the lists.
    PathIndex samplePaths, trackPaths;
    std::unique_ptr<LibraryReader> libraryReader;
    std::atomic<bool> loaded{ false };
    juce::WaitableEvent loadingEnded{ true };
    // Index files that exist but could not be read: left alone and not written back.
    juce::StringArray unreadableFiles;
    juce::CriticalSection unreadableLock;

public:
    API_Adaptor api;
    juce::AudioFormatManager formatManager;
    // Re-entrant; guards the category trees. The browser takes it too.
    juce::CriticalSection libraryLock;
    juce::CriticalSection& getLibraryLock() noexcept override { return libraryLock; }

private:
    std::unique_ptr<AudioScanner> audioScanner;
    // Scanners that did not stop within the wait: left to finish, deleted once they have.
    std::vector<std::unique_ptr<AudioScanner>> retiredScanners;
    mutable juce::CriticalSection reportLock;
    std::optional<ScanReport> lastReport;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryManager)
};

// Compares two nodes by a primary property and, when those are equal ignoring case, a secondary one; natural
// order, case ignored. Used to sort the artist menus.
class PropertySorter
{
public:
    PropertySorter (juce::Identifier primaryName, juce::Identifier secondaryName)
        : primary (std::move (primaryName)), secondary (std::move (secondaryName))
    {
    }

    int compareElements (const juce::ValueTree& a, const juce::ValueTree& b) const;

private:
    juce::Identifier primary, secondary;
};

// Opens the "Scan for Audio" window for the library; the window deletes itself when closed.
void openScanForAudioWindow (LibraryManager* library);
