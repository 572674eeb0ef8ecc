#pragma once

#include "library/LibraryManager.h"

#include <juce_core/juce_core.h>

#include <set>
#include <utility>

// The thread ("Audio Scanner") that walks folders of audio files and adds each readable file to the library: a
// sample when it is shorter than 60 seconds, a track otherwise. Folders are entered at most once per scan (by
// device and inode); links to folders inside the scanned folders are not followed, links to other folders are
// followed once; depth is capped. Only regular files are opened. The scan ends with a report.
class AudioScanner : public juce::Thread
{
public:
    static constexpr int maxDepth = 64;
    static constexpr int stopWaitMs = 1000;

    AudioScanner (LibraryManager* owner, juce::StringArray folders);
    ~AudioScanner() override;

    void run() override;

    ScanReport getReport() const;

    // True when the name marks a file the scanner skips before opening it: a preview ("_p" at the end of the
    // base name) or a file lying directly in a folder named "Ulmsted".
    static bool isSkippedByName (const juce::File& file);
    // True for a regular file, after following links (a named pipe would block whoever opens it).
    static bool isRegularFile (const juce::File& file);

private:
    using FolderId = std::pair<juce::uint64, juce::uint64>;

    void walkFolder (const juce::File& folder, int depth);
    void scanFile (const juce::File& file);
    bool isInsideScannedFolders (const juce::String& realPath) const;

    LibraryManager* owner;
    juce::StringArray folders;
    juce::StringArray realRoots;
    juce::StringArray wildcards;
    std::set<FolderId> entered;
    mutable juce::CriticalSection reportLock;
    ScanReport report;
};
