/*
 * Sets up the library index, saves it, and answers look-ups and artist menus from it. The
 * constructor hangs the five category trees under one root and reads the settings itself, then
 * leaves the categories to the reader thread, which runs on in the background. The destructor goes
 * the other way: it ends the workers, then writes the trees back. Look-ups return handles to the
 * live nodes, not copies, so whoever changes a returned node changes the index and needs
 * libraryLock for it.
 */
#include "library/LibraryManager.h"

#include "framework/AudioFormats.h"
#include "framework/CommonConstants.h"
#include "framework/ValueTreeFile.h"
#include "library/AudioScanner.h"
#include "library/LibraryReader.h"
#include "library/PackDownloader.h"

juce::String ScanReport::describe() const
{
    return "Added " + juce::String (samplesAdded) + " samples and " + juce::String (tracksAdded) + " tracks, "
           + juce::String (filesUnreadable) + " files unreadable";
}

const juce::StringArray& LibraryManager::categoryNames()
{
    static const juce::StringArray names{ "Samples", "Tracks", "Presets", "Packs", "AudioPacks" };
    return names;
}

juce::File LibraryManager::getLibraryFolder()
{
    return libraryFolder();
}

juce::File LibraryManager::getSamplesFolder()
{
    return userDataFolder().getChildFile ("Samples");
}

// packDownloader is the first member declared, so it is built before the trees, the locks and api,
// and destroyed after them. Its constructor must not reach for them through the pointer it gets.
LibraryManager::LibraryManager()
    : packDownloader (std::make_unique<PackDownloader> (this))
{
    const auto samples = getSamplesFolder();
    if (! samples.isDirectory())
        samples.createDirectory();
    if (! samples.getChildFile ("Downloads").isDirectory())
        samples.getChildFile ("Downloads").createDirectory();

    // Each tree is inserted at the front, so the root ends up as AudioPacks, Packs, Presets,
    // Samples, Tracks. Depth-first searches follow that order: a sample is found before a track
    // with the same value.
    for (auto* tree : { &tracksTree, &samplesTree, &presetsTree, &packsTree, &audioPacksTree })
        libraryTree.addChild (*tree, 0, nullptr);
    samplePaths.attachTo (samplesTree);
    trackPaths.attachTo (tracksTree);

    registerAudioFormats (formatManager);

    // The scan folders come first: the reader runs on while the constructor goes on.
    const auto settingsFile = getLibraryFolder().getChildFile ("Settings");
    juce::ValueTree settings;
    const auto state = LibraryReader::readIndexFile (settingsFile, "settings", settings);
    if (state == LibraryReader::FileState::missing)
    {
        // A plain file in the place of the library folder would keep the settings file from being
        // created. create() makes the missing parent folders itself.
        if (getLibraryFolder().existsAsFile())
            getLibraryFolder().deleteFile();
        settingsFile.create();
    }
    else if (state == LibraryReader::FileState::unreadable)
    {
        // The reader thread is not running yet, so the list is changed without unreadableLock.
        unreadableFiles.add ("Settings");
    }
    if (settings.isValid())
        loadSettings (settings);

    libraryReader = std::make_unique<LibraryReader> (*this);
    libraryReader->startThread();

    api.addChangeListener (this);

    // The scanner waits for the reader before its first file.
    addScanFolder (getSamplesFolder().getChildFile ("Downloads"));
}

LibraryManager::~LibraryManager()
{
    // Every worker stops before anything is written: none of them changes the trees while they are saved.
    stopScanners (-1);
    libraryReader->signalThreadShouldExit();
    libraryReader->waitForThreadToExit (-1);
    loadingEnded.signal();
    if (! packDownloader->stop (PackDownloader::destroyWaitMs))
        packDownloader->waitForThreadToExit (-1); // it still uses this library: see ~PackDownloader

    api.removeChangeListener (this);
    writeIndexFiles();
}

void LibraryManager::writeIndexFiles()
{
    const auto folder = getLibraryFolder();
    if (folder.existsAsFile())
        folder.deleteFile();
    folder.createDirectory();

    // Code that needs both locks must take libraryLock first as well, or two threads could block
    // each other.
    const juce::ScopedLock lock (libraryLock);
    const juce::ScopedLock skipLock (unreadableLock);
    for (const auto& name : categoryNames())
        if (! unreadableFiles.contains (name))
            writeValueTreeFile (folder.getChildFile (name), categoryTree (name));

    if (! unreadableFiles.contains ("Settings"))
    {
        juce::ValueTree settings ("settings");
        saveSettings (settings);
        writeValueTreeFile (folder.getChildFile ("Settings"), settings);
    }
}

// Any name not tested here gives the audio packs, so pass only names from categoryNames.
juce::ValueTree& LibraryManager::categoryTree (const juce::String& name)
{
    if (name == "Samples")
        return samplesTree;
    if (name == "Tracks")
        return tracksTree;
    if (name == "Presets")
        return presetsTree;
    if (name == "Packs")
        return packsTree;
    return audioPacksTree;
}

void LibraryManager::finishLoading()
{
    {
        const juce::ScopedLock lock (libraryLock);
        // The marks come from the run that saved the index. Without them, getPack may ask the
        // store once more about packs that still have no id.
        clearCheckedServer (packsTree);
        clearCheckedServer (audioPacksTree);
    }
    // Set before the signal, so that a thread woken by the event already sees isLoaded() as true.
    loaded = true;
    loadingEnded.signal();
    sendChangeMessage();
}

//==============================================================================
juce::ValueTree LibraryManager::getPresetTree (const juce::String& processorName)
{
    const juce::ScopedLock lock (libraryLock);

    if (processorName == "Sample Player")
        return samplesTree;

    if (processorName.isEmpty())
        return {};

    auto tree = presetsTree.getChildWithName (processorName);
    if (! tree.isValid())
    {
        tree = juce::ValueTree (processorName);
        presetsTree.appendChild (tree, nullptr);
    }
    return tree;
}

// Takes the re-entrant lock a second time inside getPresetTree, which also appends an empty node
// for a processor it does not know yet.
juce::ValueTree LibraryManager::findPreset (const juce::String& processorName, const juce::String& presetName)
{
    const juce::ScopedLock lock (libraryLock);
    return getPresetTree (processorName).getChildWithProperty ("name", presetName);
}

juce::ValueTree LibraryManager::getSample (int index)
{
    const juce::ScopedLock lock (libraryLock);
    return samplesTree.getChild (index);
}

juce::ValueTree LibraryManager::getTrack (int index)
{
    const juce::ScopedLock lock (libraryLock);
    return tracksTree.getChild (index);
}

juce::ValueTree LibraryManager::findItemWithProperty (const juce::Identifier& name, const juce::var& value)
{
    const juce::ScopedLock lock (libraryLock);
    juce::ValueTree result;
    searchTreeRecursive (libraryTree, name, value, result);
    return result;
}

juce::ValueTree LibraryManager::findItemByPath (const juce::String& path)
{
    // Two full passes: a "path" match anywhere in the index wins over an "audioFile" match that
    // lies earlier.
    auto result = findItemWithProperty ("path", path);
    if (! result.isValid())
        result = findItemWithProperty ("audioFile", path);
    return result;
}

void LibraryManager::searchTreeRecursive (const juce::ValueTree& tree, const juce::Identifier& name,
                                          const juce::var& value, juce::ValueTree& result)
{
    if (result.isValid() || ! tree.isValid())
        return;
    // The hasProperty test matters because a missing property reads as a void var, which would
    // equal a void search value. result also serves as the stop flag, so it has to be invalid when
    // the search starts.
    if (tree.hasProperty (name) && tree.getProperty (name) == value)
    {
        result = tree;
        return;
    }
    for (const auto& child : tree)
    {
        searchTreeRecursive (child, name, value, result);
        if (result.isValid())
            return;
    }
}

//==============================================================================
int PropertySorter::compareElements (const juce::ValueTree& a, const juce::ValueTree& b) const
{
    if (! a.isValid() || ! b.isValid() || primary.isNull() || a.getNumProperties() == 0)
        return 0;

    auto first = a.getProperty (primary).toString();
    auto second = b.getProperty (primary).toString();
    // Natural order puts "Take 2" before "Take 10". With artist and title, "DJ One" and "dj one"
    // tie on the first property and are ordered by title.
    if (first.compareNatural (second, false) == 0 && ! secondary.isNull())
    {
        first = a.getProperty (secondary).toString();
        second = b.getProperty (secondary).toString();
    }
    return first.compareNatural (second, false);
}

namespace
{
juce::PopupMenu artistMenu (juce::CriticalSection& lock, juce::ValueTree tree, int firstId, int maxEntries, juce::Colour base)
{
    {
        const juce::ScopedTryLock tryLock (lock);
        // The sort reorders the stored tree itself. When another thread holds the lock it is
        // skipped, and an artist may then show up in several sub-menus.
        if (tryLock.isLocked())
        {
            PropertySorter sorter ("artist", "title");
            tree.sort (sorter, nullptr, false);
        }
    }

    // The walk copies the children first: a scan may append meanwhile.
    juce::Array<juce::ValueTree> children;
    {
        const juce::ScopedLock copyLock (lock);
        for (const auto& child : tree)
            children.add (child);
    }

    juce::PopupMenu menu, subMenu;
    juce::String currentArtist;
    // i is the child's position in the tree when it was copied. With firstId 1000, id 1003 stands
    // for child 3, the index getSample or getTrack takes as long as the order has not changed.
    for (int i = 0; i < juce::jmin (children.size(), maxEntries); ++i)
    {
        const auto& child = children.getReference (i);
        const auto artist = child.getProperty ("artist").toString();
        // A sub-menu is closed when the artist changes: for artists A, A, B, the one for A is
        // added at i = 2 and the one for B after the loop. This comparison respects case, unlike
        // the sort.
        if (artist != currentArtist && subMenu.getNumItems() > 0)
        {
            menu.addSubMenu (currentArtist, subMenu);
            subMenu.clear();
        }
        currentArtist = artist;
        subMenu.addColouredItem (firstId + i, child.getProperty ("title").toString(),
                                 base.withRotatedHue ((float) i / 1000.0f), true, false);
    }
    if (subMenu.getNumItems() > 0)
        menu.addSubMenu (currentArtist, subMenu);
    return menu;
}
} // namespace

juce::PopupMenu LibraryManager::getSamplesByArtist (int firstId, int maxEntries)
{
    return artistMenu (libraryLock, samplesTree, firstId, maxEntries, juce::Colours::lightblue);
}

juce::PopupMenu LibraryManager::getTracksByArtist (int firstId, int maxEntries)
{
    return artistMenu (libraryLock, tracksTree, firstId, maxEntries, juce::Colours::lightseagreen);
}
