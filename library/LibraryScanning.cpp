/*
 * Turns audio files on disk into entries of the sample and track trees, and runs a background scan
 * over chosen folders. File reading stays outside libraryLock, which is taken only to copy, look
 * up or change tree data. Both calls that change the folders collect a list of paths and pass it
 * to startScanner, which stops or retires the earlier scanner before starting the next. Scan
 * reports have their own lock and are announced by a change message. Settings store scanFolders
 * alone, which is separate from the "directories" entries in the library tree.
 */
#include "library/AudioScanner.h"
#include "library/LibraryManager.h"

#include "framework/CommonConstants.h"
#include "framework/FileNameHelpers.h"

// Scanned samples and tracks, the scan folders and their settings.

juce::ValueTree LibraryManager::addScannedSample (const juce::File& file)
{
    return addScannedFile (file, false, nullptr);
}

juce::ValueTree LibraryManager::addScannedTrack (const juce::File& file)
{
    return addScannedFile (file, true, nullptr);
}

// Returns an invalid tree when the file is rejected. For a known path the result is the stored
// entry itself; for a new one it is a detached copy, so later edits to it do not reach the
// category. added is only ever set to true, so the caller must initialise it to false.
juce::ValueTree LibraryManager::addScannedFile (const juce::File& file, bool isTrack, bool* added)
{
    if (! file.existsAsFile())
        return {};

    auto& category = isTrack ? tracksTree : samplesTree;
    auto& paths = isTrack ? trackPaths : samplePaths;
    const auto path = file.getFullPathName();

    // The entry is built on a copy without the lock (the metadata step reads the file) and applied under it.
    juce::ValueTree entry;
    {
        const juce::ScopedLock lock (libraryLock);
        const auto existing = paths.find (path);
        entry = existing.isValid() ? existing.createCopy() : juce::ValueTree (isTrack ? "Track" : "Sample");
    }

    // The parent folder's name serves as the artist: "/Music/Kicks/a.wav" gives "Kicks".
    const auto folderName = file.getParentDirectory().getFileName();
    if (isTrack)
    {
        if (! AudioScanner::isRegularFile (file))
            return {};
        // A track that no registered format can open is rejected here, whereas such a sample is
        // still listed, just without a length.
        if (std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file)); reader == nullptr)
            return {};
        // The path has to be set before readAudioMetadata, which finds the file through this
        // property.
        entry.setProperty ("path", path, nullptr);
        entry.setProperty ("originalFile", path, nullptr);
        readAudioMetadata (entry);
        entry.setProperty ("artist", folderName, nullptr);
    }
    else
    {
        const auto legalName = juce::File::createLegalFileName (file.getFileNameWithoutExtension());
        // These are set before readAudioMetadata, which only fills gaps, so the legalised name
        // wins over the raw base name for title and filename.
        entry.setProperty ("title", legalName, nullptr);
        entry.setProperty ("filename", legalName, nullptr);
        entry.setProperty ("path", path, nullptr);
        entry.setProperty ("source", path, nullptr);
        entry.setProperty ("originalFile", path, nullptr);
        entry.setProperty ("artist", folderName, nullptr);
        readAudioMetadata (entry);
    }

    const juce::ScopedLock lock (libraryLock);
    // Looked up again because the lock was released while the file was read, and the path may have
    // been added or removed since.
    auto existing = paths.find (path);
    if (existing.isValid())
    {
        // Properties are copied into the stored node instead of replacing it, so handles held
        // elsewhere stay attached to the library.
        for (int i = 0; i < entry.getNumProperties(); ++i)
        {
            const auto name = entry.getPropertyName (i);
            existing.setProperty (name, entry.getProperty (name), nullptr);
        }
        entry = existing;
    }
    else
    {
        category.appendChild (entry.createCopy(), nullptr);
        if (added != nullptr)
            *added = true;
    }
    if (! isTrack)
        sendChangeMessage();
    return entry;
}

// Fills in only the properties the entry lacks. The entry is a shared handle, so the changes reach
// the caller's tree although it is passed by value.
void LibraryManager::readAudioMetadata (juce::ValueTree entry)
{
    juce::String pathText;
    {
        const juce::ScopedLock lock (libraryLock);
        pathText = normalisePresetPath (entry.getProperty ("path").toString());
    }
    if (pathText.isEmpty())
        return;

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (pathText);
    if (! file.existsAsFile() || ! AudioScanner::isRegularFile (file))
        return;

    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));
    // The rate is the divisor below, so zero or less must stop here.
    if (reader == nullptr || reader->sampleRate <= 0.0)
        return;

    const auto baseName = file.getFileNameWithoutExtension();
    // Frames divided by rate: 441000 frames at 44100 Hz give 10.0 seconds.
    const double seconds = (double) (float) reader->lengthInSamples / reader->sampleRate;
    // Closes the file before the lock is taken below.
    reader.reset();

    const std::initializer_list<std::pair<const char*, juce::var>> values{
        { "filename", baseName },
        { "name", baseName },
        { "title", baseName },
        { "source", file.getFullPathName() },
        { "length", seconds },
        { "duration", seconds },
        { "artist", file.getParentDirectory().getFileName() },
    };

    const juce::ScopedLock lock (libraryLock);
    for (const auto& [name, value] : values)
        if (! entry.hasProperty (name))
            entry.setProperty (name, value, nullptr);
}

//==============================================================================
juce::ValueTree LibraryManager::getDirectoriesTree()
{
    // libraryLock is re-entrant, so callers that already hold it may call this.
    const juce::ScopedLock lock (libraryLock);
    return libraryTree.getOrCreateChildWithName ("directories", nullptr);
}

void LibraryManager::addScanFolder (const juce::File& folder)
{
    juce::StringArray list;
    {
        const juce::ScopedLock lock (libraryLock);
        auto directories = getDirectoriesTree();
        const auto path = folder.getFullPathName();
        if (! directories.getChildWithProperty ("path", path).isValid())
        {
            juce::ValueTree dir ("dir");
            dir.setProperty ("path", path, nullptr);
            directories.appendChild (dir, nullptr);
        }
        // The new scan covers every known folder, not just the added one. Entries whose folder is
        // currently absent are skipped but stay in the tree.
        for (const auto& dir : directories)
        {
            const auto dirPath = dir.getProperty ("path").toString();
            if (juce::File::isAbsolutePath (dirPath) && juce::File (dirPath).isDirectory())
                list.add (dirPath);
        }
    }
    if (userDownloadsFolder().isDirectory())
        list.add (userDownloadsFolder().getFullPathName());

    // Called after the lock is released: addScannedFile needs libraryLock, so a scan inside it
    // could not end while this waits for it.
    startScanner (std::move (list));
}

void LibraryManager::setScanFolders (const juce::FileSearchPath& path)
{
    // The previous scan stops first: it would otherwise refill what is cleared here.
    stopScanners (AudioScanner::stopWaitMs);
    scanFolders = path;

    juce::StringArray list;
    {
        const juce::ScopedLock lock (libraryLock);
        samplesTree.removeAllChildren (nullptr);
        tracksTree.removeAllChildren (nullptr);

        auto directories = getDirectoriesTree();
        for (int i = 0; i < path.getNumPaths(); ++i)
        {
            const auto folder = path[i].getFullPathName();
            list.addIfNotAlreadyThere (folder);
            if (! directories.getChildWithProperty ("path", folder).isValid())
            {
                juce::ValueTree dir ("dir");
                dir.setProperty ("path", folder, nullptr);
                directories.appendChild (dir, nullptr);
            }
        }
    }
    startScanner (std::move (list));
}

juce::FileSearchPath LibraryManager::getScanFolders() const
{
    return scanFolders;
}

void LibraryManager::startScanner (juce::StringArray folders)
{
    stopScanners (AudioScanner::stopWaitMs);
    audioScanner = std::make_unique<AudioScanner> (this, std::move (folders));
    audioScanner->startThread();
}

// A negative waitMs waits without limit and leaves no scanner behind, current or retired.
// Otherwise a scanner that outlasts the wait is moved to retiredScanners, and is destroyed by a
// later call once its thread has ended.
void LibraryManager::stopScanners (int waitMs)
{
    if (audioScanner != nullptr)
    {
        audioScanner->signalThreadShouldExit();
        if (audioScanner->waitForThreadToExit (waitMs))
            audioScanner.reset();
        else
            retiredScanners.push_back (std::move (audioScanner)); // left to finish its current file
    }

    for (auto it = retiredScanners.begin(); it != retiredScanners.end();)
    {
        if (waitMs < 0 || ! (*it)->isThreadRunning())
            it = retiredScanners.erase (it); // its destructor waits for the end
        else
            ++it;
    }
}

bool LibraryManager::isScanning() const
{
    // Retired scanners still finishing a file are not counted.
    return audioScanner != nullptr && audioScanner->isThreadRunning();
}

void LibraryManager::recordScanReport (const ScanReport& report)
{
    {
        const juce::ScopedLock lock (reportLock);
        lastReport = report;
    }
    // Sent after reportLock is released, so the lock covers only the assignment.
    sendChangeMessage();
}

std::optional<ScanReport> LibraryManager::getLastScanReport() const
{
    const juce::ScopedLock lock (reportLock);
    return lastReport;
}

//==============================================================================
void LibraryManager::loadSettings (juce::ValueTree settings)
{
    const auto pathList = settings.getOrCreateChildWithName ("Library", nullptr).getOrCreateChildWithName ("PathList", nullptr);
    for (const auto& entry : pathList)
    {
        const auto path = entry.getProperty ("path").toString();
        // Relative paths are dropped before a juce::File is built, since it expects an absolute
        // one. Folders that no longer exist are dropped too.
        if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).exists())
            scanFolders.addIfNotAlreadyThere (juce::File (path));
    }
}

void LibraryManager::saveSettings (juce::ValueTree settings)
{
    auto pathList = settings.getOrCreateChildWithName ("Library", nullptr).getOrCreateChildWithName ("PathList", nullptr);
    for (int i = 0; i < scanFolders.getNumPaths(); ++i)
    {
        // loadSettings reads just the "path" property and does not check this type name.
        juce::ValueTree entry ("pathType");
        entry.setProperty ("path", scanFolders[i].getFullPathName(), nullptr);
        pathList.appendChild (entry, nullptr);
    }
}
