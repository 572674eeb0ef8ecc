// The player's load menu and the records it loads from: library entries, store links served by the stand-in
// service, the file chooser (never launched) and the store browser.
#include "framework/CommonConstants.h"
#include "framework/MySharedData.h"
#include "library/LibraryManager.h"
#include "library/PresetBrowserLayout.h"
#include "sampler/SamplePlayer.h"
#include "ui/Screen.h"
#include "ui/SettingsWindow.h"

#include "../ui/ControlTestSupport.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using ql::test::onDesktop;
using ql::test::pumpUntil;
using ql::test::ServiceBase;
using ql::test::StandInService;

namespace
{

// A prepared player and a folder of 16-bit WAV files, removed afterwards.
struct LoadRig
{
    // The shared device rate and the rate given to prepareToPlay are the same. Requests left by
    // the preparation are served here, so a test begins with none of them waiting.
    LoadRig()
    {
        MySharedData::getInstance()->deviceSetup.sampleRate = 48000.0;
        player.prepareToPlay (48000.0, 512);
        player.serviceRequestsForTesting();
    }
    ~LoadRig() { folder.deleteRecursively(); }

    // The name may contain a subfolder, as "Crate/..." does, so the parent folder is made first.
    // For a plain name that parent is the rig's own folder, which does not exist until the first
    // file is written.
    juce::File writeWav (const juce::String& name, int frames = 4800)
    {
        const auto file = folder.getChildFile (name);
        ql::test::FixtureSpec spec;
        spec.frames = frames;
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (ql::test::writeAudioFixture (file, ql::test::FixtureFormat::wav16, spec));
        return file;
    }

    // Readiness alone is not enough: a player that already holds a clip is ready at once, so the
    // path tells whether the new file has replaced the old one.
    bool waitForClip (const juce::File& file, int timeoutMs = 10000)
    {
        return pumpUntil ([&] { return player.isReady() && player.getClipPath() == file.getFullPathName(); }, timeoutMs);
    }

    // Only an unused name is picked here; writeWav makes the folder and the destructor deletes it
    // with everything in it.
    juce::File folder = juce::File::createTempFile ("load-menu");
    SamplePlayer player;
};
} // namespace

TEST (SamplePlayerLoadMenu, TheMenuListsTheLibraryThenTheThreeEntries)
{
    LoadRig rig;
    juce::PopupMenu menu;
    rig.player.buildLoadMenu (menu);

    std::vector<std::pair<juce::String, int>> items;
    // The iterator stays on the top level by default, so the contents of the two submenus, which
    // depend on the library, do not enter the comparison.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // A separator is noted as "-" and a submenu gets -1 in place of its id, so that one exact
        // comparison covers the order, the texts and the fixed ids.
        items.emplace_back (item.isSeparator ? juce::String ("-") : item.text, item.subMenu != nullptr ? -1 : item.itemID);
    }
    const std::vector<std::pair<juce::String, int>> expected = {
        { "Samples", -1 }, { "Tracks", -1 }, { "-", 0 }, { "Load File", 217 }, { "Scan for Audio", 219 }, { "Browse Online", 220 },
    };
    EXPECT_EQ (items, expected);
}

TEST (SamplePlayerLoadMenu, BuildingTheMenuMakesThePlayerItsTargetUntilItGoes)
{
    // Held by pointer so that it can be destroyed in the middle of the test.
    auto other = std::make_unique<SamplePlayer>();
    LoadRig rig;
    juce::PopupMenu menu;
    other->buildLoadMenu (menu);
    EXPECT_EQ (getLoadMenuTarget(), other.get());
    // Building adds to whatever the menu holds, so it is emptied before the second player fills
    // it.
    menu.clear();
    rig.player.buildLoadMenu (menu);
    EXPECT_EQ (getLoadMenuTarget(), &rig.player);
    other->buildLoadMenu (menu);
    // Destroying the player that is the target must reset the target to null; otherwise a later
    // menu result would go to a dead object.
    other.reset();
    EXPECT_EQ (getLoadMenuTarget(), nullptr);
}

TEST (SamplePlayerLoadMenu, LibraryEntriesLoadByIndexAndOtherResultsDoNothing)
{
    LoadRig rig;
    auto* library = MySharedData::getInstance()->getLibraryManager();
    ASSERT_NE (library, nullptr);
    // The library loads in the background. The count on the next line is right only once that is
    // done.
    ASSERT_TRUE (pumpUntil ([&] { return library->isLoaded(); }));
    // New samples go to the end, so file i gets index first + i. With 5 samples already present,
    // the fourth file has index 5 + 3 = 8. The assertion after the loop confirms this before an id
    // is built from it.
    const auto first = library->getLibraryTree().getChildWithName ("Samples").getNumChildren();
    juce::Array<juce::File> files;
    for (int i = 0; i < 4; ++i)
    {
        files.add (rig.writeWav ("entry" + juce::String (i) + ".wav"));
        library->addScannedSample (files.getLast());
    }
    ASSERT_EQ (library->getSample (first + 3)["path"].toString(), files[3].getFullPathName());

    // 0 is what a popup menu returns when it is dismissed without a choice; -5 belongs to no
    // entry. The short pump gives a wrongly started load time to show itself.
    for (int result : { 0, -5 })
    {
        rig.player.handleLoadMenuResult (result);
        ql::test::pump (100);
        EXPECT_FALSE (rig.player.isReady()) << result;
    }
    rig.player.handleLoadMenuResult (SamplePlayer::firstLibraryMenuId + first + 3);
    EXPECT_TRUE (rig.waitForClip (files[3]));
}

// Hundreds of tracks and a few samples: every entry of the menu carries an id of its own, none of them a fixed
// item's, and each track and sample entry loads its own file.
TEST (SamplePlayerLoadMenu, EveryLibraryEntryHasItsOwnIdAndLoadsItsFile)
{
    LoadRig rig;
    auto* library = MySharedData::getInstance()->getLibraryManager();
    ASSERT_NE (library, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return library->isLoaded(); }));
    std::map<juce::String, juce::File> files;
    // 230 entries are enough for ids counted up from a low start to run across the fixed ones,
    // 217, 219 and 220. Padding to three digits, as in "007", gives titles of equal length.
    for (int i = 0; i < 230; ++i)
    {
        const auto name = "crateTrack" + juce::String (i).paddedLeft ('0', 3);
        files[name] = rig.writeWav ("Crate/" + name + ".wav", 480);
        ASSERT_TRUE (library->addScannedTrack (files[name]).isValid()) << name;
    }
    for (int i = 0; i < 3; ++i)
    {
        const auto name = "menuSample" + juce::String (i);
        files[name] = rig.writeWav (name + ".wav", 480);
        ASSERT_TRUE (library->addScannedSample (files[name]).isValid()) << name;
    }

    juce::PopupMenu menu;
    rig.player.buildLoadMenu (menu);
    const auto ids = ql::test::allIdsOf (menu);
    // A set drops repeats, so the sizes agree only if no id occurs twice.
    EXPECT_EQ (std::set<int> (ids.begin(), ids.end()).size(), ids.size());
    // A library entry that had been given one of these ids would raise its count to 2.
    for (const auto fixed : { SamplePlayer::loadFileMenuId, SamplePlayer::scanForAudioMenuId, SamplePlayer::browseOnlineMenuId })
        EXPECT_EQ (std::count (ids.begin(), ids.end(), fixed), 1) << fixed;
    // The developers' entry is there for a developer's account only, and never twice.
    EXPECT_EQ (std::count (ids.begin(), ids.end(), (int)SamplePlayer::scanAndUploadMenuId),
               MySharedData::getInstance()->isDeveloperAccount() ? 1 : 0);

    // The entries by their titles, then the first, some past the 217th, and the last track, and a sample.
    std::map<juce::String, int> idOf;
    // Passing true makes the iterator go down into the submenus, where the library entries are.
    // Titles this test did not add are skipped, as the shared library may hold others.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (files.count (it.getItem().text) > 0)
            idOf[it.getItem().text] = it.getItem().itemID;
    // Every title must have been found. The lookup by idOf[name] below would otherwise insert a
    // missing name with id 0, which is the dismissed menu.
    ASSERT_EQ (idOf.size(), files.size());
    for (const auto* name : { "crateTrack000", "crateTrack216", "crateTrack218", "crateTrack219", "crateTrack229", "menuSample1" })
    {
        SCOPED_TRACE (name);
        rig.player.handleLoadMenuResult (idOf[name]);
        EXPECT_TRUE (rig.waitForClip (files[name]));
        // An entry mistaken for "Browse Online" would open a Screen, so there must be none on the
        // desktop.
        EXPECT_TRUE (ql::test::onDesktop<Screen>().empty());
    }
}

TEST (SamplePlayerLoadMenu, LoadFileBuildsTheAudioChooserAndBrowseOnlineOpensThePresetBrowser)
{
    LoadRig rig;
    juce::String title, pattern;
    int flags = 0;
    // This hook takes the place of the native chooser. It is a static member and the lambda refers
    // to locals of this test, so it is set back to null right after use and never called once they
    // are gone.
    SamplePlayer::launchChooserForTesting = [&] (const juce::String& t, const juce::String& p, int f)
    {
        title = t;
        pattern = p;
        flags = f;
    };
    rig.player.handleLoadMenuResult (SamplePlayer::loadFileMenuId);
    SamplePlayer::launchChooserForTesting = nullptr;
    EXPECT_EQ (title, "Load Audio");
    EXPECT_EQ (pattern, "*.wav;*.aif;*.aiff;*.mp3");
    // Folders can be picked as well as files. The check is for the exact set of flags, so an extra
    // one would fail it.
    EXPECT_EQ (flags, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                          | juce::FileBrowserComponent::canSelectDirectories);

    rig.player.handleLoadMenuResult (SamplePlayer::browseOnlineMenuId);
    const auto screens = onDesktop<Screen>();
    ASSERT_EQ (screens.size(), 1u);
    auto* window = dynamic_cast<SettingsWindow*> (screens[0]->getContent());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getTitle(), "Sample Player Presets");
    // The window scale multiplies the desktop's global one: at a global factor of 1 it is 1.25, at
    // 2 it is 2.5.
    EXPECT_FLOAT_EQ (window->getScale(), 1.25f * juce::Desktop::getInstance().getGlobalScaleFactor());
    EXPECT_NE (dynamic_cast<PresetBrowserLayout*> (window->getContent()), nullptr);
    // The test deletes the screen itself. Left on the desktop it would be found by other tests
    // that look for a Screen, such as the one above.
    delete screens[0];
}

TEST (SamplePlayerLoadMenu, LibraryItemsLoadTheirFileOrTheirDownloadedLink)
{
    StandInService service;
    ASSERT_GT (service.getPort(), 0);
    const ServiceBase base (service.getBaseUrl());
    const ql::test::ServedClip served (service, "snare.wav", 12000);

    {
        LoadRig rig;
        const auto file = rig.writeWav ("local.wav");
        juce::ValueTree record ("sample");
        record.setProperty ("audioFile", file.getFullPathName(), nullptr);
        rig.player.loadLibraryItem (record);
        EXPECT_TRUE (rig.waitForClip (file));
    }
    {
        LoadRig rig;
        // A copy left by an earlier run is removed first, so the clip has to come from the
        // service.
        userDownloadsFolder().getChildFile ("Drum_Kit/snare.wav").deleteFile();
        juce::ValueTree record ("sample");
        record.setProperty ("download_link", service.getBaseUrl() + "API/Media/12/Drum_Kit/snare.wav", nullptr);
        rig.player.loadLibraryItem (record);
        ASSERT_TRUE (pumpUntil ([&] { return rig.player.isReady(); }, 30000));
        const juce::File loaded (rig.player.getClipPath());
        EXPECT_TRUE (loaded.isAChildOf (userDownloadsFolder()));
        EXPECT_EQ (loaded.getFileName(), "snare.wav");
        EXPECT_EQ (rig.player.getClipLength(), 12000);
    }
    {
        LoadRig rig;
        // The service lives through all three cases and has already answered the download above,
        // so the count is compared with this value and not with zero.
        const auto before = service.requestsTo ("API/Media/").size();
        juce::ValueTree record ("sample");
        // Decoded, each %2e%2e is "..", so the link's folders lead upwards out of the downloads
        // folder. Such a record must be dropped before any request is sent: no clip, no new
        // request and no file beside the downloads folder.
        record.setProperty ("download_link", service.getBaseUrl() + "API/Media/12/%2e%2e/%2e%2e/escaped.wav", nullptr);
        rig.player.loadLibraryItem (record);
        ql::test::pump (300);
        EXPECT_FALSE (rig.player.isReady());
        EXPECT_EQ (service.requestsTo ("API/Media/").size(), before);
        EXPECT_FALSE (userDownloadsFolder().getParentDirectory().getChildFile ("escaped.wav").exists());
    }
}

TEST (SamplePlayerUploads, AClipWithoutAnAssetGoesUpOncePerFileOnlyWhileSignedInWithoutWaiting)
{
    StandInService service;
    ASSERT_GT (service.getPort(), 0);
    const ServiceBase base (service.getBaseUrl());
    auto shared = MySharedData::getInstance();
    // A record without an id stands for being signed out. The user data is set in the shared data
    // and in the adaptor's static member, because the two are held separately.
    const auto signIn = [&] (bool in)
    {
        juce::ValueTree record ("response");
        if (in)
        {
            record.setProperty ("id", 42, nullptr);
            record.setProperty ("email", "u@x.org", nullptr);
        }
        shared->setUserData (record);
        API_Adaptor::userData = shared->getUserData();
    };

    // The store does not know the file: the clip gets no asset id.
    service.setFault (StandInService::Fault::httpError, -1, 0, 404, "clip/get_audio_info/");
    // Made after the service and the fault are in place, so the lookup for the loaded clip already
    // meets the 404.
    LoadRig rig;
    const auto file = rig.writeWav ("upload_me.wav");
    rig.player.loadAudioFile (file.getFullPathName());
    ASSERT_TRUE (rig.waitForClip (file));
    const auto uploads = [&] { return service.requestsTo ("clip/upload_audio/").size(); };
    // The uploads are judged by their growth over this count, first while signed out and then
    // after signing in.
    const auto before = uploads();

    signIn (false);
    juce::ValueTree state ("state");
    rig.player.saveStateExtras (state);
    ql::test::pump (300);
    EXPECT_EQ (uploads(), before);

    signIn (true);
    // The service holds its reply back: a save does not wait for it.
    service.clearFaults();
    service.setFault (StandInService::Fault::delayHeaders, 1, 2000, 0, "clip/upload_audio/");
    const auto started = juce::Time::getMillisecondCounter();
    rig.player.saveStateExtras (state);
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1000u);
    // A second save of the same file straight after the first, with the first reply still held
    // back. It must not start another upload.
    rig.player.saveStateExtras (state);
    EXPECT_TRUE (pumpUntil ([&] { return uploads() == before + 1; }, 10000));
    // The wait above ends as soon as one upload arrives. Pumping on gives a late second one time
    // to show up before the count is checked again.
    ql::test::pump (2500);
    EXPECT_EQ (uploads(), before + 1);
    // The user data belongs to the whole process, so the test signs out again for those that
    // follow.
    signIn (false);
}
