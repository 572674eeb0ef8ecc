/*
 * Checks how the library index survives on disk, as one file for each category plus one for
 * settings. A manager reads the files after it starts and writes them when it is destroyed, so the
 * tests put each manager in a block and look at the files once the block has ended. Valid files
 * must come back as equivalent trees, while damaged ones must not stop the others from loading.
 * Entries read from disk are merged into trees that callers may already hold, and merging the same
 * entries again must add nothing.
 */
#include "LibraryTestSupport.h"

#include "framework/ValueTreeFile.h"
#include "library/LibraryReader.h"

#include <sys/stat.h>

using namespace ql::test;

namespace
{
// Gives an invalid tree when the file can't be opened. Its type is then empty, so the type checks
// in the tests fail instead of comparing against stale data.
juce::ValueTree readStoredTree (const juce::File& file)
{
    juce::FileInputStream in (file);
    return in.openedOk() ? juce::ValueTree::readFromStream (in) : juce::ValueTree();
}

// Passing a ValueTree by value copies just the handle, so the mark is cleared on a deep copy.
// Otherwise the caller's snapshot would lose it too.
juce::ValueTree withoutCheckedServer (juce::ValueTree tree)
{
    auto copy = tree.createCopy();
    LibraryManager::clearCheckedServer (copy);
    return copy;
}

juce::ValueTree node (const juce::Identifier& type, std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree tree (type);
    for (const auto& [name, value] : properties)
        tree.setProperty (name, value, nullptr);
    return tree;
}

// Stores the names as properties keyed by position, not as children: { "A", "B" } becomes 0="A",
// 1="B" on one "presets" node.
juce::ValueTree presetNames (std::initializer_list<const char*> names)
{
    juce::ValueTree presets ("presets");
    int i = 0;
    for (auto* name : names)
        presets.setProperty (juce::String (i++), name, nullptr);
    return presets;
}
} // namespace

class LibraryIndexFiles : public LibraryTest
{
};

TEST_F (LibraryIndexFiles, FirstStartCreatesEmptySettingsAndLoads)
{
    auto library = makeLoadedLibrary();
    for (const auto& name : LibraryManager::categoryNames())
        EXPECT_EQ (category (*library, name).getNumChildren(), 0) << name;
    EXPECT_TRUE (libraryFile ("Settings").existsAsFile());
    // getSize also gives 0 for a missing file, so this check means something just because of the
    // existence check before it.
    EXPECT_EQ (libraryFile ("Settings").getSize(), 0);
    EXPECT_TRUE (LibraryManager::getSamplesFolder().getChildFile ("Downloads").isDirectory());
}

TEST_F (LibraryIndexFiles, EveryCategoryRoundTripsThroughItsFile)
{
    const auto audio = userDataFolder().getChildFile ("Audio");
    writeWav (audio.getChildFile ("Drums/kick.wav"), 500);
    writeWav (audio.getChildFile ("Long/song.wav"), 61000);

    // Declared outside the block below, since the snapshots are compared after the first manager
    // has gone.
    std::map<juce::String, juce::ValueTree> before;
    {
        // Lives until the end of this block; its destruction writes the files that the rest of the
        // test reads.
        auto library = makeLoadedLibrary();
        ASSERT_TRUE (library->addScannedSample (audio.getChildFile ("Drums/kick.wav")).isValid());
        ASSERT_TRUE (library->addScannedTrack (audio.getChildFile ("Long/song.wav")).isValid());
        library->addClipInfo (node ("response", { { "id", 17 }, { "title", "Clip" }, { "owned", 1 } }));
        library->getPresetTree ("Quillon").appendChild (node ("preset", { { "name", "Lead" }, { "pack", "Core" } }), nullptr);
        library->getPresetTree ("Test Synth").appendChild (node ("preset", { { "name", "Pad" } }), nullptr);

        auto presetPack = node ("response", { { "id", 12 }, { "name", "Beats" }, { "plugin", "Quillon" } });
        presetPack.appendChild (presetNames ({ "A", "B" }), nullptr);
        library->updatePresetPack ("Quillon", presetPack);
        auto audioPack = node ("response", { { "id", 30 }, { "name", "Drum Kit" } });
        audioPack.appendChild (presetNames ({ "kick" }), nullptr);
        library->updateAudioPack (audioPack);
        // A pack asked for in this run carries the mark that the next start drops.
        ASSERT_TRUE ((bool) library->getPack ("Quillon", "Fresh").getProperty ("checkedServer"));

        // The scan folders sit at settings/Library/PathList, one "pathType" child for each folder
        // with the folder in its "path".
        juce::ValueTree settings ("settings");
        settings.getOrCreateChildWithName ("Library", nullptr).getOrCreateChildWithName ("PathList", nullptr)
            .appendChild (node ("pathType", { { "path", audio.getFullPathName() } }), nullptr);
        library->loadSettings (settings);

        // Taken after the last change and as deep copies: a plain handle would follow whatever the
        // manager does to its trees while shutting down.
        for (const auto& name : LibraryManager::categoryNames())
            before[name] = category (*library, name).createCopy();
    }

    // Folders are listed along with files and the whole list is compared, so a leftover temporary
    // or ".broken" file fails the test as much as a missing category does.
    juce::StringArray names;
    for (const auto& file : libraryFolder().findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
        names.add (file.getFileName());
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ "AudioPacks", "Packs", "Presets", "Samples", "Settings", "Tracks" }));

    for (const auto& name : LibraryManager::categoryNames())
    {
        // The stored file still has the "checkedServer" mark, so it is compared with the unchanged
        // snapshot. The mark goes when the file is loaded, not when it is written.
        const auto stored = readStoredTree (libraryFile (name));
        EXPECT_EQ (stored.getType().toString(), name);
        EXPECT_TRUE (stored.isEquivalentTo (before[name])) << name;
    }
    const auto settings = readStoredTree (libraryFile ("Settings"));
    EXPECT_EQ (settings.getType().toString(), "settings");
    const auto entry = settings.getChildWithName ("Library").getChildWithName ("PathList").getChild (0);
    EXPECT_EQ (entry.getType().toString(), "pathType");
    EXPECT_EQ (entry.getProperty ("path").toString(), audio.getFullPathName());

    // A second manager reads what the first one wrote. Its trees must match the snapshots once the
    // mark is taken out of those.
    auto library = makeLoadedLibrary();
    for (const auto& name : LibraryManager::categoryNames())
        EXPECT_TRUE (category (*library, name).isEquivalentTo (withoutCheckedServer (before[name]))) << name;
    // With a single folder the path list's text is that folder's path, without a separator.
    EXPECT_EQ (library->getScanFolders().toString(), audio.getFullPathName());
}

// Damages one file at a time in an otherwise valid index, then checks three things: what happened
// to that file, that the other categories loaded, and what was written at shut-down.
TEST_F (LibraryIndexFiles, DamagedFilesAreSetAsideAndTheOthersStillLoad)
{
    const auto scanFolder = userDataFolder().getChildFile ("Chosen");
    scanFolder.createDirectory();

    const std::map<juce::String, juce::ValueTree> valid{
        { "Samples", node ("Samples", {}).createCopy() },
        { "Tracks", node ("Tracks", {}) },
        { "Presets", node ("Presets", {}) },
        { "Packs", node ("Packs", {}) },
        { "AudioPacks", node ("AudioPacks", {}) },
    };
    // Starts each case from an empty folder, so neither a ".broken" file nor the FIFO of an
    // earlier case is left. Each category gets exactly one entry, which lets a child count of 1
    // stand for "loaded" and 0 for "not loaded".
    const auto writeValidFiles = [&] {
        libraryFolder().deleteRecursively();
        for (const auto& [name, empty] : valid)
        {
            // Without the copy the entries would be added to the shared trees in the map and pile
            // up: the second case would write two of each and the counts below would be wrong.
            auto tree = empty.createCopy();
            if (name == "Samples")
                tree.appendChild (node ("Sample", { { "path", "/x/a.wav" }, { "title", "a" } }), nullptr);
            else if (name == "Tracks")
                tree.appendChild (node ("Track", { { "path", "/x/t.wav" } }), nullptr);
            else if (name == "Presets")
                tree.getOrCreateChildWithName ("Quillon", nullptr).appendChild (node ("preset", { { "name", "P" } }), nullptr);
            else if (name == "Packs")
                tree.getOrCreateChildWithName ("Quillon", nullptr).appendChild (node ("pack", { { "id", 5 }, { "name", "N" } }), nullptr);
            else
                tree.appendChild (node ("pack", { { "id", 6 }, { "name", "A" } }), nullptr);
            ASSERT_TRUE (writeValueTreeFile (libraryFile (name), tree));
        }
        juce::ValueTree settings ("settings");
        settings.getOrCreateChildWithName ("Library", nullptr).getOrCreateChildWithName ("PathList", nullptr)
            .appendChild (node ("pathType", { { "path", scanFolder.getFullPathName() } }), nullptr);
        ASSERT_TRUE (writeValueTreeFile (libraryFile ("Settings"), settings));
    };

    juce::MemoryBlock randomBytes (4096);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    juce::Random random (7);
    random.fillBitsRandomly (randomBytes.getData(), randomBytes.getSize());

    struct Case
    {
        juce::String name;
        std::function<void (const juce::File&)> damage;
        bool setAside; // renamed "<name>.broken"; otherwise left in place untouched
    };
    // The damage ranges from random bytes and a file cut in half to a well-formed tree of the
    // wrong type: "Packs" holding a "Samples" root must be set aside as well, although it can be
    // parsed.
    const std::vector<Case> cases{
        { "Tracks", [&] (const juce::File& f) { f.replaceWithData (randomBytes.getData(), randomBytes.getSize()); }, true },
        { "Samples", [&] (const juce::File& f) {
              juce::MemoryBlock whole;
              f.loadFileAsData (whole);
              f.replaceWithData (whole.getData(), whole.getSize() / 2);
          }, true },
        { "Presets", [&] (const juce::File& f) {
              const unsigned char bytes[] = { 'P', 'r', 'e', 's', 'e', 't', 's', 0, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0x7F };
              f.replaceWithData (bytes, sizeof (bytes));
          }, true },
        { "Packs", [&] (const juce::File& f) { writeValueTreeFile (f, node ("Samples", { { "x", 1 } })); }, true },
        { "AudioPacks", [&] (const juce::File& f) {
              // mkfifo fails on a path that exists, hence the deletion. Opening a FIFO for reading
              // normally blocks until a writer appears, so a loader that simply opened this path
              // would hang.
              f.deleteFile();
              ASSERT_EQ (mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0);
          }, false },
        { "Settings", [&] (const juce::File& f) { f.replaceWithData (randomBytes.getData(), randomBytes.getSize()); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        writeValidFiles();
        const auto file = libraryFile (c.name);
        c.damage (file);
        // Read before the manager starts, because loading moves the file away. The FIFO is left
        // out, as reading it here would block the test itself.
        juce::MemoryBlock damaged;
        if (c.setAside)
            file.loadFileAsData (damaged);

        {
            auto library = makeLoadedLibrary();
            ASSERT_TRUE (library->isLoaded());
            if (c.setAside)
            {
                juce::MemoryBlock moved;
                // The damaged bytes must be kept unchanged under the new name, for example
                // "Tracks.broken", and the old name must be free while the manager runs.
                ASSERT_TRUE (file.getSiblingFile (c.name + ".broken").loadFileAsData (moved));
                EXPECT_EQ (moved, damaged);
                EXPECT_FALSE (file.exists());
            }
            // In the "Tracks" case this expects 0 tracks and 1 entry in each other category.
            // "Settings" is no category name, so in that case all categories expect 1 and the path
            // count below is 0.
            for (const auto& name : LibraryManager::categoryNames())
                EXPECT_EQ (category (*library, name).getNumChildren(), name == c.name ? 0 : 1) << name;
            EXPECT_EQ (library->getScanFolders().getNumPaths(), c.name == "Settings" ? 0 : 1);
            // This run's data, written at shut-down unless the file could not be read.
            library->addClipInfo (node ("response", { { "id", 99 } }));
        }

        if (c.setAside)
        {
            // The manager has been destroyed by now and has written a new file under the old name.
            // The root type of the settings file is lower case, unlike its file name.
            const auto written = readStoredTree (file);
            EXPECT_EQ (written.getType().toString(), c.name == "Settings" ? "settings" : c.name);
        }
        else
        {
            // Looks at the path without opening it. The FIFO must still be there, neither renamed
            // nor replaced by this run's data.
            struct stat info {};
            ASSERT_EQ (lstat (file.getFullPathName().toRawUTF8(), &info), 0);
            EXPECT_TRUE (S_ISFIFO (info.st_mode));
        }
        // The clip was added after loading, so finding it shows that the sample file is still
        // saved when another file is damaged, and also when it was the damaged one.
        EXPECT_TRUE (readStoredTree (libraryFile ("Samples")).getChildWithProperty ("id", 99).isValid());
    }
}

TEST_F (LibraryIndexFiles, LoadingMergesIntoWhatTheProcessorsAlreadyHold)
{
    {
        // Leaves an index with one stored preset behind when the block ends.
        auto library = makeLoadedLibrary();
        library->getPresetTree ("Quillon").appendChild (node ("preset", { { "name", "Stored" } }), nullptr);
    }

    // Holds back the reading until the signal, so the order "tree handed out, then index read" is
    // certain. The hook is set before the manager exists, and the event is declared first so that
    // it outlives the manager.
    juce::WaitableEvent release;
    LibraryManager::beforeReading = [&] { release.wait (-1); };
    LibraryManager library;
    // A preset searcher holds its processor's tree before the index has been read.
    auto held = library.getPresetTree ("Quillon");
    held.appendChild (node ("preset", { { "name", "Found" } }), nullptr);
    release.signal();
    ASSERT_TRUE (pumpUntil ([&] { return library.isLoaded(); }));

    // ValueTree equality compares identity, not content: loading must fill the node already handed
    // out. If it were replaced, the holder would go on writing to a detached tree.
    EXPECT_EQ (library.getPresetTree ("Quillon"), held);
    EXPECT_TRUE (library.findPreset ("Quillon", "Stored").isValid());
    EXPECT_TRUE (library.findPreset ("Quillon", "Found").isValid());
}

// Merging the same stored entries twice adds nothing, also where they hold binary blocks (empty ones too),
// whether as a key or only as content.
TEST (LibraryReaderMerge, EntriesWithBinaryBlocksMergeOnce)
{
    // The first two entries below differ just in the bytes of "path", and the third has no "path"
    // at all, so the three must stay distinct.
    const juce::MemoryBlock empty, bytes ("ab", 2);
    juce::ValueTree stored ("Samples");
    stored.appendChild (node ("sample", { { "path", juce::var (empty) } }), nullptr);
    stored.appendChild (node ("sample", { { "path", juce::var (bytes) } }), nullptr);
    stored.appendChild (node ("sample", { { "art", juce::var (empty) }, { "list", juce::Array<juce::var> { juce::var (empty), 1 } } }), nullptr);

    juce::ValueTree category ("Samples");
    LibraryReader::mergeCategory (category, stored);
    ASSERT_EQ (category.getNumChildren(), 3);
    LibraryReader::mergeCategory (category, stored);
    EXPECT_EQ (category.getNumChildren(), 3);
    // Child 1 is the entry with "ab". Its size of 2 shows that the order was kept and that the
    // value is still binary, since getBinaryData gives null for other types.
    EXPECT_EQ (category.getChild (1).getProperty ("path").getBinaryData()->getSize(), 2u);
}
