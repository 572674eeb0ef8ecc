/*
 * Checks how presets are named, looked up, read, written and merged, and how a folder walk and a
 * library tidy-up change files and tree entries. The tests on files share a fixture that starts
 * with an empty temporary root, and they pass subfolders of it as the folders to search or write.
 * Where the newest copy matters, modification times are set by hand. The metadata tests work on
 * juce::ValueTree objects in memory, which are handles to shared data, so a state to compare with
 * has to be a deep copy.
 */
#include "framework/FileNameHelpers.h"
#include "framework/PresetCatalogue.h"
#include "framework/PresetFile.h"

#include <gtest/gtest.h>

namespace
{
// The root exists and is empty when a test body starts. GoogleTest runs TearDown after a failed
// ASSERT too, so the folder goes away in that case as well.
class PresetFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile just picks an unused name. Nothing is on disk until createDirectory makes
        // the folder.
        root = juce::File::createTempFile ("presets");
        ASSERT_TRUE (root.createDirectory());
    }
    void TearDown() override { root.deleteRecursively(); }

    // Creates missing parent folders, so a test can name a pack folder that does not exist yet.
    // The default text has a child element because a root without one is refused on loading. The
    // returned file lets the caller change its time or check later whether it survived.
    juce::File write (const juce::String& relativePath, const juce::String& text = "<Preset name=\"x\"><asset/></Preset>")
    {
        auto file = root.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
        return file;
    }

    juce::File root;
};

// Exit check for the walks that should run to their end.
const auto neverExit = [] { return false; };
} // namespace

TEST (PresetNames, NormaliseGivesTheDisplayForm)
{
    // Underscores, tabs and spaces separate words, runs of them collapse to one space and a
    // leading one is dropped. A capital after a small letter starts a word, but neighbouring
    // capitals stay together: "MyDJ Set" gives "My DJ Set", not "My D J Set". Empty input stays
    // empty.
    const std::pair<const char*, const char*> cases[] = {
        { "my_cool preset", "My Cool Preset" }, { "myCoolPreset", "My Cool Preset" }, { "DeepCut", "Deep Cut" },
        { "bright_lead", "Bright Lead" },       { "MyDJ Set", "My DJ Set" },           { "lead__synth", "Lead Synth" },
        { "_lead", "Lead" },                    { "tab\tsep", "Tab Sep" },             { "", "" },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ (normalisePresetName (input), juce::String (expected)) << input;
}

TEST_F (PresetFolderTest, ChildInsideRefusesNamesThatLeaveTheFolder)
{
    EXPECT_EQ (PresetFile::childInside (root, { "Synth", "User", "Lead.fx" }), root.getChildFile ("Synth/User/Lead.fx"));
    // Dots inside a longer name are harmless. A check that refused any name containing ".." would
    // break this case.
    EXPECT_EQ (PresetFile::childInside (root, { "Synth", "Wait..", "a.fx" }), root.getChildFile ("Synth/Wait../a.fx"));

    // Each bad part sits between two good ones, so one refused part is enough to refuse the whole
    // path. Both slash kinds count on every platform, and the answer is an empty juce::File rather
    // than a shortened path.
    for (const auto* bad : { "..", ".", "", "a/b", "a\\b", "../../escape", "x\ny" })
        EXPECT_EQ (PresetFile::childInside (root, { "Synth", bad, "a.fx" }), juce::File()) << bad;
}

TEST_F (PresetFolderTest, LookUpUsesDisplayNamesIgnoringCaseAndNeverWildcards)
{
    const auto user = root.getChildFile ("user");
    const auto common = root.getChildFile ("common");

    // Both files have the display name "Bright Lead". The query is spelled exactly like the second
    // one, yet the first is expected: the query is turned into its display form and file names are
    // compared with that, ignoring case.
    write ("user/Synth/User/bright lead.fx");
    write ("user/Synth/User/bright_lead.fx");
    EXPECT_EQ (PresetFile::findPresetFile (user, common, "Synth", "bright_lead"),
               user.getChildFile ("Synth/User/bright lead.fx"));

    // Gives the patterns something to hit: as wildcards, "*" would match all of these files and
    // "?lpha" would match Alpha.fx.
    write ("user/Synth/User/Alpha.fx");
    write ("user/Synth/User/Beta.fx");
    EXPECT_EQ (PresetFile::findPresetFile (user, common, "Synth", "*"), juce::File());
    EXPECT_EQ (PresetFile::findPresetFile (user, common, "Synth", "?lpha"), juce::File());
}

TEST_F (PresetFolderTest, UserCopyBeatsNewerCommonCopyAndTheNewerUserCopyWins)
{
    const auto user = root.getChildFile ("user");
    const auto common = root.getChildFile ("common");
    const auto now = juce::Time::getCurrentTime();

    auto older = write ("user/Synth/A/Pad.fx");
    auto newer = write ("user/Synth/B/Pad.fx");
    auto shared = write ("common/Synth/Core/Pad.fx");
    // Files written in quick succession can get equal times, so the ages are set explicitly. The
    // common copy is made the newest of the three, which shows that the user folder is preferred
    // before times are compared.
    older.setLastModificationTime (now - juce::RelativeTime::hours (2));
    newer.setLastModificationTime (now - juce::RelativeTime::hours (1));
    shared.setLastModificationTime (now);

    EXPECT_EQ (PresetFile::findPresetFile (user, common, "Synth", "pad"), newer);

    // With both user copies gone, the look-up falls back to the common folder.
    newer.deleteFile();
    older.deleteFile();
    EXPECT_EQ (PresetFile::findPresetFile (user, common, "Synth", "pad"), shared);
}

TEST_F (PresetFolderTest, UnreadableFilesAreMovedAsideWithTheirBytes)
{
    // Text that is no XML, a well-formed root without any child element, and an empty file. All
    // three count as unreadable.
    const juce::String cases[] = { "not xml at all", "<Preset name=\"x\"/>", "" };
    for (const auto& text : cases)
    {
        // The same name is used in each round. That works because the previous file was moved
        // away, and it also shows that an older X.fx.broken is replaced by the newest refused
        // file.
        const auto file = write ("X.fx", text);
        EXPECT_FALSE (PresetFile::loadPresetTree (file).isValid()) << text;
        EXPECT_FALSE (file.exists());
        EXPECT_EQ (root.getChildFile ("X.fx.broken").loadFileAsString(), text);
    }

    // A file that loads must stay where it is and keep its name.
    const auto good = write ("Good.fx");
    const auto tree = PresetFile::loadPresetTree (good);
    EXPECT_TRUE (tree.hasType ("Preset"));
    EXPECT_TRUE (good.existsAsFile());
}

TEST_F (PresetFolderTest, DeepXmlIsRefusedBeforeParsing)
{
    // JUCE's parser calls itself for nested elements, so 100000 levels could exhaust the stack.
    // The depth therefore has to be checked on the text, before the parser sees it.
    const auto file = write ("Deep.fx", "<Preset>" + juce::String::repeatedString ("<a>", 100000));
    EXPECT_FALSE (PresetFile::loadPresetTree (file).isValid());

    // Markup that must not count as depth: "/>" inside an attribute value, tags in a comment and a
    // tag in a CDATA section. What remains is the root with 60 nested elements, 61 levels, all
    // closed again before the sibling <e/>.
    const auto ok = "<Preset a=\"/>x\"><!-- <b><c> --><![CDATA[<d>]]>" + juce::String::repeatedString ("<a>", 60)
                    + juce::String::repeatedString ("</a>", 60) + "<e/></Preset>";
    EXPECT_TRUE (PresetFile::isSafeToParse (ok, PresetFile::maxXmlDepth));
    // Three levels against a limit of one.
    EXPECT_FALSE (PresetFile::isSafeToParse ("<a><b><c/></b></a>", 1));

    // An instruction inside an element followed by text would never come back from JUCE's parser; a file
    // holding only text under its root is no preset either. Both are set aside.
    EXPECT_TRUE (PresetFile::isSafeToParse ("<?xml version=\"1.0\"?>\n<Preset><a/></Preset>", PresetFile::maxXmlDepth));
    for (const auto* text : { "<Preset><?x?>text</Preset>", "<Preset><!-- c -->only text</Preset>" })
    {
        const auto damaged = write ("Damaged.fx", text);
        EXPECT_FALSE (PresetFile::loadPresetTree (damaged).isValid()) << text;
        EXPECT_TRUE (damaged.getSiblingFile ("Damaged.fx.broken").existsAsFile()) << text;
    }
}

TEST_F (PresetFolderTest, SavingWritesItsOwnFileAndLeavesEveryOtherCopy)
{
    // A loose copy, another pack's copies in both cases (a downloaded or bought preset) and another name: all
    // stay; the new file is the newest, which the look-up by name takes.
    const auto folder = root.getChildFile ("Test Synth");
    const juce::StringArray others { "Test Synth/Bright Lead.fx", "Test Synth/Old/Bright Lead.fx",
                                     "Test Synth/Old/bright lead.fx", "Test Synth/Old/Bright Lead 2.fx" };
    for (const auto& other : others)
        write (other);
    // Moves the old copies back an hour, so that the saved file is newer beyond doubt even where
    // file times are coarse.
    for (const auto& other : others)
        root.getChildFile (other).setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));

    juce::ValueTree preset ("Preset");
    preset.setProperty ("name", "Bright Lead", nullptr);
    // Without a child element the written file would be refused when it is read back below.
    preset.appendChild (juce::ValueTree ("asset"), nullptr);

    const auto written = PresetFile::writePresetIntoFolder (preset, folder, "User", "Bright Lead");
    EXPECT_EQ (written, folder.getChildFile ("User/Bright Lead.fx"));
    EXPECT_TRUE (PresetFile::loadPresetTree (written).isEquivalentTo (preset));
    for (const auto& other : others)
        EXPECT_TRUE (root.getChildFile (other).existsAsFile()) << other;
    // One file in the pack folder means that no temporary file is left from the write.
    EXPECT_EQ (folder.getChildFile ("User").findChildFiles (juce::File::findFiles, false).size(), 1);
    // Here root stands in for the user folder and the empty file for a missing common folder. The
    // underscore spelling goes through the display form again.
    EXPECT_EQ (PresetFile::findPresetFile (root, {}, "Test Synth", "bright_lead"), written);
}

TEST_F (PresetFolderTest, AFailedSaveKeepsEveryCopy)
{
    const auto folder = root.getChildFile ("Test Synth");
    const auto old = write ("Test Synth/Old/Bright Lead.fx");
    // Makes the target path Bright Lead.fx a folder with content, which a file cannot replace, so
    // the write has to fail.
    write ("Test Synth/User/Bright Lead.fx/inside.txt");

    juce::ValueTree preset ("Preset");
    preset.appendChild (juce::ValueTree ("asset"), nullptr);
    EXPECT_EQ (PresetFile::writePresetIntoFolder (preset, folder, "User", "Bright Lead"), juce::File());
    EXPECT_TRUE (old.existsAsFile());

    // If joined unchecked, these would land at escape.fx in root, at a/b.fx inside User and at
    // x.fx in root. All of these lie below root, so the count after the loop would notice them.
    for (const auto& [pack, name] : { std::pair ("User", "../../escape"), std::pair ("User", "a/b"), std::pair ("..", "x") })
    {
        EXPECT_EQ (PresetFile::writePresetIntoFolder (preset, folder, pack, name), juce::File());
    }
    // The two files are the old copy and inside.txt. Neither a refused name nor the failed write
    // may add or remove one.
    EXPECT_EQ (root.findChildFiles (juce::File::findFiles, true).size(), 2);
}

TEST (PresetMetadata, MergeRules)
{
    // One row of the merge table. The fill function completes an incoming tree that already has
    // its product_name, and check then gets the merged entry, a copy of it from before the merge,
    // and the incoming tree.
    struct Case
    {
        const char* what;
        std::function<void (juce::ValueTree&)> fill;
        bool fromStore;
        std::function<void (const juce::ValueTree& entry, const juce::ValueTree& before, const juce::ValueTree& t)> check;
    };

    // Builds a new entry for each case, because mergeMetadata changes the entry it is given.
    const auto makeEntry = []
    {
        juce::ValueTree e ("Preset");
        e.setProperty ("name", "Bright Lead", nullptr).setProperty ("id", 5, nullptr);
        e.setProperty ("owned", true, nullptr).setProperty ("pack", "Synths", nullptr);
        return e;
    };

    // The id decides between replacing and merging once the names match. With the same name but id
    // 6 against 5, the entry ends up equal to the incoming tree and loses its owned and pack
    // values. With the same id, properties are combined. With another name, nothing changes.
    const Case cases[] = {
        { "other id, same name ignoring case",
          [] (auto& t) { t.setProperty ("name", "bright lead", nullptr).setProperty ("id", 6, nullptr).setProperty ("price", 3, nullptr); },
          true, [] (const auto& e, const auto&, const auto& t) { EXPECT_TRUE (e.isEquivalentTo (t)); } },
        { "same id merges",
          [] (auto& t)
          {
              t.setProperty ("name", "Bright Lead", nullptr).setProperty ("id", 5, nullptr).setProperty ("owned", false, nullptr);
              t.setProperty ("download_link", "a.fx", nullptr).setProperty ("price", 3, nullptr);
              t.setProperty ("presetGroup", "g", nullptr);
          },
          true,
          [] (const auto& e, const auto&, const auto&)
          {
              // The incoming false does not take away an ownership that the entry already has.
              EXPECT_TRUE ((bool)e["owned"]);
              // download_link and presetGroup are left out of the entry, while price and
              // product_name are taken over.
              EXPECT_FALSE (e.hasProperty ("download_link"));
              EXPECT_EQ ((int)e["price"], 3);
              EXPECT_EQ (e["product_name"].toString(), "Test Synth");
              EXPECT_FALSE (e.hasProperty ("presetGroup"));
          } },
        { "other name", [] (auto& t) { t.setProperty ("name", "DeepCut", nullptr).setProperty ("id", 6, nullptr); }, true,
          [] (const auto& e, const auto& before, const auto&) { EXPECT_TRUE (e.isEquivalentTo (before)); } },
    };

    for (const auto& c : cases)
    {
        auto entry = makeEntry();
        // Assigning a ValueTree would share the data and change along with the entry, so the state
        // before the merge needs a deep copy.
        const auto before = entry.createCopy();
        juce::ValueTree t ("Preset");
        t.setProperty ("product_name", "Test Synth", nullptr);
        c.fill (t);
        PresetFile::mergeMetadata (entry, t, c.fromStore);
        SCOPED_TRACE (c.what);
        c.check (entry, before, t);
    }

    // An entry without an id accepts data by name alone. The merge reports success, but the
    // incoming id of -1 is not stored, so the entry still has no id afterwards.
    juce::ValueTree local ("Preset");
    local.setProperty ("name", "Bright Lead", nullptr);
    juce::ValueTree t ("Preset");
    t.setProperty ("name", "Bright Lead", nullptr).setProperty ("id", -1, nullptr);
    EXPECT_TRUE (PresetFile::mergeMetadata (local, t, false));
    EXPECT_FALSE (local.hasProperty ("id"));
}

TEST (PresetMetadata, EntriesAreFoundByDisplayName)
{
    juce::ValueTree presets ("presets");
    auto first = PresetFile::findOrAddEntry (presets, "bright_lead", {});
    EXPECT_EQ (first["name"].toString(), "Bright Lead");
    // Comparing two ValueTree handles asks whether they refer to the same object, so this proves
    // that the entry was found and not added a second time with equal content.
    EXPECT_EQ (PresetFile::findOrAddEntry (presets, "Bright Lead", {}), first);
    EXPECT_EQ (presets.getNumChildren(), 1);

    // The current preset's own spelling wins over a name that differs from it only in case.
    auto current = PresetFile::findOrAddEntry (presets, "my dj set", "My DJ Set");
    EXPECT_EQ (current["name"].toString(), "My DJ Set");
}

TEST_F (PresetFolderTest, WalkRenamesToDisplayNamesAndTheDisplayTwinWins)
{
    // Three files share the display name "My Preset" and the letters in them tell which one
    // survives. The test counts on a file system that keeps "my preset.fx" and "My Preset.fx" as
    // two files.
    write ("Synth/User/my_preset.fx", "a");
    write ("Synth/User/My Preset.fx", "b");
    write ("Synth/User/DeepCut.fx", "c");
    write ("Synth/User/my preset.fx", "d");

    juce::StringArray names;
    // Repeats are dropped, so the check does not depend on how often the walk reports a name.
    PresetCatalogue::scanPresetFolder (root.getChildFile ("Synth"), [&names] (auto& n, auto&) { names.addIfNotAlreadyThere (n); }, neverExit);

    EXPECT_EQ (root.getChildFile ("Synth/User/My Preset.fx").loadFileAsString(), "b");
    EXPECT_FALSE (root.getChildFile ("Synth/User/my_preset.fx").exists());
    EXPECT_FALSE (root.getChildFile ("Synth/User/my preset.fx").exists());
    EXPECT_EQ (root.getChildFile ("Synth/User/Deep Cut.fx").loadFileAsString(), "c");
    // Directory order is not fixed, so the names are sorted before comparing.
    names.sort (true);
    EXPECT_EQ (names, juce::StringArray ({ "Deep Cut", "My Preset" }));
}

TEST_F (PresetFolderTest, WalkStopsWhenAskedToExit)
{
    write ("Synth/User/deep_cut.fx");
    juce::StringArray names;
    // The exit check answers true from the start, so the walk must neither report a name nor
    // rename deep_cut.fx to its display form.
    PresetCatalogue::scanPresetFolder (root.getChildFile ("Synth"), [&names] (auto& n, auto&) { names.add (n); }, [] { return true; });
    EXPECT_TRUE (names.isEmpty());
    EXPECT_TRUE (root.getChildFile ("Synth/User/deep_cut.fx").exists());
}

TEST_F (PresetFolderTest, CompletionCopiesMissingPropertiesAsText)
{
    const auto file = write ("Synth/Pads/Warm.fx",
                             "<Preset name=\"Warm\" price=\"3\" state=\"00\" author=\"me\"><asset id=\"7\"/><Synth/></Preset>");
    // The entry brings its own author and state, which the file also has, but no price and no
    // pack.
    juce::ValueTree entry ("Preset");
    entry.setProperty ("name", "Warm", nullptr).setProperty ("author", "you", nullptr).setProperty ("state", "ff", nullptr);

    juce::ValueTree handedAsset;
    PresetCatalogue::completeEntryFromFile (entry, file, [&] (const juce::ValueTree& a) { handedAsset = a; }, neverExit);

    EXPECT_EQ (entry["author"].toString(), "you");
    // The value comes from an XML attribute and stays text; it is not turned into a number.
    EXPECT_TRUE (entry["price"].isString());
    EXPECT_EQ (entry["price"].toString(), "3");
    // Neither the entry nor the file names a pack, so it is taken from the parent folder, Pads.
    EXPECT_EQ (entry["pack"].toString(), "Pads");
    // The session state does not belong in the library, so even the one that the entry already had
    // is removed.
    EXPECT_FALSE (entry.hasProperty ("state"));
    EXPECT_TRUE (entry.getChildWithName ("asset").isValid());
    EXPECT_EQ ((int)handedAsset["id"], 7);
}

TEST_F (PresetFolderTest, TidyRemovesDuplicatesOwnPackAndUnknownEntries)
{
    const auto userFolder = root.getChildFile ("Test Synth");
    const auto inside = write ("Test Synth/User/Mine.fx");
    const auto outside = write ("elsewhere/Theirs.fx");
    const auto notPreset = write ("Test Synth/User/notes.txt");

    juce::ValueTree presets ("Test Synth");
    // A negative id or an empty path leaves the property out altogether, since the tidy-up treats
    // missing values differently. Every entry gets a state, so that its removal can be checked.
    const auto add = [&presets] (const char* name, const char* pack, int id, const juce::String& path)
    {
        juce::ValueTree e ("Preset");
        e.setProperty ("name", name, nullptr).setProperty ("pack", pack, nullptr);
        if (id >= 0)
            e.setProperty ("id", id, nullptr);
        if (path.isNotEmpty())
            e.setProperty ("path", path, nullptr);
        e.setProperty ("state", "00", nullptr);
        presets.appendChild (e, nullptr);
    };
    // The same name apart from case in the same pack: the later entry, id 2, stays.
    add ("Lead", "Synths", 1, {});
    add ("lead", "Synths", 2, {});
    // The pack equals the product name, ignoring case, so these three entries go. The file is
    // deleted as well only for the first, which is a preset inside the user folder; the others
    // point outside it or to a text file.
    add ("Own", "test synth", 3, inside.getFullPathName());
    add ("Own2", "Test Synth", 4, outside.getFullPathName());
    add ("Own3", "Test Synth", 5, notPreset.getFullPathName());
    // Dropped for having neither an id nor a path. The next entry has an id but no name and goes
    // too, while "Kept" shows that a path is enough without an id.
    add ("Nothing", "Synths", -1, {});
    add ("", "Synths", 6, {});
    add ("Kept", "Synths", -1, "/some/path.fx");

    PresetCatalogue::tidyLibraryEntries (presets, "Test Synth", userFolder, neverExit);

    ASSERT_EQ (presets.getNumChildren(), 2);
    EXPECT_EQ ((int)presets.getChild (0)["id"], 2);
    EXPECT_EQ (presets.getChild (1)["name"].toString(), "Kept");
    EXPECT_FALSE (presets.getChild (0).hasProperty ("state"));
    EXPECT_FALSE (inside.exists());
    EXPECT_TRUE (outside.exists());
    EXPECT_TRUE (notPreset.exists());
}
