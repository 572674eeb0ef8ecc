/*
 * Checks which packs and presets are found when the two preset roots, the common one and the
 * user's own, are listed together, and that listings kept between calls do not go stale. The
 * fixture points the common root at a temporary folder and empties the user's, and the tests
 * create files in both and compare the merged names. The last test leaves folders aside and checks
 * that the library hands out one preset tree per processor and one pack per name.
 */
#include "framework/CommonConstants.h"
#include "framework/PresetFile.h"
#include "library/LibraryManager.h"
#include "library/PresetPackListing.h"
#include "support/SettledFolders.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace
{
class PresetFolderListings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        common = juce::File::createTempFile ("common");
        ASSERT_TRUE (common.createDirectory());
        // From here on listings read the temporary folder as the common root, so presets installed
        // on the machine cannot appear in the results.
        setCommonPresetsFolderOverride (common);
        presetsFolder().deleteRecursively();
    }
    void TearDown() override
    {
        // The override is taken back before the folder is deleted, so later tests are not left
        // with a root that is gone.
        setCommonPresetsFolderOverride ({});
        common.deleteRecursively();
        presetsFolder().deleteRecursively();
    }

    // Creates the file with its parent folders. The text is no valid preset, so the listings have
    // to go by file name alone.
    static void touch (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("x");
    }

    juce::File common;
};
} // namespace

TEST_F (PresetFolderListings, PacksOfBothRootsOnceEachWithoutExtension)
{
    common.getChildFile ("Synth/Core").createDirectory();
    common.getChildFile ("Synth/Drums.Vol").createDirectory();
    presetsFolder().getChildFile ("Synth/Core").createDirectory();
    presetsFolder().getChildFile ("Synth/User").createDirectory();
    presetsFolder().getChildFile ("Synth/Pack 10").createDirectory();
    presetsFolder().getChildFile ("Synth/pack 9").createDirectory();
    touch (presetsFolder().getChildFile ("Synth/loose.fx"));

    // "Core" exists in both roots and is listed once, "Drums.Vol" loses its extension, and the
    // file loose.fx is no pack. Sorting ignores case and compares numbers by value, which puts
    // "pack 9" before "Pack 10".
    EXPECT_EQ (LibraryManager::listPresetPackNames ("Synth"),
               juce::StringArray ({ "Core", "Drums", "pack 9", "Pack 10", "User" }));
    EXPECT_TRUE (LibraryManager::listPresetPackNames ("Other").isEmpty());
    EXPECT_TRUE (LibraryManager::listPresetPackNames ("..").isEmpty());
}

TEST_F (PresetFolderListings, PresetsOfOnePackFromBothRoots)
{
    touch (common.getChildFile ("Synth/Core/Lead.fx"));
    touch (presetsFolder().getChildFile ("Synth/Core/Lead.fx"));
    touch (presetsFolder().getChildFile ("Synth/Core/Pad 10.fx"));
    touch (presetsFolder().getChildFile ("Synth/Core/Pad 9.fx"));
    touch (presetsFolder().getChildFile ("Synth/Core/readme.txt"));
    touch (presetsFolder().getChildFile ("Synth/Core/Sub/Deep.fx"));

    // "Lead" is in both roots but appears once. The text file is left out for its type, and
    // Deep.fx because subfolders are not searched.
    EXPECT_EQ (LibraryManager::listPresetNames ("Synth", "Core"), juce::StringArray ({ "Lead", "Pad 9", "Pad 10" }));
    // This path leads to the very folder listed above, so the empty result shows that a pack has
    // to be given as one plain name.
    EXPECT_TRUE (LibraryManager::listPresetNames ("Synth", "../Synth/Core").isEmpty());

    // The presets of no pack sit in the processor's own folder.
    touch (common.getChildFile ("Synth/Loose.fx"));
    EXPECT_EQ (LibraryManager::listPresetNames ("Synth", ""), juce::StringArray ({ "Loose" }));
    EXPECT_TRUE (LibraryManager::listPresetNames ("", "").isEmpty());
}

// Listings are kept between calls while their folders are unchanged. Every kind of change, made right after a
// listing of folders last changed long ago, shows at the next call.
TEST_F (PresetFolderListings, EveryChangeShowsAtTheNextListing)
{
    const auto core = common.getChildFile ("Synth/Core");
    const auto userSynth = presetsFolder().getChildFile ("Synth");
    const auto list = [] { return LibraryManager::listPresetNames ("Synth", "Core"); };
    juce::ValueTree preset ("Preset");
    preset.setProperty ("name", "Saved", nullptr);
    preset.appendChild (juce::ValueTree ("asset"), nullptr);

    // One change and the complete listings expected after it. The changes run in order on the same
    // folders, so each expectation builds on the previous ones: "B" deleted from A, B, Saved
    // leaves A, Saved.
    struct Change
    {
        const char* what;
        std::function<void()> make;
        juce::StringArray packs, presets;
    };
    const std::vector<Change> changes {
        { "written by another program", [&] { touch (core.getChildFile ("B.fx")); }, { "Core" }, { "A", "B" } },
        { "saved by us", [&] { PresetFile::writePresetIntoFolder (preset, userSynth, "Core", "Saved"); },
          { "Core" }, { "A", "B", "Saved" } },
        { "deleted", [&] { core.getChildFile ("B.fx").deleteFile(); }, { "Core" }, { "A", "Saved" } },
        { "renamed", [&] { core.getChildFile ("A.fx").moveFileTo (core.getChildFile ("C.fx")); }, { "Core" },
          { "C", "Saved" } },
        { "pack folder replaced by one renamed into place, of the same time",
          [&]
          {
              const auto other = common.getChildFile ("Synth/Core Other");
              touch (other.getChildFile ("D.fx"));
              // Set after D.fx is written, since adding a file changes the folder's time, and
              // before the old folder is deleted, since its time is read here. The new folder then
              // matches the old in both path and time, so those two alone cannot reveal the swap.
              other.setLastModificationTime (core.getLastModificationTime());
              core.deleteRecursively();
              other.moveFileTo (core);
          },
          { "Core" }, { "D", "Saved" } },
        { "new pack", [&] { touch (userSynth.getChildFile ("Lead/E.fx")); }, { "Core", "Lead" }, { "D", "Saved" } },
        { "pack removed", [&] { userSynth.getChildFile ("Lead").deleteRecursively(); }, { "Core" }, { "D", "Saved" } },
    };

    // The listing of all packs at once: the pack names, then the empty one; the presets of "Core".
    const auto byPack = []
    {
        const auto listing = listPresetsByPack ("Synth");
        EXPECT_EQ (listing->presets.size(), (size_t)listing->packs.size());
        EXPECT_EQ (listing->packs[listing->packs.size() - 1], juce::String());
        // Works on a copy, so the listing itself is not altered. The empty name is the last entry,
        // so removing it does not shift the others, and an index into packs still fits
        // listing->presets.
        auto packs = listing->packs;
        packs.removeString ({});
        const auto core = packs.indexOf ("Core");
        return std::make_pair (packs, core < 0 ? juce::StringArray() : listing->presets[(size_t)core]);
    };

    touch (core.getChildFile ("A.fx"));
    userSynth.getChildFile ("Core").createDirectory();
    for (const auto& change : changes)
    {
        // Makes the folders look long unchanged, the state in which a listing may be kept. Each
        // listing is then read twice, so that a kept one is in place when the change is made.
        ql::test::settleFolders (common);
        ql::test::settleFolders (presetsFolder());
        const auto packsBefore = LibraryManager::listPresetPackNames ("Synth");
        const auto before = list();
        const auto byPackBefore = byPack();
        EXPECT_EQ (LibraryManager::listPresetPackNames ("Synth"), packsBefore) << change.what;
        EXPECT_EQ (list(), before) << change.what;
        EXPECT_EQ (byPack(), byPackBefore) << change.what;

        change.make();
        EXPECT_EQ (LibraryManager::listPresetPackNames ("Synth"), change.packs) << change.what;
        EXPECT_EQ (list(), change.presets) << change.what;
        EXPECT_EQ (byPack(), std::make_pair (change.packs, change.presets)) << change.what;
        // Folders changed a moment ago are read again until they have settled.
        EXPECT_EQ (list(), change.presets) << change.what;
        EXPECT_EQ (byPack(), std::make_pair (change.packs, change.presets)) << change.what;
    }
}

TEST (LibraryPresetTrees, OneTreePerProcessorAndOnePackPerName)
{
    LibraryManager library;
    // Packs are attached to the index once it has been read.
    for (int i = 0; i < 3000 && ! library.isLoaded(); ++i)
        juce::Thread::sleep (10);
    ASSERT_TRUE (library.isLoaded());
    auto tree = library.getPresetTree ("Test Synth");
    EXPECT_EQ (library.getPresetTree ("Test Synth"), tree);
    EXPECT_TRUE (library.getPresetTree ("Sample Player").hasType ("Samples"));

    // The returned tree refers to the library's own node, so a preset appended to it is found by
    // findPreset at once. The name is matched with its case: "lead" does not find "Lead".
    tree.appendChild (juce::ValueTree ("Preset").setProperty ("name", "Lead", nullptr), nullptr);
    EXPECT_TRUE (library.findPreset ("Test Synth", "Lead").isValid());
    EXPECT_FALSE (library.findPreset ("Test Synth", "lead").isValid());

    auto pack = library.getPack ("Test Synth", "Synths");
    EXPECT_TRUE (pack.hasType ("pack"));
    EXPECT_EQ (library.getPack ("Test Synth", "Synths"), pack);
    // A name is tried as given, then in its display form.
    EXPECT_EQ (library.getPack ("Test Synth", "synths"), pack);
    EXPECT_NE (library.getPack ("Test Synth", "Drums"), pack);
}
