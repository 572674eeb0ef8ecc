#include "LibraryTestSupport.h"

#include "library/PackDownloader.h"

#include <thread>

using namespace ql::test;

namespace
{
// Puts the preset names into a "presets" child as properties keyed by position: { "A", "B" }
// becomes 0 = "A" and 1 = "B". An empty list still adds the child, which lets some tests fill it
// in afterwards.
juce::ValueTree packInfo (int id, const juce::String& name, std::initializer_list<const char*> presets)
{
    juce::ValueTree info ("response");
    info.setProperty ("id", id, nullptr);
    info.setProperty ("name", name, nullptr);
    juce::ValueTree names ("presets");
    int i = 0;
    for (auto* preset : presets)
        names.setProperty (juce::String (i++), preset, nullptr);
    info.appendChild (names, nullptr);
    return info;
}

// Counts delivered change messages. A ChangeBroadcaster merges messages that are sent before the
// next delivery, so the count is of deliveries and not of sends. The counters live on the stack
// and must be removed from the library before they go out of scope.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    std::atomic<int> count{ 0 };
};

// Builds a zip of (stored path, content) entries.
void writeZip (const juce::File& file, const std::vector<std::pair<juce::String, juce::String>>& entries)
{
    // The builder owns the streams handed to it and reads them only in writeToStream. Each stream
    // keeps its own copy of the text, so it does not depend on the string staying alive.
    juce::ZipFile::Builder builder;
    for (const auto& [path, content] : entries)
        builder.addEntry (new juce::MemoryInputStream (content.toRawUTF8(), content.getNumBytesAsUTF8(), true), 9, path,
                          juce::Time::getCurrentTime());
    // A FileOutputStream on an existing file writes after its present content, so an old archive
    // has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // A failed assertion here leaves only this helper. The calling test is marked as failed but
    // carries on.
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (builder.writeToStream (out, nullptr));
}

// Looks for the path in the reply's body, which is where the tests put it when they store a reply
// for a downloaded file.
bool hasReplyFor (API_Adaptor& api, const juce::File& file)
{
    for (const auto& reply : api.getResponses())
        if (reply.body == file.getFullPathName())
            return true;
    return false;
}
} // namespace

class LibraryPacks : public LibraryTest
{
};

TEST_F (LibraryPacks, LookUpsBeforeLoadingAskTheStoreWithoutAttaching)
{
    // Holds back the reading of the index until release is signalled, so the look-ups below meet a
    // library that is not loaded. The hook has to be set before the library is constructed, and
    // the event is declared first so that it outlives the library.
    juce::WaitableEvent release;
    LibraryManager::beforeReading = [&] { release.wait (-1); };
    LibraryManager library;

    const auto pack = library.getPack ("Quillon", "deep_house");
    // The returned pack carries the display form of the name, while the request checked below
    // sends "deep_house" just as it was given.
    EXPECT_EQ (pack["name"].toString(), "Deep House");
    // Without a loaded index the pack has no place in the tree yet, so it comes back without a
    // parent.
    EXPECT_FALSE (pack.getParent().isValid());
    ASSERT_TRUE (pumpUntil ([&] { return requestsTo ("presets/get_pack/").size() == 1; }));
    const auto sent = requestsTo ("presets/get_pack/")[0];
    EXPECT_EQ (sent.field ("product_name"), "Quillon");
    EXPECT_EQ (sent.field ("pack_name"), "deep_house");

    // The "Sample Player" look-up goes to the clip endpoint instead, and its name travels in the
    // field "name" rather than "pack_name".
    library.getPack ("Sample Player", "Kit");
    ASSERT_TRUE (pumpUntil ([&] { return requestsTo ("clip/get_pack_info/").size() == 1; }));
    EXPECT_EQ (requestsTo ("clip/get_pack_info/")[0].field ("name"), "Kit");

    // An id of -1 yields an invalid tree and queues no request.
    EXPECT_FALSE (library.getPackById ("Quillon", -1).isValid());
    EXPECT_EQ (library.api.getNumQueuedRequests(), 0);
    release.signal();
    ASSERT_TRUE (pumpUntil ([&] { return library.isLoaded(); }));

    // Loaded: a new pack is attached and a second look-up asks nothing more.
    auto attached = library.getPack ("Quillon", "Fresh");
    EXPECT_TRUE (attached.getParent().isValid());
    // Comparing two ValueTrees with == asks whether they refer to the same node, so this proves
    // that the second look-up found the attached pack and did not build an equal one.
    EXPECT_EQ (library.getPack ("Quillon", "Fresh"), attached);
    // An audio pack asked for by an id the library does not hold is created and attached too,
    // directly below "AudioPacks".
    EXPECT_EQ (library.getAudioPackById (44).getParent(), category (library, "AudioPacks"));
}

TEST_F (LibraryPacks, MergesAddPresetsOnceAndReplaceSameNamedPacks)
{
    auto library = makeLoadedLibrary();
    // Two replies for the same id are joined: { A, B } followed by { B, C } gives A, B, C, with
    // the repeated B added once and the order of arrival kept.
    library->updatePresetPack ("Quillon", packInfo (7, "Beats", { "A", "B" }));
    library->updatePresetPack ("Quillon", packInfo (7, "Beats", { "B", "C" }));
    library->updatePresetPack ("Quillon", packInfo (8, "Other", {}));

    auto packs = category (*library, "Packs").getChildWithName ("Quillon");
    auto beats = packs.getChildWithProperty ("id", 7);
    juce::StringArray names;
    for (const auto& preset : beats.getChildWithName ("presets"))
        names.add (preset["name"].toString());
    EXPECT_EQ (names, juce::StringArray ({ "A", "B", "C" }));

    // The same name under a new id replaces the older pack instead of standing beside it. The
    // packs go from 7, 8 to 8, 9: the count stays at two, and the newcomer takes the last place.
    library->updatePresetPack ("Quillon", packInfo (9, "Beats", { "Z" }));
    EXPECT_EQ (packs.getNumChildren(), 2);
    EXPECT_FALSE (packs.getChildWithProperty ("id", 7).isValid());
    EXPECT_EQ ((int) packs.getChild (1)["id"], 9);
    EXPECT_EQ ((int) packs.getChild (0)["id"], 8);

    // Incomplete information, and a processor name that is not one plain name, change nothing.
    juce::ValueTree noName ("response");
    noName.setProperty ("id", 10, nullptr);
    library->updatePresetPack ("Quillon", noName);
    library->updatePresetPack ("../Escape", packInfo (11, "Evil", {}));
    library->updatePresetPack ("", packInfo (12, "Empty", {}));
    EXPECT_EQ (packs.getNumChildren(), 2);
    // Still one processor node, "Quillon": neither the path-like name nor the empty one has made a
    // node of its own.
    EXPECT_EQ (category (*library, "Packs").getNumChildren(), 1);

    // "Sample Player" means the audio packs.
    library->updatePresetPack ("Sample Player", packInfo (30, "Drum Kit", { "kick" }));
    EXPECT_TRUE (category (*library, "AudioPacks").getChildWithProperty ("id", 30).isValid());
}

TEST_F (LibraryPacks, ReplyHandlerActsOnStoredReplies)
{
    auto library = makeLoadedLibrary();
    ChangeCounter changes;
    library->addChangeListener (&changes);
    const auto base = API_Adaptor::getServiceBase();

    juce::ValueTree owned ("response");
    owned.setProperty ("id", 17, nullptr);
    // The clip has to be known first, because the purchase reply carries just its id; the handler
    // then sets "owned" on the existing record.
    library->addClipInfo (owned);
    library->api.storeResponse (API_Adaptor::endpoint ("clip/purchase/").withParameter ("clip_id", "17"), "{\"clip_id\":17}");
    // Calling the callback directly handles the stored replies at once, without waiting for the
    // client's own change message.
    library->changeListenerCallback (&library->api);
    EXPECT_EQ ((int) library->getClipInfo (17)["owned"], 1);

    // An older clip reply, then a pack list whose request named no product: the clip still arrives.
    library->api.storeResponse (API_Adaptor::endpoint ("clip/get_audio_info/").withParameter ("id", "31"),
                                "{\"id\":31,\"title\":\"Scratch\"}");
    library->api.storeResponse (API_Adaptor::endpoint ("presets/list_packs/"), "{\"packs\":[{\"id\":1,\"name\":\"P\"}]}");
    // A condition that never holds turns pumpUntil into a plain run of the message loop for 50 ms,
    // so that earlier messages are delivered before the state is recorded and the counter is
    // reset.
    pumpUntil ([] { return false; }, 50);
    // A ValueTree is a reference to shared data. Without createCopy the later comparison would set
    // the tree against itself and could not fail.
    const auto packsBefore = category (*library, "Packs").createCopy();
    const auto audioPacksBefore = category (*library, "AudioPacks").createCopy();
    changes.count = 0;
    library->changeListenerCallback (&library->api);
    EXPECT_EQ (library->getClipInfo (31)["title"].toString(), "Scratch");
    // The list without a product lands nowhere: under no processor and not among the audio packs.
    EXPECT_TRUE (category (*library, "Packs").isEquivalentTo (packsBefore));
    EXPECT_TRUE (category (*library, "AudioPacks").isEquivalentTo (audioPacksBefore));
    // The library's announcement is posted rather than sent directly, so the loop has to run
    // before the counter can move.
    ASSERT_TRUE (pumpUntil ([&] { return changes.count > 0; }));

    // A list that names its product is merged under it; a pack reply is merged under its "plugin" when that
    // is one plain name.
    library->api.storeResponse (API_Adaptor::endpoint ("presets/list_packs/").withParameter ("product", "Quillon"),
                                "{\"packs\":[{\"id\":1,\"name\":\"P\"},{\"id\":2,\"name\":\"Q\"}]}");
    library->api.storeResponse (API_Adaptor::endpoint ("presets/get_pack/").withParameter ("id", "5"),
                                "{\"id\":5,\"name\":\"Bad\",\"plugin\":\"../up\"}");
    // One call works through both stored replies. The list adds P and Q under "Quillon", and the
    // pack whose plugin is "../up" gets no node by that name.
    library->changeListenerCallback (&library->api);
    EXPECT_EQ (category (*library, "Packs").getChildWithName ("Quillon").getNumChildren(), 2);
    EXPECT_FALSE (category (*library, "Packs").getChildWithName ("../up").isValid());
    // The counter is declared after the library and so is destroyed before it; left registered, it
    // would be a dangling listener.
    library->removeChangeListener (&changes);
    juce::ignoreUnused (base);
}

TEST_F (LibraryPacks, OnlyRepliesThatChangeTheLibraryAreAnnounced)
{
    auto library = makeLoadedLibrary();
    ChangeCounter changes;
    library->addChangeListener (&changes);
    // Handles the stored replies once and returns how many announcements that caused. The first
    // delivery gets rid of messages from earlier steps, which would otherwise be counted here; the
    // second brings in those of this call.
    const auto handle = [&]
    {
        deliverPostedMessages();
        changes.count = 0;
        library->changeListenerCallback (&library->api);
        deliverPostedMessages();
        return changes.count.load();
    };

    // Each reply that changes the library is announced once; stored replies handled again change nothing.
    library->api.storeResponse (API_Adaptor::endpoint ("clip/get_audio_info/").withParameter ("id", "31"),
                                "{\"id\":31,\"title\":\"Scratch\",\"tags\":[\"a\",\"b\"]}");
    EXPECT_EQ (handle(), 1);
    // Handling the same reply again finds the record already equal, the tags array included, so
    // nothing is announced.
    EXPECT_EQ (handle(), 0);

    library->api.storeResponse (API_Adaptor::endpoint ("presets/list_packs/").withParameter ("product", "Quillon"),
                                "{\"packs\":[{\"id\":1,\"name\":\"P\"},{\"id\":2,\"name\":\"Q\"}]}");
    EXPECT_EQ (handle(), 1);
    EXPECT_EQ (handle(), 0);
    // A pack the browser has asked the store about is marked so; the stored list does not undo that.
    {
        // The tree is changed under the library's lock. The helper category takes the same lock
        // again inside, which works because a CriticalSection may be entered repeatedly by one
        // thread.
        const juce::ScopedLock lock (library->libraryLock);
        category (*library, "Packs").getChildWithName ("Quillon").getChildWithProperty ("id", 1).setProperty ("checkedServer", true, nullptr);
    }
    EXPECT_EQ (handle(), 0);
    EXPECT_TRUE (category (*library, "Packs").getChildWithName ("Quillon").getChildWithProperty ("id", 1).hasProperty ("checkedServer"));

    library->api.storeResponse (API_Adaptor::endpoint ("clip/get_pack_info/").withParameter ("id", "30"),
                                "{\"id\":30,\"name\":\"Drum Kit\"}");
    EXPECT_EQ (handle(), 1);
    EXPECT_EQ (handle(), 0);

    // Clip 31 is in the library since the first reply of this test, so the purchase changes its
    // record and is announced.
    library->api.storeResponse (API_Adaptor::endpoint ("clip/purchase/").withParameter ("clip_id", "31"), "{\"clip_id\":31}");
    EXPECT_EQ (handle(), 1);
    EXPECT_EQ ((int) library->getClipInfo (31)["owned"], 1);

    // A newer record of a clip changes it again; replies that are none of the library's say nothing.
    library->api.storeResponse (API_Adaptor::endpoint ("clip/get_audio_info/").withParameter ("id", "31"),
                                "{\"id\":31,\"title\":\"Scratch 2\",\"owned\":1}");
    EXPECT_EQ (handle(), 1);
    EXPECT_EQ (library->getClipInfo (31)["title"].toString(), "Scratch 2");
    // Two replies the library has no use for: a picture file that was fetched, whose body is its
    // path, and a preset listing. Handling both must stay silent.
    const auto picture = userDataFolder().getChildFile ("Downloads/API/Media/12/Packs/Beats/artwork.png");
    picture.getParentDirectory().createDirectory();
    picture.replaceWithText ("png");
    library->api.storeResponse (juce::URL (picture), picture.getFullPathName());
    library->api.storeResponse (API_Adaptor::endpoint ("presets/get_presets/"), "{\"presets\":[]}");
    EXPECT_EQ (handle(), 0);

    // A finished pack archive is installed and announced.
    const auto kit = userDataFolder().getChildFile ("Downloads/packs/Kit.zip");
    kit.getParentDirectory().createDirectory();
    writeZip (kit, { { "Presets/Quillon/Kit/A.fx", "<Preset/>" } });
    library->api.storeResponse (juce::URL (kit), kit.getFullPathName());
    EXPECT_EQ (handle(), 1);
    EXPECT_TRUE (userDataFolder().getChildFile ("Presets/Quillon/Kit/A.fx").existsAsFile());
    library->removeChangeListener (&changes);
}

TEST_F (LibraryPacks, InstallingAPackUnpacksOnlyPresetsAndMedia)
{
    auto library = makeLoadedLibrary();
    const auto root = userDataFolder();
    const auto downloads = root.getChildFile ("Downloads/packs");
    downloads.createDirectory();

    // Files an archive must never touch.
    const std::vector<juce::String> guarded{ "user", "plugins.xml", "Settings/Quillon.settings", "Library/Samples" };
    for (const auto& path : guarded)
    {
        root.getChildFile (path).getParentDirectory().createDirectory();
        root.getChildFile (path).replaceWithText ("original " + path);
    }

    // Stores the reply for a finished download and lets the library act on it. The shown messages
    // are cleared in between, so what is read afterwards belongs to this archive alone.
    const auto deliver = [&] (const juce::File& file) {
        library->api.storeResponse (juce::URL (file), file.getFullPathName());
        clearShownDisplayMessages();
        library->changeListenerCallback (&library->api);
    };

    const auto kit = downloads.getChildFile ("Kit.zip");
    // Two entries that may be installed are mixed with six that may not: four name files outside
    // the preset and media folders, one climbs out with "..", and one is an absolute path.
    writeZip (kit, { { "Presets/Quillon/Kit/A.fx", "<Preset/>" }, { "Presets/Quillon/Kit/cover.png", "png" },
                     { "user", "evil" }, { "plugins.xml", "evil" }, { "Settings/Quillon.settings", "evil" },
                     { "Library/Samples", "evil" }, { "../escape.fx", "evil" }, { "/abs.fx", "evil" } });
    deliver (kit);
    EXPECT_EQ (root.getChildFile ("Presets/Quillon/Kit/A.fx").loadFileAsString(), "<Preset/>");
    EXPECT_EQ (root.getChildFile ("Presets/Quillon/Kit/cover.png").loadFileAsString(), "png");
    for (const auto& path : guarded)
        EXPECT_EQ (root.getChildFile (path).loadFileAsString(), "original " + path) << path;
    EXPECT_FALSE (root.getParentDirectory().getChildFile ("escape.fx").exists());
    EXPECT_FALSE (juce::File ("/abs.fx").exists());
    // Entries that are passed over do not make the install fail; it counts as a success because
    // A.fx and cover.png were written.
    EXPECT_EQ (getShownDisplayMessages(), juce::StringArray ("New Presets Installed"));
    // After an install both the archive and its stored reply are gone, so the next callback does
    // not install it a second time.
    EXPECT_FALSE (kit.exists());
    EXPECT_FALSE (hasReplyFor (library->api, kit));

    // The extension is matched with its case. "Kit.ZIP" is not taken for a pack: nothing is
    // unpacked or shown, and both the file and its reply stay.
    const auto upper = downloads.getChildFile ("Kit.ZIP");
    writeZip (upper, { { "Presets/Quillon/Up/B.fx", "<Preset/>" } });
    deliver (upper);
    EXPECT_FALSE (root.getChildFile ("Presets/Quillon/Up").exists());
    EXPECT_TRUE (upper.existsAsFile());
    EXPECT_TRUE (hasReplyFor (library->api, upper));
    EXPECT_TRUE (getShownDisplayMessages().isEmpty());

    // An archive that cannot be read is reported as failed, yet it is removed along with its reply
    // just like an installed one, so it is not tried again at each callback.
    const auto bad = downloads.getChildFile ("Bad.zip");
    bad.replaceWithText ("this is not a zip archive");
    deliver (bad);
    EXPECT_EQ (getShownDisplayMessages(), juce::StringArray ("Install Failed"));
    EXPECT_FALSE (bad.exists());
    EXPECT_FALSE (hasReplyFor (library->api, bad));

    // None of these entries may be installed: "user" lies outside the allowed folders, "run.sh"
    // has the wrong type though its folder is right, and "Samples/../../x.wav" resolves to the
    // folder above the root. An archive that yields no file counts as a failed install.
    const auto only = downloads.getChildFile ("Only.zip");
    writeZip (only, { { "user", "evil" }, { "Presets/Quillon/run.sh", "evil" }, { "Samples/../../x.wav", "evil" } });
    deliver (only);
    EXPECT_EQ (getShownDisplayMessages(), juce::StringArray ("Install Failed"));
    EXPECT_FALSE (root.getChildFile ("Presets/Quillon/run.sh").exists());
    EXPECT_FALSE (root.getParentDirectory().getChildFile ("x.wav").exists());
    EXPECT_EQ (root.getChildFile ("user").loadFileAsString(), "original user");
}

TEST_F (LibraryPacks, InstallRefusesArchivesOverTheEntryCap)
{
    const auto archive = juce::File::createTempFile (".zip");
    std::vector<std::pair<juce::String, juce::String>> entries;
    // These 10001 entries have ordinary preset paths, so it is their number that gets the archive
    // refused. The refusal covers the whole archive: not even the first entries are left on disk.
    for (int i = 0; i < 10001; ++i)
        entries.push_back ({ "Presets/Quillon/Many/" + juce::String (i) + ".fx", "x" });
    writeZip (archive, entries);
    EXPECT_FALSE (LibraryManager::installPack (archive));
    EXPECT_FALSE (userDataFolder().getChildFile ("Presets/Quillon/Many").exists());
    archive.deleteFile();
}

TEST_F (LibraryPacks, InstallEdgesOfNameLengthLeaveNothingBehind)
{
    const auto root = userDataFolder();
    const auto longName = juce::String::repeatedString ("n", 249) + ".fx"; // 252 characters, a legal name
    juce::String deepPath = "Presets/Quillon/Deep";
    // Builds a path whose parts are each legal but whose whole is too long. It starts at 20
    // characters and grows by 201 a round, so it stops after 30 rounds at 6050; "/A.fx" makes it
    // 6055.
    while (deepPath.length() < 6000)
        deepPath << "/" << juce::String::repeatedString ("d", 200);
    deepPath << "/A.fx";
    // This folder exists before the first case, so the listing of what was added holds just the
    // new pack folder and its file. "Samples/Fresh" is not made here, so a folder left behind by
    // the failing case would show.
    ASSERT_TRUE (root.getChildFile ("Presets/Quillon").createDirectory());

    const struct
    {
        const char* name;
        juce::String entry;
        bool installs;
    } cases[] = {
        { "a name at the length limit", "Presets/Quillon/Long/" + longName, true },
        { "a path past the system's limit", deepPath, false },
        { "a name past the length limit", "Samples/Fresh/" + juce::String::repeatedString ("n", 300) + ".wav", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Taken anew for each case, so files installed by an earlier case are not counted as added
        // by a later one.
        const auto before = root.findChildFiles (juce::File::findFilesAndDirectories, true);
        const auto archive = juce::File::createTempFile (".zip");
        writeZip (archive, { { c.entry, "<Preset/>" } });
        EXPECT_EQ (LibraryManager::installPack (archive), c.installs);
        archive.deleteFile();

        const auto after = root.findChildFiles (juce::File::findFilesAndDirectories, true);
        juce::StringArray added;
        for (const auto& file : after)
            if (! before.contains (file))
                added.add (file.getRelativePathFrom (root));
        // The order of a folder search is not fixed, so the names are sorted before they are
        // compared. The pack folder comes before its file because its path is the beginning of the
        // file's path.
        added.sort (false);
        if (c.installs)
        {
            EXPECT_EQ (root.getChildFile (c.entry).loadFileAsString(), "<Preset/>");
            EXPECT_EQ (added, juce::StringArray ("Presets/Quillon/Long", c.entry));
        }
        else
        {
            // The text is cut because a left-over of the deep path could run to thousands of
            // characters.
            EXPECT_TRUE (added.isEmpty()) << added.joinIntoString (", ").substring (0, 300);
        }
    }
}

TEST_F (LibraryPacks, DownloaderKeepsTenInHandAndSkipsPresetsOfOtherPacks)
{
    const juce::StringArray foreign{ "P3", "P11", "P20" };
    // The store's answer tells which pack a preset belongs to. P3, P11 and P20 come back with pack
    // id 99 and the rest with 12, the id of the pack being downloaded, which leaves 22 of the 25
    // to fetch.
    service.setResponder ("presets/get_preset/", [foreign] (const RecordedRequest& request) {
        const auto name = request.field ("preset_name");
        const int packId = foreign.contains (name) ? 99 : 12;
        return "[{\"id\":1,\"name\":\"" + name + "\",\"pack\":\"Beats\",\"pack_id\":" + juce::String (packId)
               + ",\"asset_id\":17}]";
    });
    // Slowed downloads stay unfinished for a while and overlap, which puts the limit on work in
    // hand to the test.
    service.setFault (StandInService::Fault::delayHeaders, -1, 150, 500, "presets/download_preset/");

    auto library = makeLoadedLibrary();
    juce::StringArray presetNames;
    for (int i = 0; i < 25; ++i)
        presetNames.add ("P" + juce::String (i));
    auto info = packInfo (12, "Beats", {});
    for (int i = 0; i < 25; ++i)
        info.getChildWithName ("presets").setProperty (juce::String (i), presetNames[i], nullptr);
    info.setProperty ("plugin", "Quillon", nullptr);
    library->updatePresetPack ("Quillon", info);
    const auto pack = category (*library, "Packs").getChildWithName ("Quillon").getChildWithProperty ("id", 12);
    // Merging has turned the 25 numbered properties into 25 child nodes, the form in which the
    // pack is handed to the downloader.
    ASSERT_EQ (pack.getChildWithName ("presets").getNumChildren(), 25);

    auto& downloader = library->getPackDownloader();
    std::atomic<int> presetDownloads{ 0 };
    downloader.client.onPresetDownloadRequested = [&] (const juce::String&, const juce::String&, const juce::String&) {
        ++presetDownloads;
    };

    ChangeCounter changes;
    library->addChangeListener (&changes);
    // Delivers the messages caused by the merge first, so the one change expected at the end can
    // come only from the download.
    pumpUntil ([] { return false; }, 50);
    changes.count = 0;
    service.clear();

    std::atomic<bool> watching{ true };
    std::atomic<int> mostInHand{ 0 };
    std::vector<float> progressSeen;
    std::mutex progressMutex;
    // Samples the work in hand and the progress about once a millisecond while the download runs.
    // No other thread writes mostInHand, so loading it, comparing and storing it back loses no
    // update.
    std::thread watcher ([&] {
        while (watching)
        {
            const int inHand = downloader.client.getNumQueuedRequests() + downloader.client.countUnfinishedDownloads();
            mostInHand = std::max (mostInHand.load(), inHand);
            {
                std::lock_guard<std::mutex> lock (progressMutex);
                progressSeen.push_back (library->getPackDownloadProgress());
            }
            juce::Thread::sleep (1);
        }
    });

    downloader.startPack (pack);
    ASSERT_TRUE (pumpUntil ([&] { return ! downloader.isThreadRunning(); }, 120000));
    watching = false;
    // The watcher uses this function's locals by reference, so it has to end before they are
    // checked. After the join, progressSeen can be read without its mutex.
    watcher.join();
    pumpUntil ([] { return false; }, 100);

    EXPECT_LE (mostInHand.load(), PackDownloader::maxInHand);
    // 25 presets less the 3 of another pack. All 25 are still asked about, since only the reply
    // reveals the pack id, and the whole pack is announced once.
    EXPECT_EQ (presetDownloads.load(), 22);
    EXPECT_EQ (requestsTo ("clip/get_audio_info/").size(), 22u);
    EXPECT_EQ (requestsTo ("presets/get_preset/").size(), 25u);
    EXPECT_EQ (changes.count.load(), 1);
    EXPECT_FALSE (library->isDownloadingPack (12));
    for (auto value : progressSeen)
    {
        EXPECT_LT (value, 1.0f);
        // Progress moves in whole steps of 1/25: a value of 0.12 times 25 is 3. The tolerance
        // covers float rounding.
        EXPECT_NEAR (value * 25.0f, std::round (value * 25.0f), 1.0e-4f);
    }
    // Progress stops at 24/25 and stays there after the end; it neither reaches 1 nor falls back
    // to 0. That the pack is finished shows in isDownloadingPack instead.
    EXPECT_NEAR (library->getPackDownloadProgress(), 24.0f / 25.0f, 1.0e-6f);
    library->removeChangeListener (&changes);
}

TEST_F (LibraryPacks, CancellingADownloadClearsTheClientAndSaysNothing)
{
    service.setFault (StandInService::Fault::delayHeaders, -1, 200, 500, "presets/download_preset/");
    auto library = makeLoadedLibrary();
    auto info = packInfo (12, "Beats", {});
    for (int i = 0; i < 25; ++i)
        info.getChildWithName ("presets").setProperty (juce::String (i), "P" + juce::String (i), nullptr);
    info.setProperty ("plugin", "Quillon", nullptr);
    library->updatePresetPack ("Quillon", info);

    ChangeCounter changes;
    library->addChangeListener (&changes);
    pumpUntil ([] { return false; }, 50);
    changes.count = 0;

    library->downloadPack ("Quillon", 12);
    ASSERT_TRUE (library->isDownloadingPack (12) || library->getPackDownloadProgress() > 0.0f);
    // Waits for at least three of the 25 steps, so that the cancel comes in the middle of the work
    // and not before it has begun.
    ASSERT_TRUE (pumpUntil ([&] { return library->getPackDownloadProgress() >= 3.0f / 25.0f; }));
    // The library's own client has answered its pack request before the download is cancelled.
    ASSERT_TRUE (pumpUntil ([&] { return library->api.getNumQueuedRequests() == 0 && ! library->api.isThreadRunning(); }));
    // The client's change message about that reply, and the library's own that it causes, are delivered before
    // counting starts.
    deliverPostedMessages();
    changes.count = 0;
    library->cancelPackDownload();
    auto& client = library->getPackDownloader().client;
    // The thread has ended by the time cancelPackDownload returns, so the client's queue and
    // replies can be checked without waiting.
    EXPECT_FALSE (library->getPackDownloader().isThreadRunning());
    EXPECT_EQ (client.getNumQueuedRequests(), 0);
    EXPECT_EQ (client.getResponses().size(), 0);
    EXPECT_FALSE (library->isDownloadingPack (12));
    // Downloads of the pack that were running when it was cancelled store nothing when they end.
    ASSERT_TRUE (pumpUntil ([&] { return client.countUnfinishedDownloads() == 0; }));
    EXPECT_EQ (client.getResponses().size(), 0);
    deliverPostedMessages();
    EXPECT_EQ (changes.count.load(), 0);
    library->removeChangeListener (&changes);
}

TEST_F (LibraryPacks, CancellingReturnsWhileTheStoreStallsOrTrickles)
{
    // A store that never finishes its reply holds the downloader inside a preset request: the cancel must
    // end that request instead of waiting for the store.
    for (const auto fault : { StandInService::Fault::endlessTrickle, StandInService::Fault::stall })
    {
        SCOPED_TRACE (fault == StandInService::Fault::stall ? "stalled store" : "trickling store");
        // Both rounds share one service, so the fault and the recorded requests of the first must
        // not reach the second.
        service.clearFaults();
        service.clear();
        service.setFault (fault, -1, 3600000, 200, "presets/get_preset/");

        auto library = makeLoadedLibrary();
        auto info = packInfo (12, "Beats", { "P0", "P1", "P2" });
        info.setProperty ("plugin", "Quillon", nullptr);
        library->updatePresetPack ("Quillon", info);

        library->downloadPack ("Quillon", 12);
        // Once the service has recorded the request, the downloader is waiting inside it, which is
        // the state the cancel has to break.
        ASSERT_TRUE (pumpUntil ([&] { return ! requestsTo ("presets/get_preset/").empty(); }));

        // Should the cancel not come back, the service is stopped (which ends the reply) so that the test
        // fails rather than hangs.
        juce::WaitableEvent cancelReturned;
        std::atomic<bool> serviceHadToStop { false };
        std::thread watchdog ([&] {
            if (! cancelReturned.wait (120000))
            {
                serviceHadToStop = true;
                service.stop();
            }
        });
        library->cancelPackDownload();
        cancelReturned.signal();
        // The join comes before the assertion because a failed assertion returns from the test,
        // and destroying a std::thread that is still joinable ends the program.
        watchdog.join();
        ASSERT_FALSE (serviceHadToStop.load());

        auto& downloader = library->getPackDownloader();
        EXPECT_TRUE (pumpUntil ([&] { return ! downloader.isThreadRunning(); }));
        EXPECT_FALSE (library->isDownloadingPack (12));
        EXPECT_EQ (downloader.client.getResponses().size(), 0);
        // The pack has three presets but one request was made: the presets are asked for one after
        // another, and the cancel kept the second from starting.
        EXPECT_EQ (requestsTo ("presets/get_preset/").size(), 1u);
    }
}

TEST_F (LibraryPacks, ADownloadedPackLinkIsInstalledWhenItArrives)
{
    // createTempFile only picks an unused path, so the folder has to be created before the service
    // can serve files from it.
    const auto media = juce::File::createTempFile ("media");
    media.createDirectory();
    writeZip (media.getChildFile ("Kit.zip"), { { "Presets/Quillon/Linked/A.fx", "<Preset/>" } });
    service.setMediaFolder (media);

    auto library = makeLoadedLibrary();
    // Text that is not a web address is dropped without a request being queued.
    library->downloadFromURL (juce::URL ("not a web address"));
    EXPECT_EQ (library->api.getNumQueuedRequests(), 0);

    library->downloadFromURL (juce::URL (service.getBaseUrl() + "Kit.zip"));
    // Nothing is called by hand here: the message loop delivers the client's change message, and
    // the library installs the archive in answer to it.
    ASSERT_TRUE (pumpUntil ([&] { return getShownDisplayMessages().contains ("New Presets Installed"); }));
    EXPECT_EQ (userDataFolder().getChildFile ("Presets/Quillon/Linked/A.fx").loadFileAsString(), "<Preset/>");
    media.deleteRecursively();
}
