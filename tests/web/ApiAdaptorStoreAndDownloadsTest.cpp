// The reply store, the request queue, the local cache paths, downloads and purchases, through the stand-in.
#include "WebTestFixture.h"

#include <atomic>
#include <thread>

using namespace ql::test;

namespace
{
std::atomic<juce::uint32> fakeNow{0};
// The adaptor takes its clock as a function, so the time it returns has to live outside any test
// object.
juce::uint32 fakeClock()
{
    return fakeNow.load();
}

class ApiAdaptorStore : public WebTest
{
protected:
    API_Adaptor adaptor;
};
} // namespace

//==============================================================================
TEST_F (ApiAdaptorStore, CacheFilesFollowTheLinkPath)
{
    const auto d = downloads();
    const auto p = presets();
    const auto b = base();
    const juce::String loopback = "http://127.0.0.1:" + juce::String (service.getPort()) + "/";

    struct Case
    {
        juce::String link;
        juce::File expected;
    };
    // Underscores, plus signs and %20 become blanks in the local path. The folder 5462 turns into
    // 1 in the API/Media link but stays as it is in the two others. A preset link is mapped by its
    // parameters: product Beats and name Kick Drum give Beats/Kick Drum.fx.
    const std::vector<Case> cases{
        {loopback + "API/Media/5462/Drum_Kit/kick.wav", d.getChildFile ("API/Media/1/Drum Kit/kick.wav")},
        {"http://h/5462/a.wav", d.getChildFile ("5462/a.wav")},
        {"http://h/x/5462", d.getChildFile ("x/5462")},
        {"http://h/API/Media/12/Big+Kit/a%20b_c.wav", d.getChildFile ("API/Media/12/Big Kit/a b c.wav")},
        {b + "presets/download_preset/?product_name=Beats&preset_name=Kick%20Drum",
         p.getChildFile ("Beats/Kick Drum.fx")},
        {"http://h/API/Media/12/Kit/loop_p.mp3", d.getChildFile ("API/Media/12/Kit/loop p.mp3")},
    };
    for (const auto& c : cases)
        EXPECT_EQ (adaptor.getLocalFileForURL (juce::URL (c.link), false).getFullPathName(),
                   c.expected.getFullPathName())
            << c.link;

    // a preview link resolves to an existing full-length sibling
    const auto wav = d.getChildFile ("API/Media/12/Kit/loop.wav");
    // Created after the table has been checked, because its last row expects the preview's own
    // name, which holds while no full-length file exists.
    ASSERT_TRUE (wav.create().wasOk());
    EXPECT_EQ (adaptor.getLocalFileForURL (juce::URL ("http://h/API/Media/12/Kit/loop_p.mp3"), false), wav);
}

TEST_F (ApiAdaptorStore, LinksThatLeaveTheCacheAreRefused)
{
    // The ways out of the cache folder tried here are encoded slashes, encoded dots, plain parent
    // steps, an empty path, a parent step inside a parameter and a file address.
    const juce::StringArray links{
        "http://h/a/..%2F..%2Fx.fx",
        "http://h/a/%2e%2e/b.wav",
        "http://h/API/../../x.wav",
        "http://h/",
        base() + "presets/download_preset/?product_name=Beats&preset_name=..%2F..%2Fevil",
        "file:///etc/passwd",
    };
    for (const auto& link : links)
    {
        // An empty File is the sign of a refused link.
        EXPECT_EQ (adaptor.getLocalFileForURL (juce::URL (link), false), juce::File()) << link;
        adaptor.downloadMedia (link);
        // The refusal comes before queueing, so there is no request to cancel later.
        EXPECT_EQ (adaptor.getNumQueuedRequests(), 0) << link;
    }
    pumpFor (300);
    EXPECT_TRUE (service.requests().empty());
    // A refused link must not even create the cache folders.
    EXPECT_FALSE (downloads().exists());
    EXPECT_FALSE (presets().exists());
    EXPECT_EQ (adaptor.getResponses().size(), 0);
}

TEST_F (ApiAdaptorStore, DownloadPresetAsksForTheCleanNameAndLandsInItsPack)
{
    adaptor.downloadPreset ("kick_drum", "QL Beats", "Core");
    settle (adaptor, 1);
    const auto requests = service.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].path, "presets/download_preset/");
    // kick_drum is sent as Kick Drum and QL Beats as Beats. The pack Core is not sent; it just
    // picks the folder in which the file lands.
    EXPECT_EQ (requests[0].query, "preset_name=Kick%20Drum&product_name=Beats");
    EXPECT_TRUE (pumpUntil ([] { return presetsFolder().getChildFile ("Beats/Core/Kick Drum.fx").existsAsFile(); }));
}

//==============================================================================
TEST_F (ApiAdaptorStore, PresetDownloadReplacesTheFileOnlyWithValidXml)
{
    const auto media = juce::File::createTempFile ("media");
    // createTempFile picks an unused name without creating anything, so the folder is made here.
    ASSERT_TRUE (media.createDirectory().wasOk());
    service.setMediaFolder (media);
    ASSERT_TRUE (media.getChildFile ("API/Media/12/Kit/a.fx").create().wasOk());
    ASSERT_TRUE (media.getChildFile ("API/Media/12/Kit/a.fx").replaceWithText ("<Preset pack=\"Kit\"/>"));

    const auto link = base() + "API/Media/12/Kit/a.fx";
    const auto target = adaptor.getLocalFileForURL (juce::URL (link), false);
    ASSERT_TRUE (target.create().wasOk());
    // A preset that already exists is fetched again, and the old text shows whether it was
    // replaced.
    ASSERT_TRUE (target.replaceWithText ("old"));

    // a 404 page and a body that is not XML leave the file alone and store nothing
    struct Bad
    {
        int status;
        const char* body;
    };
    // The first body would parse as XML, so the status has to reject it; the second has a good
    // status, so its content has to.
    for (const auto& bad : {Bad{404, "<html><body>Not Found</body></html>"}, Bad{200, "not xml at all"}})
    {
        service.clear();
        service.setReply ("API/Media/12/Kit/a.fx", bad.status, bad.body);
        adaptor.downloadMedia (link);
        settle (adaptor, 1);
        EXPECT_EQ (target.loadFileAsString(), "old") << bad.body;
        // The temporary file beside the target must be gone after a failure too.
        EXPECT_FALSE (target.withFileExtension (".fx.tmp").exists());
        EXPECT_EQ (adaptor.getResponses().size(), 0);
        // Without the canned reply, the next download gets the real file from the media folder.
        service.clearReplies();
    }

    service.clear();
    adaptor.downloadMedia (link);
    settle (adaptor, 1);
    EXPECT_EQ (target.loadFileAsString(), "<Preset pack=\"Kit\"/>");
    EXPECT_FALSE (target.withFileExtension (".fx.tmp").exists());
    // The reply is stored under the local file's address, not the link, and its body is the file's
    // path.
    const auto stored = adaptor.getResponseForURL (juce::URL (target));
    EXPECT_EQ (stored.body, target.getFullPathName());
    EXPECT_EQ (stored.url.toString (false), juce::URL (target).toString (false));
    media.deleteRecursively();
}

TEST_F (ApiAdaptorStore, MediaDownloadsSkipExistingFilesAndNameNewOnesWithBlanks)
{
    const auto media = juce::File::createTempFile ("media");
    ASSERT_TRUE (media.getChildFile ("img/c_d.png").create().wasOk());
    ASSERT_TRUE (media.getChildFile ("img/c_d.png").replaceWithText ("png bytes"));
    service.setMediaFolder (media);

    const auto existing = downloads().getChildFile ("img/b.wav");
    // The service has no such file, but that does not matter: a media file already in the cache
    // must not be requested.
    ASSERT_TRUE (existing.create().wasOk());
    adaptor.downloadMedia (base() + "img/b.wav");
    // Nothing is expected to arrive, so the test gives a stray request time to do so.
    pumpFor (400);
    EXPECT_TRUE (service.requests().empty());
    EXPECT_EQ (adaptor.getResponses().size(), 0);

    adaptor.downloadMedia (base() + "img/c_d.png");
    settle (adaptor, 1);
    // The service is asked for c_d.png, while the local copy gets a blank in place of the
    // underscore.
    const auto fresh = downloads().getChildFile ("img/c d.png");
    EXPECT_TRUE (fresh.existsAsFile());
    EXPECT_TRUE (adaptor.getResponseForURL (juce::URL (fresh)).body.endsWith ("c d.png"));
    media.deleteRecursively();
}

TEST_F (ApiAdaptorStore, TruncatedDownloadLeavesNothingBehind)
{
    service.setFault (StandInService::Fault::truncatedBody);
    adaptor.downloadMedia (base() + "img/t.wav");
    // A failed download settles like a finished one; the checks below tell them apart by the
    // missing file and reply.
    settle (adaptor, 1);
    EXPECT_FALSE (downloads().getChildFile ("img/t.wav").exists());
    EXPECT_EQ (adaptor.getResponses().size(), 0);
    EXPECT_EQ (adaptor.downloadProgress.load(), 0);
}

TEST_F (ApiAdaptorStore, ProgressIsAPercentageAndZeroWithoutALength)
{
    // A total of 0 gives 100, so it must be handled before dividing.
    adaptor.progress (nullptr, 50, 0);
    EXPECT_EQ (adaptor.downloadProgress.load(), 100);
    adaptor.progress (nullptr, 1, 3);
    // 1 of 3 is 33.3 percent, cut to 33.
    EXPECT_EQ (adaptor.downloadProgress.load(), 33);
    // JUCE reports an unknown length as -1, which must not become a negative percentage.
    adaptor.progress (nullptr, 5, -1);
    EXPECT_EQ (adaptor.downloadProgress.load(), 0);
}

//==============================================================================
TEST_F (ApiAdaptorStore, TheSameQueuedRequestIsSentOnceAndOneReplyIsKeptPerAddress)
{
    const auto same = API_Adaptor::endpoint ("clip/get_audio_info/").withParameter ("id", "1");
    {
        // Keep the connection thread from taking the first one before the second arrives.
        const juce::ScopedLock holdQueue (adaptor.getQueueLock());
        adaptor.addRequest (same, API_Adaptor::postForm, {});
        adaptor.addRequest (same, API_Adaptor::postForm, {});
    }
    settle (adaptor, 1);
    EXPECT_EQ (service.requests().size(), 1u);

    service.clear();
    // These differ in their id, so neither counts as a repeat and both are sent.
    adaptor.addRequest (API_Adaptor::endpoint ("clip/get_audio_info/").withParameter ("id", "2"), API_Adaptor::postForm,
                        {});
    adaptor.addRequest (API_Adaptor::endpoint ("clip/get_audio_info/").withParameter ("id", "3"), API_Adaptor::postForm,
                        {});
    settle (adaptor, 2);
    EXPECT_EQ (service.requests().size(), 2u);
    const auto stored = adaptor.getResponses();
    ASSERT_EQ (stored.size(), 1);
    // The store ignores parameters when it compares addresses, so the reply for id 3 replaces the
    // one for id 2.
    EXPECT_EQ (stored[0].url.getParameterValues()[0], "3");
}

TEST_F (ApiAdaptorStore, FileNotFoundIsNeitherStoredNorReported)
{
    std::atomic<int> calls{0};
    adaptor.setOnResponse ([&] { ++calls; });
    // This text as the whole body marks a missing file; the second call shows that an ordinary
    // body is stored and runs the callback at once.
    adaptor.storeResponse (API_Adaptor::endpoint ("clip/get_audio_info/"), "file not found");
    EXPECT_EQ (adaptor.getResponses().size(), 0);
    EXPECT_EQ (calls.load(), 0);
    adaptor.storeResponse (API_Adaptor::endpoint ("clip/get_audio_info/"), "{\"id\":1}");
    EXPECT_EQ (adaptor.getResponses().size(), 1);
    EXPECT_EQ (calls.load(), 1);
    adaptor.clearOnResponse();
}

TEST_F (ApiAdaptorStore, PurgeUsesTheWrappingMillisecondDifference)
{
    API_Adaptor::setClockForTesting (fakeClock);
    const auto url = API_Adaptor::endpoint ("a/");

    // This is 4096 below 2^32. Up to 2048 after the wrap, the unsigned difference is 4096 + 2048 =
    // 6144 ms, and the reply is old enough to go. Comparing the raw times would make it look newer
    // than now.
    fakeNow = 4294963200u;
    adaptor.storeResponse (url, "{}");
    fakeNow = 2048u; // 6144 ms later
    adaptor.purgeOldResponses();
    EXPECT_EQ (adaptor.getResponses().size(), 0);

    // 1000 below 2^32, so at 3000 the age is 4000 ms, and the reply is still young enough to stay.
    fakeNow = 4294966296u;
    adaptor.storeResponse (url, "{}");
    fakeNow = 3000u; // 4000 ms later
    adaptor.purgeOldResponses();
    EXPECT_EQ (adaptor.getResponses().size(), 1);
}

TEST_F (ApiAdaptorStore, GetResponsesPurgesOnlyAboveNineStoredReplies)
{
    API_Adaptor::setClockForTesting (fakeClock);
    fakeNow = 0;
    for (int i = 0; i < 9; ++i)
        adaptor.storeResponse (API_Adaptor::endpoint ("p" + juce::String (i) + "/"), "{}");
    // The nine replies are now 10000 ms old and due to go, but nine do not yet trigger a purge.
    fakeNow = 10000;
    EXPECT_EQ (adaptor.getResponses().size(), 9);
    adaptor.storeResponse (API_Adaptor::endpoint ("p9/"), "{}");
    // The tenth reply does trigger it. The nine old ones go, and the one just stored, with an age
    // of 0, stays.
    EXPECT_EQ (adaptor.getResponses().size(), 1);
}

TEST_F (ApiAdaptorStore, AWaitingRequestReturnsItsOwnReply)
{
    // The delay holds back the pack reply, so the clip reply, asked for first, is there before it.
    service.setFault (StandInService::Fault::delayHeaders, 1, 300, 500, "clip/get_pack_info/");
    adaptor.getClipInfo (17, false, false);
    const auto own =
        adaptor.sendRequest (API_Adaptor::endpoint ("clip/get_pack_info/").withParameter ("id", "12"), true);
    EXPECT_EQ (own.status, 200);
    // The caller must get the pack reply it waited for and not the clip reply that came in
    // earlier.
    EXPECT_TRUE (own.tree.hasProperty ("preset_count"));
    EXPECT_TRUE (own.url.toString (false).endsWith ("clip/get_pack_info/"));
    settle (adaptor, 2);
}

//==============================================================================
TEST_F (ApiAdaptorStore, PurchaseRepliesDecideSuccessAndMessages)
{
    struct Case
    {
        int status;
        juce::String body;
        StandInService::Fault fault;
        // The fault field counts when this is true; in the other rows it is a filler.
        bool useFault;
        bool presetResult, packResult;
        juce::String presetMessage, packMessage;
    };
    using F = StandInService::Fault;
    // With status 200 a balance means success, even beside an error message. With 500 a balance
    // does not help. Already Owned is a silent success for a preset but a failure with a message
    // for a pack. Where the service gives no message of its own, a failure shows Purchase Failed!
    const std::vector<Case> cases{
        {200, R"({"balance":12.5})", F::httpError, false, true, true, "Purchase Complete!", "Purchase Complete!"},
        {200, R"({"balance":3,"error_message":"x"})", F::httpError, false, true, true, "Purchase Complete!",
         "Purchase Complete!"},
        {200, R"({"error_message":"Already Owned"})", F::httpError, false, true, false, "", "Already Owned"},
        {402, R"({"error_message":"Insufficient funds"})", F::httpError, false, false, false, "Insufficient funds",
         "Insufficient funds"},
        {500, R"({"balance":5})", F::httpError, false, false, false, "Purchase Failed!", "Purchase Failed!"},
        {500, {}, F::httpError, true, false, false, "Purchase Failed!", "Purchase Failed!"},
        {200, {}, F::malformedJson, true, false, false, "Purchase Failed!", "Purchase Failed!"},
        {200, {}, F::dropConnection, true, false, false, "Purchase Failed!", "Purchase Failed!"},
    };

    std::atomic<int> calls{0};
    adaptor.setOnResponse ([&] { ++calls; });
    for (const auto& c : cases)
    {
        for (const bool preset : {true, false})
        {
            const auto path = preset ? "presets/purchase/" : "presets/purchase_pack/";
            // Replies and faults from the previous round would otherwise still apply to this one.
            service.clearReplies();
            service.clearFaults();
            if (c.useFault)
                service.setFault (c.fault, 1, 0, c.status);
            else
                service.setReply (path, c.status, c.body);
            clearShownDisplayMessages();
            // Back to a known balance, so that 12.5 can come from this purchase alone.
            record.setProperty ("balance", 1.0f, nullptr);
            const int callsBefore = calls.load();

            const auto result = preset ? adaptor.purchasePreset (5) : adaptor.purchasePack (7);
            const auto expectedMessage = preset ? c.presetMessage : c.packMessage;
            const auto what = juce::String (path) + " " + juce::String (c.status) + " " + c.body;
            EXPECT_EQ (result, preset ? c.presetResult : c.packResult) << what;
            EXPECT_EQ (getShownDisplayMessages().joinIntoString ("|"), expectedMessage) << what;
            // The callback must run after failures too, so that listeners learn that the purchase
            // has ended.
            EXPECT_GT (calls.load(), callsBefore) << what;
            if (c.body == R"({"balance":12.5})")
            {
                // A preset purchase writes the new balance to the record; a pack purchase leaves
                // it at 1.
                EXPECT_FLOAT_EQ ((float)record.getProperty ("balance"), preset ? 12.5f : 1.0f);
            }
        }
    }
    adaptor.clearOnResponse();
}

TEST_F (ApiAdaptorStore, APurchaseMadeOnAnotherThreadChangesTheBalanceOnTheMessageThread)
{
    // The account views listen to the record and read it on the message thread.
    struct BalanceWatcher : public juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
        {
            // The listener hears about any property of the record, and others must not be counted.
            if (property.toString() != "balance")
                return;
            ++changes;
            // Once a change has come on the wrong thread the flag stays false, whatever follows.
            onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        }
        std::atomic<int> changes{0};
        std::atomic<bool> onMessageThread{true};
    } watcher;

    service.setReply ("presets/purchase/", 200, R"({"balance":12.5})");
    // Set before the listener is added, so this change is not counted.
    record.setProperty ("balance", 1.0f, nullptr);
    record.addListener (&watcher);
    std::atomic<bool> bought{false}, done{false};
    std::thread buyer ([&] {
        bought = adaptor.purchasePreset (5);
        done = true;
    });
    // The message loop has to run here, because the balance is changed on this thread; joining
    // first would block it. The check is an EXPECT because returning early with an unjoined
    // std::thread would end the process.
    EXPECT_TRUE (pumpUntil ([&] { return done && (float)record.getProperty ("balance") == 12.5f; }));
    buyer.join();
    // The watcher is a local object and must be removed before it is destroyed.
    record.removeListener (&watcher);

    EXPECT_TRUE (bought);
    EXPECT_EQ (watcher.changes.load(), 1);
    EXPECT_TRUE (watcher.onMessageThread.load());
}

// One file, one download: a file counts as on its way from the moment it is asked for, and a second address for it
// (asked for while it is queued, being started or running) starts no second task writing the same file.
TEST_F (ApiAdaptorStore, AFileOnItsWayIsNeverDownloadedASecondTime)
{
    service.setFault (StandInService::Fault::stall);
    const auto target = downloads().getChildFile ("stalled/one.wav");
    const auto ask = [&] (const juce::String& path, const juce::File& file)
    { adaptor.addRequest (juce::URL (base() + path), API_Adaptor::downloadFile, file.getFullPathName()); };

    ask ("stalled/one.wav", target);
    // Holds right after asking, whether the request is still queued or already being started.
    EXPECT_TRUE (adaptor.isDownloading (target.getFullPathName()));
    waitFor (1, 60000);
    // Another address but the same target file, so no second task may start.
    ask ("stalled/one.wav?again=1", target);
    ask ("stalled/two.wav", downloads().getChildFile ("stalled/two.wav"));
    // The client's thread takes its requests in order: once the last has reached the service, the one before it
    // was handled.
    ASSERT_TRUE (pumpUntil ([&] { return ! service.requestsTo ("stalled/two.wav").empty(); }));
    // One task for one.wav and one for two.wav; a second task for one.wav would make it 3.
    EXPECT_EQ (adaptor.countUnfinishedDownloads(), 2);
    EXPECT_TRUE (adaptor.isDownloading (target.getFullPathName()));
}

TEST_F (ApiAdaptorStore, ABeyondTheLimitDownloadIsCancelledAtOnce)
{
    service.setFault (StandInService::Fault::stall);
    // The service stalls, so these downloads stay unfinished and fill the limit exactly.
    for (int i = 0; i < API_Adaptor::maxDownloadTasks; ++i)
        adaptor.downloadMedia (base() + "stalled/s" + juce::String (i) + ".wav");
    waitFor ((size_t)API_Adaptor::maxDownloadTasks, 20000);
    ASSERT_TRUE (pumpUntil ([&] { return adaptor.getNumQueuedRequests() == 0; }));
    EXPECT_EQ (adaptor.countUnfinishedDownloads(), API_Adaptor::maxDownloadTasks);
    // the message thread still gets its answer while every download waits on the service
    EXPECT_TRUE (adaptor.isDownloading (""));

    // This name must not be among those started above, which holds for a limit of up to 32.
    const auto extra = downloads().getChildFile ("stalled/s32.wav");
    adaptor.downloadMedia (base() + "stalled/s32.wav");
    // The request leaves the queue like any other; the limit applies when its download would
    // start.
    ASSERT_TRUE (pumpUntil ([&] { return adaptor.getNumQueuedRequests() == 0; }));
    pumpFor (200);
    EXPECT_FALSE (adaptor.isDownloading (extra.getFullPathName()));
    EXPECT_EQ (adaptor.countUnfinishedDownloads(), API_Adaptor::maxDownloadTasks);
    // A cancelled download leaves no reply behind.
    EXPECT_EQ (adaptor.getResponses().size(), 0);
}
