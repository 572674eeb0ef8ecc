/*
 * Drives whole processors through saving, loading, refreshing, deleting and searching presets, and
 * checks the files, parameter values, preset lists and store requests that result. A typical test
 * writes preset files, creates a StateTestProcessor and calls one of its preset methods. Loading
 * and the folder walk finish later, so the tests wait with settle or pumpUntil before they look at
 * the outcome. The library tree is shared data: entries added through the library manager are the
 * ones the processor reads and tidies.
 */
#include "StateTestProcessor.h"

#include "framework/PresetFile.h"
#include "framework/PresetSearcher.h"
#include "library/LibraryManager.h"

#include <map>
#include <thread>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace preset_processor_test
{

using ql::test::ProcessorStateTest;
using ql::test::StateTestProcessor;

namespace
{
// Paths given here begin with the product name, followed by the pack folder if there is one, as in
// "Test Synth/User/Lead.fx".
juce::File userPresets (const juce::String& relative)
{
    return presetsFolder().getChildFile (relative);
}

// Keeps the order of the element, so comparing with a fixed list checks the order of the
// attributes as well as their presence.
juce::StringArray attributeNames (const juce::XmlElement& element)
{
    juce::StringArray names;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        names.add (element.getAttributeName (i));
    return names;
}

// A preset file of the given processor as the writer makes it, with a session that sets "Cutoff".
juce::String presetText (const juce::String& name, const juce::String& extraAttributes = {}, float cutoff = 0.5f)
{
    // The extra attributes are pasted in as they are and have to be complete XML, such as
    // price="3". A file without a product_version counts as outdated and is requested when loaded,
    // so tests that expect no request pass one.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset name=\"" + name + "\" product_name=\"Test Synth\" "
           + extraAttributes + "><asset/><TestSynth><Cutoff value=\"" + juce::String (cutoff) + "\"/></TestSynth></Preset>";
}
} // namespace

TEST_F (ProcessorStateTest, SavingAsAnOrdinaryUser)
{
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    // The desktop has to exist, otherwise a stray write there could fail unnoticed.
    ASSERT_TRUE (desktop.createDirectory());
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // Copies of the name elsewhere: loose, in another pack (downloaded or bought), in another case.
    const juce::StringArray others { "Test Synth/Bright Lead.fx", "Test Synth/Old/Bright Lead.fx",
                                     "Test Synth/Old/bright lead.fx", "Test Synth/Old/Bright Lead 2.fx" };
    for (const auto& other : others)
        writeFile (userPresets (other), "old");

    // Maps each file below the home folder to its modification time, so that comparing two of
    // these maps shows new files and rewritten ones.
    const auto filesOfHome = [&home]
    {
        std::map<juce::String, juce::Time> files;
        for (const auto& entry : juce::RangedDirectoryIterator (home, true, "*", juce::File::findFiles))
            files[entry.getFile().getFullPathName()] = entry.getModificationTime();
        return files;
    };
    // Taken before the processor is created, so files written by its construction are checked too.
    const auto before = filesOfHome();

    StateTestProcessor p;
    p.meta.setProperty ("name", "Bright Lead", nullptr).setProperty ("owned", true, nullptr).setProperty ("pack", "Synths", nullptr);
    // Other threads read the metadata they were handed: the save publishes a new tree and changes none in place.
    const auto held = p.getMetaTree();
    // The held handle shares its data with whoever else has that tree, so only a deep copy can
    // show whether the save changed it.
    const auto asHeld = held.createCopy();
    p.savePreset();
    EXPECT_TRUE (held.isEquivalentTo (asHeld));
    EXPECT_EQ (p.getMetaTree()["product_name"].toString(), "Test Synth");

    const auto file = userPresets ("Test Synth/User/Bright Lead.fx");
    // The metadata names the pack "Synths", yet the file of an ordinary user goes into the User
    // folder.
    ASSERT_TRUE (file.existsAsFile());
    const auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Preset"));
    // The owned flag that was set above is not written to the file, while product_name,
    // product_version and preset_name are added behind the existing properties.
    EXPECT_EQ (attributeNames (*xml),
               juce::StringArray ({ "name", "pack", "product_name", "product_version", "preset_name" }));
    EXPECT_EQ (xml->getStringAttribute ("product_version"), "9.37");
    EXPECT_EQ (xml->getStringAttribute ("preset_name"), "Bright Lead");
    // The order is fixed: the asset element comes first, then the session under the processor's
    // own tag.
    ASSERT_EQ (xml->getNumChildElements(), 2);
    EXPECT_TRUE (xml->getChildElement (0)->hasTagName ("asset"));
    EXPECT_TRUE (xml->getChildElement (1)->hasTagName ("TestSynth"));
    EXPECT_EQ (xml->getChildElement (1)->getStringAttribute ("loaded_preset"), "Bright Lead");

    for (const auto& other : others)
        EXPECT_EQ (userPresets (other).loadFileAsString(), "old") << other;

    // Whatever the save wrote or changed lies in the data folders; the desktop (which exists) gets nothing.
    for (const auto& [path, time] : filesOfHome())
    {
        // A path missing from the first map is a new file, and a different time means that it was
        // rewritten. Both are allowed only below the user data folder.
        const auto found = before.find (path);
        if (found == before.end() || found->second != time)
            EXPECT_TRUE (juce::File (path).isAChildOf (userDataFolder())) << path;
    }
    // After a save, the saved state is the one that later states are compared with.
    EXPECT_TRUE (p.referenceState.isEquivalentTo (p.state));
}

TEST_F (ProcessorStateTest, SavingAsADeveloperAndRefusedNames)
{
    StateTestProcessor p;
    auto shared = p.getSharedData();
    // An account counts as a developer's when the e-mail address of the user data is on this list,
    // so both have to be set. Without it the files would go to User and the paths below would not
    // match.
    shared->setDeveloperAccounts ({ "dev@example.com" });
    juce::ValueTree user ("userData");
    user.setProperty ("email", "dev@example.com", nullptr).setProperty ("id", 5, nullptr);
    shared->setUserData (user);
    ASSERT_TRUE (shared->isDeveloperAccount());

    p.meta.setProperty ("name", "Lead", nullptr);
    p.savePreset();
    // Without a pack, a developer's preset goes into Core; with one, it goes into the folder of
    // that name. The second save adds a copy and leaves the first in place.
    EXPECT_TRUE (userPresets ("Test Synth/Core/Lead.fx").existsAsFile());

    p.meta.setProperty ("pack", "Deep", nullptr);
    p.savePreset();
    EXPECT_TRUE (userPresets ("Test Synth/Deep/Lead.fx").existsAsFile());
    EXPECT_TRUE (userPresets ("Test Synth/Core/Lead.fx").existsAsFile());

    // Counts all files in the data folder, so a refused save that wrote to some unexpected place
    // within it would show.
    const auto countFiles = [] { return userDataFolder().findChildFiles (juce::File::findFiles, true).size(); };
    const auto before = countFiles();
    for (const auto& [name, pack] : { std::pair ("../../escape", "Deep"), std::pair ("a/b", "Deep"), std::pair ("Lead", "..") })
    {
        // Both properties are set in each round, so no value of the previous round can be the
        // reason for a refusal.
        p.meta.setProperty ("name", name, nullptr).setProperty ("pack", pack, nullptr);
        p.savePreset();
    }
    EXPECT_EQ (countFiles(), before);
    EXPECT_TRUE (userPresets ("Test Synth/Deep/Lead.fx").existsAsFile());
}

TEST_F (ProcessorStateTest, AFailedSaveKeepsTheOldCopy)
{
    writeFile (userPresets ("Test Synth/Old/Bright Lead.fx"), "old");
    // A folder with content occupies the path that the save wants to write, which makes the write
    // fail. The copy in the other pack must survive that.
    writeFile (userPresets ("Test Synth/User/Bright Lead.fx/inside"), "x");

    StateTestProcessor p;
    p.meta.setProperty ("name", "Bright Lead", nullptr);
    p.savePreset();
    EXPECT_EQ (userPresets ("Test Synth/Old/Bright Lead.fx").loadFileAsString(), "old");
}

TEST_F (ProcessorStateTest, LoadingByDisplayName)
{
    // The value 0.25 differs from the 0.5 that presetText uses by default, so the check below
    // proves that it came from this file.
    writeFile (userPresets ("Test Synth/User/Bright Lead.fx"), presetText ("Bright Lead", "product_version=\"9.37\"", 0.25f));

    StateTestProcessor p;
    p.loadPresetFromFile ("bright_lead", false);
    ASSERT_TRUE (p.settle());
    EXPECT_EQ (p.getPresetName(), "Bright Lead");
    EXPECT_NEAR (p.param (0).getPlainValue(), 0.25f, 1e-6f);
    EXPECT_TRUE (p.requests().isEmpty());

    // The current preset again: nothing, unless forced.
    p.param (0).setPlainValue (0.9f);
    p.loadPresetFromFile ("Bright Lead", false);
    ASSERT_TRUE (p.settle());
    EXPECT_NEAR (p.param (0).getPlainValue(), 0.9f, 1e-6f);

    p.loadPresetFromFile ("Bright Lead", true);
    ASSERT_TRUE (p.settle());
    EXPECT_NEAR (p.param (0).getPlainValue(), 0.25f, 1e-6f);
}

TEST_F (ProcessorStateTest, MissingPresetsAreRequestedEverySecondTimeUnlessForced)
{
    StateTestProcessor p;
    // Four unforced attempts at a missing preset lead to two requests. The forced processor below
    // asks each time, so three attempts give three.
    for (int i = 0; i < 4; ++i)
        p.loadPresetFromFile ("Nowhere", false);
    EXPECT_EQ (p.requests(), juce::StringArray ({ "Nowhere", "Nowhere" }));

    StateTestProcessor forced;
    for (int i = 0; i < 3; ++i)
        forced.loadPresetFromFile ("Elsewhere", true);
    EXPECT_EQ (forced.requests().size(), 3);
    // Lets messages that are still queued be handled while both processors exist.
    ql::test::pumpMessages (50);
}

TEST_F (ProcessorStateTest, OutdatedFilesAreLoadedAndRequested)
{
    // A null fileVersion writes no version into the file, and a null libraryVersion adds no
    // library entry. The preset is loaded from disk in every case; the versions decide whether it
    // is requested as well.
    struct Case
    {
        const char* fileVersion;
        const char* libraryVersion;
        bool requested;
    };
    // A file without a version is requested, and so is 9.37 when the library has 9.40. Equal
    // versions need no request.
    const Case cases[] = { { nullptr, nullptr, true }, { "9.37", "9.40", true }, { "9.37", "9.37", false } };

    int n = 0;
    for (const auto& c : cases)
    {
        // A new name per round, "Preset 1" to "Preset 3", keeps the files and library entries of
        // earlier rounds out of the look-up.
        const auto name = "Preset " + juce::String (++n);
        writeFile (userPresets ("Test Synth/User/" + name + ".fx"),
                   presetText (name, c.fileVersion != nullptr ? juce::String ("product_version=\"") + c.fileVersion + "\"" : juce::String(), 0.75f));

        StateTestProcessor p;
        if (c.libraryVersion != nullptr)
        {
            // The returned tree is a handle to the library's own data, so appending to it adds the
            // entry that the processor then finds.
            auto tree = p.getSharedData()->getLibraryManager()->getPresetTree ("Test Synth");
            tree.appendChild (juce::ValueTree ("Preset").setProperty ("name", name, nullptr).setProperty ("product_version", c.libraryVersion, nullptr), nullptr);
        }
        p.loadPresetFromFile (name, false);
        ASSERT_TRUE (p.settle());
        EXPECT_NEAR (p.param (0).getPlainValue(), 0.75f, 1e-6f) << name;
        EXPECT_EQ (p.requests().size(), c.requested ? 1 : 0) << name;
    }
}

TEST_F (ProcessorStateTest, UnreadablePresetIsKeptAsideAndRequestedNext)
{
    const auto file = writeFile (userPresets ("Test Synth/User/X.fx"), "not xml");
    StateTestProcessor p;
    // The file is found but cannot be read. This attempt moves it aside and requests nothing.
    p.loadPresetFromFile ("X", false);
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (userPresets ("Test Synth/User/X.fx.broken").loadFileAsString(), "not xml");
    EXPECT_TRUE (p.requests().isEmpty());

    // Now no file of that name is left, so the preset counts as missing. The load is forced
    // because unforced attempts are requested just every second time.
    p.loadPresetFromFile ("X", true);
    EXPECT_EQ (p.requests(), juce::StringArray ({ "X" }));
}

TEST_F (ProcessorStateTest, WildcardNamesTouchNothing)
{
    const auto alpha = writeFile (userPresets ("Test Synth/User/Alpha.fx"), presetText ("Alpha"));
    const auto beta = writeFile (userPresets ("Test Synth/User/Beta.fx"), presetText ("Beta"));
    StateTestProcessor p;
    // Taken as a file pattern, "*" would match both presets, and deletePreset would then remove a
    // file that nobody named. It has to be treated as a plain name that no file has.
    EXPECT_EQ (p.findPresetFile ("Test Synth", "*"), juce::File());
    p.deletePreset ("*");
    EXPECT_TRUE (alpha.existsAsFile());
    EXPECT_TRUE (beta.existsAsFile());
}

TEST_F (ProcessorStateTest, MetadataMergeSkipsWhileTheLockIsHeldElsewhere)
{
    StateTestProcessor p;
    // Returns a handle to the entry in the processor's list, so later merges can be seen through
    // it.
    auto entry = p.findPresetInList ("Bright Lead");
    entry.setProperty ("id", 5, nullptr).setProperty ("owned", true, nullptr).setProperty ("pack", "Synths", nullptr);
    const auto before = entry.createCopy();

    juce::ValueTree t ("Preset");
    t.setProperty ("name", "Bright Lead", nullptr).setProperty ("id", 5, nullptr).setProperty ("product_name", "Test Synth", nullptr);
    t.setProperty ("price", 3, nullptr);

    std::atomic<bool> held{ false }, release{ false };
    // The lock has to be held by another thread, because a juce::CriticalSection can be entered
    // again by the thread that already owns it.
    std::thread holder (
        [&]
        {
            const juce::ScopedLock lock (p.getProcessorLock());
            held = true;
            while (! release)
                juce::Thread::sleep (1);
        });
    // Waits until the other thread really has the lock; otherwise the call below might get it
    // first and merge.
    while (! held)
        juce::Thread::sleep (1);
    // Must return without waiting for the lock. If it blocked, the test would hang here, since the
    // lock is released only by the next line.
    p.setPresetMetadata (t, true);
    release = true;
    // The thread uses local variables by reference and has to be joined before they go out of
    // scope.
    holder.join();
    EXPECT_TRUE (entry.isEquivalentTo (before));

    // Metadata for another product is ignored even though the lock is free.
    t.setProperty ("product_name", "Gain", nullptr);
    p.setPresetMetadata (t, false);
    EXPECT_TRUE (entry.isEquivalentTo (before));

    // The same data with the right product name and a free lock is merged, which shows that the
    // first attempt was skipped because of the lock and not because of its content.
    t.setProperty ("product_name", "Test Synth", nullptr);
    p.setPresetMetadata (t, true);
    EXPECT_EQ ((int)entry["price"], 3);
}

TEST_F (ProcessorStateTest, RefreshKeepsTheOnlyCopy)
{
    const auto file = writeFile (userPresets ("Test Synth/User/Solo.fx"), presetText ("Solo", "product_version=\"9.37\"", 0.25f));
    StateTestProcessor p;
    p.loadPresetFromFile ("Solo", false);
    ASSERT_TRUE (p.settle());
    // Changed so that the return to 0.25 shows that the refresh loaded the file again.
    p.param (0).setPlainValue (0.9f);

    // The preset has no id and no copy for all users, so nothing could replace the file. It must
    // be reloaded, not deleted.
    p.refreshPresetName();
    ASSERT_TRUE (p.settle());
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_NEAR (p.param (0).getPlainValue(), 0.25f, 1e-6f);
    EXPECT_TRUE (p.requests().isEmpty());
}

TEST_F (ProcessorStateTest, RefreshFallsBackToTheAllUsersCopyOrTheStore)
{
    // The two copies differ in Cutoff, 0.25 against 0.5, so the value after the refresh tells
    // which one was loaded. Since the common copy can take over, the user's copy is deleted.
    const auto mine = writeFile (userPresets ("Test Synth/User/Shared.fx"), presetText ("Shared", "product_version=\"9.37\"", 0.25f));
    writeFile (common.getChildFile ("Test Synth/Core/Shared.fx"), presetText ("Shared", "product_version=\"9.37\"", 0.5f));
    {
        StateTestProcessor p;
        p.loadPresetFromFile ("Shared", false);
        ASSERT_TRUE (p.settle());
        p.refreshPresetName();
        ASSERT_TRUE (p.settle());
        EXPECT_FALSE (mine.exists());
        EXPECT_NEAR (p.param (0).getPlainValue(), 0.5f, 1e-6f);
    }

    // The id marks a preset that the store can deliver again. There is no common copy this time,
    // so the refresh deletes the file and requests the preset by name.
    const auto stored = writeFile (userPresets ("Test Synth/User/Bought.fx"),
                                   presetText ("Bought", "product_version=\"9.37\" id=\"12\"", 0.25f));
    StateTestProcessor p;
    p.loadPresetFromFile ("Bought", false);
    ASSERT_TRUE (p.settle());
    p.refreshPresetName();
    EXPECT_FALSE (stored.exists());
    EXPECT_EQ (p.requests(), juce::StringArray ({ "Bought" }));
    ql::test::pumpMessages (50);
}

TEST_F (ProcessorStateTest, DeletingALocalPresetForgetsItAndWalksOnTheMaster)
{
    const auto file = writeFile (userPresets ("Test Synth/User/Gone.fx"), presetText ("Gone"));
    writeFile (userPresets ("Test Synth/User/Stays.fx"), presetText ("Stays"));

    StateTestProcessor p;
    p.setAsMasterProcessor (true);
    // Puts the preset into the name list and the entry tree by hand, because no walk has run yet
    // and there would be nothing to forget.
    p.presetNames.add ("Gone");
    p.findPresetInList ("Gone");
    p.deletePreset ("Gone");

    EXPECT_FALSE (file.exists());
    EXPECT_FALSE (p.presets.getChildWithProperty ("name", "Gone").isValid());
    // The list is filled again by the walk that follows the deletion. Waiting for "Stays" as well
    // as for the thread to stop avoids accepting the moment before the walk has started.
    ASSERT_TRUE (ql::test::pumpUntil ([&] { return ! p.getPresetSearcher().isThreadRunning() && p.getPresetList().contains ("Stays"); }));
    EXPECT_EQ (p.getPresetList(), juce::StringArray ({ "Stays" }));
}

TEST_F (ProcessorStateTest, WalkSortsIgnoringCaseAndAnArrivingFileSortsNaturally)
{
    for (const auto* name : { "Preset 9", "Preset 10", "Alpha", "my_preset", "DeepCut" })
        writeFile (userPresets ("Test Synth/User/" + juce::String (name) + ".fx"), presetText (name));
    // The display twin of my_preset.fx. Six files therefore give five names.
    writeFile (userPresets ("Test Synth/User/My Preset.fx"), presetText ("My Preset"));

    // A processor that is not the master does not search. There is no event to wait for in that
    // case, so the test gives a walk 600 ms to show itself.
    StateTestProcessor effect;
    effect.startPresetSearch();
    ql::test::pumpMessages (600);
    EXPECT_TRUE (effect.getPresetList().isEmpty());
    EXPECT_FALSE (effect.getPresetSearcher().completed.load());

    StateTestProcessor p;
    p.setAsMasterProcessor (true);
    p.startPresetSearch();
    ASSERT_TRUE (ql::test::pumpUntil ([&] { return ! p.getPresetSearcher().isThreadRunning() && p.getPresetList().size() == 5; }));
    // A plain comparison that ignores case puts "Preset 10" before "Preset 9", because "1" sorts
    // before "9". The same two names change places below, once an arriving file has sorted the
    // list naturally.
    EXPECT_EQ (p.getPresetList(), juce::StringArray ({ "Alpha", "Deep Cut", "My Preset", "Preset 10", "Preset 9" }));
    EXPECT_FALSE (userPresets ("Test Synth/User/my_preset.fx").exists());
    EXPECT_TRUE (userPresets ("Test Synth/User/Deep Cut.fx").existsAsFile());
    // Tests for the same underlying tree, not for equal content: the processor works directly on
    // the library's data.
    EXPECT_EQ (p.presets, p.getSharedData()->getLibraryManager()->getPresetTree ("Test Synth"));

    // A file that arrives loose in the product folder and names no pack is moved into User and
    // added to the list.
    const auto beta = writeFile (userPresets ("Test Synth/Beta.fx"), presetText ("Beta"));
    p.getPresetFile (beta);
    EXPECT_EQ (p.getPresetList(), juce::StringArray ({ "Alpha", "Beta", "Deep Cut", "My Preset", "Preset 9", "Preset 10" }));
    EXPECT_TRUE (userPresets ("Test Synth/User/Beta.fx").existsAsFile());

    // This pack would lead out of the product folder, so the file is not moved.
    const auto escaping = writeFile (userPresets ("Test Synth/Gamma.fx"), presetText ("Gamma", "pack=\"../x\""));
    p.getPresetFile (escaping);
    EXPECT_TRUE (escaping.existsAsFile());

    // The first index past the quick-launch names gives an empty name instead of reading beyond
    // them.
    EXPECT_EQ (p.getProgramNameOrDefault (InternalPlugin::numQuickLaunchNames), "");
    p.setPresetListEntry (0, "Alpha");
    EXPECT_EQ (p.getProgramNameOrDefault (0), "Alpha");
}

TEST_F (ProcessorStateTest, CompletionFillsAndTidiesTheLibraryOnce)
{
    writeFile (userPresets ("Test Synth/Pads/Warm.fx"), presetText ("Warm", "price=\"3\""));
    const auto own = writeFile (userPresets ("Test Synth/User/Own.fx"), presetText ("Own"));

    StateTestProcessor p;
    auto library = p.getSharedData()->getLibraryManager()->getPresetTree ("Test Synth");
    // The id is passed as a var so that a void one can leave the property out, which is not the
    // same as storing some number.
    const auto add = [&library] (const char* name, const char* pack, const juce::var& id, const juce::String& path)
    {
        juce::ValueTree e ("Preset");
        e.setProperty ("name", name, nullptr).setProperty ("pack", pack, nullptr);
        if (! id.isVoid())
            e.setProperty ("id", id, nullptr);
        if (path.isNotEmpty())
            e.setProperty ("path", path, nullptr);
        library.appendChild (e, nullptr);
    };
    // Kept without an id because it has a path. Its price and asset are then filled in from the
    // file in Pads.
    add ("Warm", "Pads", juce::var(), "/x/Warm.fx");
    add ("Lead", "Synths", 1, {});
    add ("lead", "Synths", 2, {});
    // The pack equals the product name apart from case, so the entry is removed together with its
    // file in the user folder.
    add ("Own", "TEST SYNTH", 3, own.getFullPathName());
    add ("Nothing", "Synths", juce::var(), {});

    // Becoming the master is enough to start the search; no separate call is needed here.
    p.setAsMasterProcessor (true);
    ASSERT_TRUE (ql::test::pumpUntil ([&] { return p.getPresetSearcher().completed.load(); }));

    // Of the five entries, "Warm" and the later of the two "Lead" entries remain, in their old
    // order.
    ASSERT_EQ (library.getNumChildren(), 2);
    EXPECT_EQ (library.getChild (0)["price"].toString(), "3");
    EXPECT_TRUE (library.getChild (0).getChildWithName ("asset").isValid());
    EXPECT_EQ ((int)library.getChild (1)["id"], 2);
    EXPECT_FALSE (own.exists());
}
} // namespace preset_processor_test
