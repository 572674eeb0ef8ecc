/*
 * Drives a WebTestProcessor against a local test service and checks how it settles an asset's id,
 * link, local file and owner. The processor's state sits in two trees, p.meta for the preset and
 * p.asset() for its clip, and the tests write properties there, call one method and read the trees
 * or the requests the service recorded. The shared library manager is a third place where clip
 * records and ownership land. Table cases must clear or rebuild that state, or one case decides
 * the next. Where a call may have started work in the background, settleClient runs before the
 * processor goes out of scope.
 */
#include "WebProcessorTestSupport.h"

using namespace ql::test;

namespace
{
// Builds a record without an undo manager. The type matters only where the tree itself is handed
// on, as to addClipInfo; setProperties copies the properties alone.
juce::ValueTree tree (std::initializer_list<std::pair<const char*, juce::var>> properties, const char* type = "clip")
{
    juce::ValueTree t (type);
    for (auto& [name, value] : properties)
        t.setProperty (name, value, nullptr);
    return t;
}

// Passing target by value still changes the caller's tree, because a ValueTree is a handle to
// shared data. Properties are merged one by one, so those the source lacks stay, and children are
// not copied.
void setProperties (juce::ValueTree target, const juce::ValueTree& source)
{
    for (int i = 0; i < source.getNumProperties(); ++i)
        target.setProperty (source.getPropertyName (i), source.getProperty (source.getPropertyName (i)), nullptr);
}
} // namespace

// The steps build on each other: each new property must win over those set before it, so their
// order shows the precedence.
TEST_F (WebProcessorTest, AssetIdAndVersionLookUps)
{
    WebTestProcessor p;
    // With no id anywhere the answer is -1, and an asset that does not exist counts as owned.
    EXPECT_EQ (p.getAssetId(), -1);
    EXPECT_TRUE (p.isAssetOwned());
    EXPECT_EQ (p.getPluginVersionInfo().toString(), "0 0");

    p.meta.setProperty ("asset_clip", 9, nullptr);
    EXPECT_EQ (p.getAssetId(), 9);
    p.meta.setProperty ("asset_id", 5, nullptr);
    EXPECT_EQ (p.getAssetId(), 5);
    // An id of -1 in the asset means none, so the preset's asset_id 5 still answers. Only a real
    // id, 7 below, takes over.
    p.asset().setProperty ("id", -1, nullptr);
    EXPECT_EQ (p.getAssetId(), 5);
    p.asset().setProperty ("id", 7, nullptr);
    EXPECT_EQ (p.getAssetId(), 7);

    p.meta.setProperty ("plugin_version", "2.1", nullptr);
    // A missing second part of the version reads as 0.
    EXPECT_EQ (p.getPluginVersionInfo().toString(), "2.1 0");
}

TEST_F (WebProcessorTest, AssetLinkChoiceAndMediaFolder)
{
    WebTestProcessor p;
    // The first link present wins, in the order download, audio, preview. The last three cases fix
    // the folder rule: 5462 becomes 1 only as a whole path segment and in this exact case, so
    // 15462 and the lower-case path come back unchanged.
    const struct
    {
        juce::ValueTree record;
        juce::String expected;
    } cases[] = {
        {tree ({{"download_link", "http://h/A"}, {"audio_link", "http://h/B"}, {"preview_link", "http://h/C"}}),
         "http://h/A"},
        {tree ({{"audio_link", "http://h/B"}, {"preview_link", "http://h/C"}}), "http://h/B"},
        {tree ({{"preview_link", "http://h/C"}}), "http://h/C"},
        {tree ({}), ""},
        {tree ({{"download_link", "http://h/API/Media/5462/k.wav"}}), "http://h/API/Media/1/k.wav"},
        {tree ({{"download_link", "http://h/API/Media/15462/k.wav"}}), "http://h/API/Media/15462/k.wav"},
        {tree ({{"download_link", "http://h/api/media/5462/k.wav"}}), "http://h/api/media/5462/k.wav"},
    };
    for (const auto& c : cases)
    {
        // Without this the download_link of the first case would win in the cases that follow.
        p.asset().removeAllProperties (nullptr);
        setProperties (p.asset(), c.record);
        EXPECT_EQ (p.getAssetInfo().toString (true), c.expected);
    }
    // These records have no id, so there was nothing to ask the service about.
    EXPECT_TRUE (requestsTo ("clip/get_audio_info/").empty());

    p.asset().removeAllProperties (nullptr);
    p.asset().setProperty ("id", 7, nullptr);
    p.asset().setProperty ("download_link", link ("audio-market/k.wav"), nullptr);
    // The result is of no interest here; the call is made for the request it starts, which arrives
    // later and has to be awaited before the first one is indexed.
    p.getAssetInfo();
    ASSERT_TRUE (waitForRequestsTo ("clip/get_audio_info/", 1));
    const auto request = requestsTo ("clip/get_audio_info/")[0];
    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.field ("id"), "7");
}

TEST_F (WebProcessorTest, OwnershipRule)
{
    // The producer cases depend on this user: producer_id 42 is the signed-in user's own asset, 41
    // is somebody else's.
    signIn (42);
    WebTestProcessor p;
    // A preset is owned when dirty is present and false and it is either free or in the pack
    // "Core", spelled exactly so. An absent dirty does not count as false, which is why price 0
    // alone fails. An owned flag in either tree, or the user's own producer id, is enough by
    // itself.
    const struct
    {
        juce::ValueTree meta, asset;
        bool owned;
    } cases[] = {
        {tree ({{"dirty", false}, {"price", 0}}), {}, true},
        {tree ({{"dirty", "0"}, {"price", "0"}}), {}, true},
        {tree ({{"price", 0}}), {}, false},
        {tree ({{"dirty", false}, {"pack", "Core"}}), {}, true},
        {tree ({{"dirty", false}, {"pack", "core"}}), {}, false},
        {tree ({{"dirty", false}}), {}, false},
        {tree ({{"owned", true}}), {}, true},
        {tree ({}), tree ({{"owned", true}}), true},
        {tree ({}), tree ({{"producer_id", 42}}), true},
        {tree ({}), tree ({{"producer_id", 41}}), false},
    };
    for (const auto& c : cases)
    {
        p.meta.removeAllProperties (nullptr);
        // The children go too, so that nothing a former case left below meta takes part in the
        // next.
        p.meta.removeAllChildren (nullptr);
        setProperties (p.meta, c.meta);
        // A case written as {} has an invalid tree, so p.asset() is not touched for it.
        if (c.asset.isValid())
            setProperties (p.asset(), c.asset);
        EXPECT_EQ (p.isPresetOwned(), c.owned) << c.meta.toXmlString() << c.asset.toXmlString();
    }

    // Free presets are owned whoever is signed in; an asset without a producer is not, signed out.
    shared->logout();
    p.meta.removeAllProperties (nullptr);
    p.meta.removeAllChildren (nullptr);
    p.asset().setProperty ("id", 7, nullptr);
    // Signed out there is no user, and this asset names no producer; were the two absences
    // compared as equal, the asset would wrongly count as owned.
    EXPECT_FALSE (p.isPresetOwned());
    p.meta.setProperty ("dirty", false, nullptr);
    p.meta.setProperty ("price", 0, nullptr);
    EXPECT_TRUE (p.isPresetOwned());
}

TEST_F (WebProcessorTest, AssetOwnershipWritesThroughBothWays)
{
    WebTestProcessor p;
    auto* library = shared->getLibraryManager();
    p.asset().setProperty ("id", 7, nullptr);
    // Unlike a missing asset, an asset with an id that neither tree nor library marks as owned is
    // not owned.
    EXPECT_FALSE (p.isAssetOwned());

    library->addClipInfo (tree ({{"id", 7}, {"owned", true}}));
    EXPECT_TRUE (p.isAssetOwned());
    // The look-up has copied the library's answer into the asset.
    EXPECT_TRUE ((bool)p.asset().getProperty ("owned"));

    // Only the id changes, so the asset still carries the owned flag written above. The library's
    // record for 8 lacks it, and isAssetOwned has to run first, since that call carries the flag
    // over to the library.
    p.asset().setProperty ("id", 8, nullptr);
    library->addClipInfo (tree ({{"id", 8}}));
    EXPECT_TRUE (p.isAssetOwned());
    EXPECT_TRUE (library->isClipOwned (8));
}

TEST_F (WebProcessorTest, ApplyingClipRecords)
{
    const auto L = link ("API/Media/1/Kit/loop.wav");
    // An empty var expects the property to be absent. A record for another id goes to the library
    // but leaves the asset at 7 unless forced, while an asset without an id takes the record's. A
    // record without an id changes nothing. Ownership is only gained: owned false neither clears
    // true nor gets written.
    const struct
    {
        juce::ValueTree asset, record;
        bool force;
        juce::var expectedId, expectedOwned, expectedLink;
        int libraryClip;
    } cases[] = {
        {tree ({{"id", 7}, {"owned", true}}), tree ({{"id", 7}, {"download_link", L}, {"owned", false}}), false, 7,
         true, L, 7},
        {tree ({{"id", 7}}), tree ({{"id", 7}, {"Owned", true}}), false, 7, true, {}, 7},
        {tree ({{"id", 7}}), tree ({{"id", 7}, {"owned", false}}), false, 7, {}, {}, 7},
        {tree ({{"id", 7}}), tree ({{"id", 8}}), false, 7, {}, {}, 8},
        {tree ({{"id", 7}}), tree ({{"id", 8}}), true, 8, {}, {}, 8},
        {tree ({{"id", 7}}), tree ({{"download_link", L}}), false, 7, {}, {}, -1},
        {{}, tree ({{"id", 9}}), false, 9, {}, {}, 9},
    };
    for (const auto& c : cases)
    {
        WebTestProcessor p;
        if (c.asset.isValid())
            setProperties (p.asset(), c.asset);
        p.applyClipInfo (c.record, c.force);
        EXPECT_EQ (p.asset().getProperty ("id"), c.expectedId) << c.record.toXmlString();
        EXPECT_EQ (p.asset().getProperty ("owned"), c.expectedOwned) << c.record.toXmlString();
        EXPECT_EQ (p.asset().getProperty ("download_link"), c.expectedLink) << c.record.toXmlString();
        // Here -1 marks a case whose record has no id, so there is no library entry to look for.
        if (c.libraryClip != -1)
        {
            EXPECT_TRUE (shared->getLibraryManager()->getClipInfo (c.libraryClip).isValid());
        }
        // The capitalised key is read as owned but must not be copied under its own spelling.
        EXPECT_FALSE (p.asset().hasProperty ("Owned"));
        settleClient (p);
    }
    // The record without an id must not have been filed under -1.
    EXPECT_FALSE (shared->getLibraryManager()->getClipInfo (-1).isValid());

    // Dropped whole while another thread holds the processor lock.
    WebTestProcessor p;
    // The matching id means that this record would be merged, as in the first case above, if the
    // lock were free.
    p.asset().setProperty ("id", 7, nullptr);
    whileAnotherThreadHoldsTheLock (p, [&] { p.applyClipInfo (tree ({{"id", 7}, {"download_link", L}}), false); });
    EXPECT_FALSE (p.asset().hasProperty ("download_link"));
}

TEST_F (WebProcessorTest, MissingAssetFileIsDownloadedOnce)
{
    auto media = juce::File::createTempFile ("media");
    media.getChildFile ("API/Media/1/Kit").createDirectory();
    media.getChildFile ("API/Media/1/Kit/loop.wav").replaceWithText ("RIFF");
    service.setMediaFolder (media);

    // The local path repeats the path of the link below the downloads folder.
    const auto cached = userDownloadsFolder().getChildFile ("API/Media/1/Kit/loop.wav");
    {
        WebTestProcessor p;
        p.asset().setProperty ("id", 7, nullptr);
        p.applyClipInfo (tree ({{"id", 7}, {"download_link", link ("API/Media/1/Kit/loop.wav")}}), false);
        ASSERT_TRUE (pumpUntil ([&] { return cached.existsAsFile(); }));
        settleClient (p);
        // Counted after settling, so that a second request started by the same call would show.
        EXPECT_EQ (requestsTo ("API/Media/1/Kit/loop.wav").size(), 1u);
        EXPECT_EQ (p.getAssetUrl(), cached);

        // The file now exists, so applying the same record again must leave the count at one.
        p.applyClipInfo (tree ({{"id", 7}, {"download_link", link ("API/Media/1/Kit/loop.wav")}}), false);
        settleClient (p);
        EXPECT_EQ (requestsTo ("API/Media/1/Kit/loop.wav").size(), 1u);
    }
    media.deleteRecursively();
}

TEST_F (WebProcessorTest, PreviewResolvesToAFullSibling)
{
    WebTestProcessor p;
    p.asset().setProperty ("preview_link", link ("Kit/loop_p.mp3"), nullptr);
    const auto folder = userDownloadsFolder().getChildFile ("Kit");
    // With no file on disk the preview's own path comes back, its underscore turned into a space.
    EXPECT_EQ (p.getAssetUrl(), folder.getChildFile ("loop p.mp3"));

    folder.createDirectory();
    // Dropping the preview ending from "loop p" gives "loop", and a full file of that name
    // replaces the preview. Once both exist, loop.wav wins over loop.flac.
    folder.getChildFile ("loop.flac").create();
    EXPECT_EQ (p.getAssetUrl(), folder.getChildFile ("loop.flac"));
    folder.getChildFile ("loop.wav").create();
    EXPECT_EQ (p.getAssetUrl(), folder.getChildFile ("loop.wav"));
}

TEST_F (WebProcessorTest, FetchingTheSampleBankWaiting)
{
    const auto newLink = link ("API/Media/1/new.wav");
    const auto reply = "{\"id\":7,\"download_link\":\"" + newLink + "\"}";

    // A negative status stands for a dropped connection instead of a reply. An error message, an
    // empty object and a lost connection must all leave the asset as it was.
    const struct
    {
        bool owned;
        int status;
        juce::String body;
        bool merged;
    } cases[] = {
        {true, 200, reply, true},  {false, 200, reply, true}, {false, 200, "{\"error_message\":\"x\"}", false},
        {false, 200, "{}", false}, {false, -1, {}, false}, // the connection drops
    };
    for (const auto& c : cases)
    {
        // Earlier requests must be gone, because each case expects exactly one.
        service.clear();
        WebTestProcessor p;
        p.asset().setProperty ("id", 7, nullptr);
        // The old link differs from the one in the reply, which tells a merge from a refusal.
        p.asset().setProperty ("download_link", "http://old/old.wav", nullptr);
        if (c.owned)
            p.meta.setProperty ("owned", true, nullptr);
        if (c.status < 0)
            service.setFault (StandInService::Fault::dropConnection, -1, 0, 500, "clip/");
        else
            service.setReply ("clip/get_audio_info/", c.status, c.body);

        // The argument true makes the call wait, so the asset can be checked at once without
        // pumping.
        p.fetchSampleBank (true);
        EXPECT_EQ ((int)p.asset().getProperty ("id"), 7);
        EXPECT_EQ (p.asset().getProperty ("download_link").toString(), c.merged ? newLink : "http://old/old.wav");
        const auto asked = requestsTo ("clip/get_audio_info/");
        ASSERT_EQ (asked.size(), 1u);
        EXPECT_EQ (asked[0].field ("id"), "7");
        // The field is sent only for an owned preset, and then as "1"; otherwise it is left out
        // rather than sent as "0".
        EXPECT_EQ (asked[0].hasField ("owned"), c.owned);
        if (c.owned)
        {
            EXPECT_EQ (asked[0].field ("owned"), "1");
        }
        service.clearFaults();
        settleClient (p);
    }

    {
        service.clear();
        service.setReply ("clip/get_audio_info/", 200, "{\"id\":5,\"download_link\":\"" + newLink + "\"}");
        WebTestProcessor p;
        // The asset has no id of its own, so the request uses the preset's asset_id, and the merge
        // writes 5 into the asset.
        p.meta.setProperty ("asset_id", 5, nullptr);
        p.fetchSampleBank (true);
        EXPECT_EQ ((int)p.asset().getProperty ("id"), 5);
        EXPECT_EQ (requestsTo ("clip/get_audio_info/")[0].field ("id"), "5");
        settleClient (p);
    }
    {
        service.clear();
        service.setReply ("clip/get_audio_info/", 200, "{\"id\":12,\"download_link\":\"" + newLink + "\"}");
        WebTestProcessor p;
        // With no id at all the bank's name is the key: "Kit A" is asked for as "Kit
        // A_sample.flac", and the asset's id 12 comes from the reply.
        p.meta.setProperty ("SampleBankName", "Kit A", nullptr);
        p.fetchSampleBank (true);
        EXPECT_EQ ((int)p.asset().getProperty ("id"), 12);
        EXPECT_EQ (requestsTo ("clip/get_audio_info/")[0].field ("filename"), "Kit A_sample.flac");
        settleClient (p);
    }
}
