/*
 * Brings a processor's preset name list and library entries in line with the preset files on disk,
 * on a background thread. Each run does one job, chosen by mode, which has to be set before the
 * thread starts: the folder walk lists the files found, and the completion fills and tidies the
 * library's entries. The timer starts the completion until one has run to its end. PresetCatalogue
 * does the work on files and trees, while the methods here add the locks, the stop check and the
 * change messages.
 */
#include "framework/PresetSearcher.h"

#include "framework/CommonConstants.h"
#include "framework/MySharedData.h"
#include "framework/PlugLoadSave.h"
#include "framework/PresetCatalogue.h"
#include "framework/PresetFile.h"
#include "framework/ContentLibrary.h"

InternalPlugin::PresetSearcher::PresetSearcher (InternalPlugin& ownerProcessor)
    : juce::Thread ("Preset Searching")
    , owner (ownerProcessor)
    , sharedData (MySharedData::getInstance())
{
    startTimer (timerPeriodMs);
}

InternalPlugin::PresetSearcher::~PresetSearcher()
{
    // The timer goes first: a tick after the thread has stopped could start it again.
    stopTimer();
    stopThreadCooperatively (*this, 1000);
}

ContentLibrary* InternalPlugin::PresetSearcher::getLibrary() const
{
    return sharedData != nullptr ? sharedData->getLibrary() : nullptr;
}

void InternalPlugin::PresetSearcher::timerCallback()
{
    auto* processor = &owner;
    if (! processor->isMasterProcessor() || completed.load())
    {
        stopTimer();
        return;
    }

    // A tick during a run does nothing, so mode is not changed under a running job. A completion
    // that was stopped or found no library leaves completed false, and a later tick starts it
    // again.
    if (! isThreadRunning())
    {
        mode = libraryCompletion;
        startThread (juce::Thread::Priority::low);
    }
}

void InternalPlugin::PresetSearcher::run()
{
    // The owner stops this thread before it goes, so it is alive for the whole run.
    switch (mode.load())
    {
        case folderWalk:
            scanPresetFolders();
            break;
        case libraryCompletion:
            completeLibraryEntries();
            break;
        default:
            break;
    }
}

void InternalPlugin::PresetSearcher::scanPresetFolders()
{
    auto* processor = &owner;
    auto* library = getLibrary();
    if (library == nullptr)
        return;

    const auto name = processor->getName();
    auto libraryTree = library->getPresetTree (name);

    if (threadShouldExit())
        return;

    const auto& userRoot = presetsFolder();
    // A plain file in the folder's place would make createDirectory fail.
    if (userRoot.existsAsFile())
        userRoot.deleteFile();
    userRoot.createDirectory();

    bool listed = false;
    for (const auto& root : { commonPresetsFolder(), userRoot })
    {
        const auto folder = PresetFile::childInside (root, { name });
        // The scan must stand left of "||": the other way round, a change found in the first root
        // would skip the second.
        if (folder != juce::File())
            listed = scanPresetFolder (folder, libraryTree) || listed;
        if (threadShouldExit())
            return;
    }

    // Other threads read the processor's presets under the library lock (a search pass collects its packs).
    if (libraryTree.isValid())
    {
        const juce::ScopedLock lock (library->getLibraryLock());
        // ValueTree compares nodes, not contents: a tree with equal contents is still replaced by
        // the library's own node.
        if (processor->presets != libraryTree)
            processor->presets = libraryTree;
    }

    {
        // The same order of locks as in scanPresetFolder; reversing it in one of the two could
        // deadlock.
        const juce::ScopedLock lock (processor->getProcessorLock());
        const juce::ScopedLock names (processor->presetNamesLock);
        processor->presetNames.sort (true);
    }

    mode = walked;

    // Browsers search the library again for what the walk listed.
    if (listed)
        processor->sendChangeMessage();
}

bool InternalPlugin::PresetSearcher::scanPresetFolder (const juce::File& folder, juce::ValueTree libraryTree)
{
    auto* processor = &owner;
    auto* library = getLibrary();
    bool listed = false;
    PresetCatalogue::scanPresetFolder (
        folder,
        [processor, library, &libraryTree, &folder, &listed] (const juce::String& presetName, const juce::File& file)
        {
            {
                // Both locks are released before the library lock is taken, so this callback never
                // holds them together with it.
                const juce::ScopedLock lock (processor->getProcessorLock());
                const juce::ScopedLock names (processor->presetNamesLock);
                processor->presetNames.addIfNotAlreadyThere (presetName);
            }
            if (library != nullptr)
            {
                const juce::ScopedLock lock (library->getLibraryLock());
                listed = PresetCatalogue::recordPresetFile (libraryTree, presetName, file, folder, processor->getName()) || listed;
            }
        },
        [this] { return threadShouldExit(); });
    return listed;
}

void InternalPlugin::PresetSearcher::completeLibraryEntries()
{
    auto* processor = &owner;
    auto* library = getLibrary();
    if (library == nullptr)
        return;

    auto tree = library->getPresetTree (processor->getName());

    // The entries are collected under the lock and their files read after it is released, so slow
    // disk work does not hold up other users of the library. The copies are handles to the same
    // nodes, so filling them changes the library's tree.
    juce::Array<juce::ValueTree> diskOnly;
    {
        const juce::ScopedLock lock (library->getLibraryLock());
        for (const auto& entry : tree)
            if (! entry.hasProperty ("id"))
                diskOnly.add (entry);
    }

    for (auto& entry : diskOnly)
    {
        if (threadShouldExit())
            return;
        completeEntryFromFile (entry);
    }

    tidyLibraryEntries();
    if (threadShouldExit())
        return;

    completed = true;
    processor->sendChangeMessage();
}

void InternalPlugin::PresetSearcher::completeEntryFromFile (juce::ValueTree entry)
{
    auto* processor = &owner;
    const auto name = entry.getProperty ("name").toString();
    if (name.isEmpty())
        return;

    PresetCatalogue::completeEntryFromFile (
        entry, processor->findPresetFile (processor->getName(), name),
        [processor] (const juce::ValueTree& asset) { processor->applyClipInfo (asset, false); },
        [this] { return threadShouldExit(); });
}

void InternalPlugin::PresetSearcher::tidyLibraryEntries()
{
    auto* processor = &owner;
    auto* library = getLibrary();
    if (library == nullptr)
        return;

    const auto name = processor->getName();
    // Held for the whole pass, as the tidying requires; the stop check lets a shutdown cut the
    // pass short.
    const juce::ScopedLock lock (library->getLibraryLock());
    PresetCatalogue::tidyLibraryEntries (library->getPresetTree (name), name,
                                         PresetFile::childInside (presetsFolder(), { name }),
                                         [this] { return threadShouldExit(); });
}
