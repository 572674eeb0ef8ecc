/*
 * Walks a list of folders on its own thread and gives the audio files found there to the library.
 * run() waits until the library's index is loaded and resolves the folders' real paths; then
 * walkFolder descends and scanFile opens each match, measures its length and registers it with the
 * owner as a track or a sample. The set of entered folders spans the whole run, so overlapping
 * folders and link loops are walked once. reportLock guards the counts, which getReport can copy
 * during a scan.
 */
#include "library/AudioScanner.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>

namespace
{
juce::String realPathOf (const juce::File& file)
{
    char resolved[PATH_MAX];
    if (realpath (file.getFullPathName().toRawUTF8(), resolved) == nullptr)
        return {};
    return juce::String::fromUTF8 (resolved);
}

juce::StringArray namesIn (const juce::File& folder)
{
    // The whole list is read and the folder closed before the walk goes deeper, so no handle stays
    // open per level; sorting gives a steady order, with 2 before 10.
    juce::StringArray names;
    if (auto* dir = opendir (folder.getFullPathName().toRawUTF8()))
    {
        while (auto* entry = readdir (dir))
        {
            const auto name = juce::String::fromUTF8 (entry->d_name);
            if (name != "." && name != "..")
                names.add (name);
        }
        closedir (dir);
    }
    names.sortNatural();
    return names;
}
} // namespace

AudioScanner::AudioScanner (LibraryManager* ownerLibrary, juce::StringArray foldersToScan)
    : juce::Thread ("Audio Scanner"), owner (ownerLibrary), folders (std::move (foldersToScan))
{
    wildcards.addTokens (owner->formatManager.getWildcardForAllFormats(), ";", {});
    wildcards.trim();
    wildcards.removeEmptyStrings();
}

AudioScanner::~AudioScanner()
{
    // Cooperative: the scan looks at the request before every file.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

ScanReport AudioScanner::getReport() const
{
    const juce::ScopedLock lock (reportLock);
    return report;
}

bool AudioScanner::isSkippedByName (const juce::File& file)
{
    // Only the immediate parent's name counts. By the second test kick_p.wav is skipped and
    // kick_p2.wav is not.
    return file.getParentDirectory().getFileName() == "Ulmsted" || file.getFileNameWithoutExtension().endsWith ("_p");
}

bool AudioScanner::isRegularFile (const juce::File& file)
{
    struct stat info {};
    // stat follows links, so a link to a file passes, while a named pipe, whose opening could
    // block the scan, does not.
    return stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

bool AudioScanner::isInsideScannedFolders (const juce::String& realPath) const
{
    // The added slash keeps /music from matching /music2; the root / already ends in one.
    for (const auto& root : realRoots)
        if (realPath == root || realPath.startsWith (root == "/" ? root : root + "/"))
            return true;
    return false;
}

void AudioScanner::run()
{
    // The index is read first: the scan then merges into what the last run left.
    while (! owner->loadingEnded.wait (20))
        if (threadShouldExit())
            return;

    // All roots are resolved before the first walk, because a link in one folder may lead into a
    // later one.
    for (const auto& folder : folders)
        if (juce::File::isAbsolutePath (folder))
            if (const auto real = realPathOf (juce::File (folder)); real.isNotEmpty())
                realRoots.add (real);

    for (const auto& folder : folders)
    {
        // Leaves the loop rather than the method, so a cancelled scan still records its counts so
        // far.
        if (threadShouldExit())
            break;
        if (juce::File::isAbsolutePath (folder))
            walkFolder (juce::File (folder), 0);
    }

    owner->recordScanReport (getReport());
}

void AudioScanner::walkFolder (const juce::File& folder, int depth)
{
    if (depth > maxDepth)
        return;

    struct stat info {};
    if (stat (folder.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode))
        return;
    // Device and inode identify a folder whichever path led to it.
    if (! entered.insert ({ (juce::uint64) info.st_dev, (juce::uint64) info.st_ino }).second)
        return;

    for (const auto& name : namesIn (folder))
    {
        if (threadShouldExit())
            return;

        const auto child = folder.getChildFile (name);
        struct stat own {};
        // lstat shows the link itself; a name gone since the listing is passed over.
        if (lstat (child.getFullPathName().toRawUTF8(), &own) != 0)
            continue;

        // A link to a file, or a broken one, falls through to the wildcards like a plain file.
        if (S_ISLNK (own.st_mode))
        {
            struct stat target {};
            if (stat (child.getFullPathName().toRawUTF8(), &target) == 0 && S_ISDIR (target.st_mode))
            {
                // A link back into the scanned folders (their folders are walked directly) or to a folder
                // already entered is not followed.
                const bool seen = entered.count ({ (juce::uint64) target.st_dev, (juce::uint64) target.st_ino }) > 0;
                if (seen || isInsideScannedFolders (realPathOf (child)))
                {
                    const juce::ScopedLock lock (reportLock);
                    ++report.linksNotFollowed;
                }
                else
                {
                    walkFolder (child, depth + 1);
                }
                continue;
            }
        }
        else if (S_ISDIR (own.st_mode))
        {
            walkFolder (child, depth + 1);
            continue;
        }

        for (const auto& wildcard : wildcards)
        {
            // Case is ignored, and the break keeps a name that fits two wildcards from being
            // scanned twice.
            if (name.matchesWildcard (wildcard, true))
            {
                scanFile (child);
                break;
            }
        }
    }
}

void AudioScanner::scanFile (const juce::File& file)
{
    if (LibraryManager::beforeScanningFile)
        LibraryManager::beforeScanningFile (file);

    if (isSkippedByName (file))
        return;

    const auto unreadable = [this] {
        const juce::ScopedLock lock (reportLock);
        ++report.filesUnreadable;
    };

    if (! isRegularFile (file))
        return unreadable();

    // The inner scope closes the reader before the file is registered. At 44100 Hz, 2646000
    // samples make exactly 60 seconds and so a track; a length of 0 is accepted and makes a
    // sample.
    double seconds = 0.0;
    {
        std::unique_ptr<juce::AudioFormatReader> reader (owner->formatManager.createReaderFor (file));
        if (reader == nullptr || reader->sampleRate <= 0.0 || reader->lengthInSamples < 0)
            return unreadable();
        seconds = (double) reader->lengthInSamples / reader->sampleRate;
    }

    // Whole seconds, the fraction cut off: 60 or more is a track.
    const bool isTrack = seconds >= 60.0;
    bool added = false;
    const auto entry = owner->addScannedFile (file, isTrack, &added);
    if (! entry.isValid())
        return unreadable();

    const juce::ScopedLock lock (reportLock);
    // A valid entry with added still false changes no count.
    if (added)
        ++(isTrack ? report.tracksAdded : report.samplesAdded);
}
