// The player's store replies and the asset of a restored clip, against the local stand-in service: clip records
// are applied from "clip/get_audio_info/" only, a restore asks by file name without waiting, and the record's
// file is downloaded and loaded into the empty player.
#include "framework/CommonConstants.h"
#include "framework/MySharedData.h"
#include "sampler/SamplePlayer.h"

#include "framework/SharedDataTestSupport.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using ql::test::pumpUntil;
using ql::test::ServiceBase;
using ql::test::StandInService;

namespace
{

// Builds the record a reply carries. The test reads the id back through getAssetId and looks for
// the link under the "asset" child of the player's meta tree.
juce::ValueTree clipRecord (int id, const juce::String& link)
{
    juce::ValueTree record ("response");
    record.setProperty ("id", id, nullptr);
    record.setProperty ("download_link", link, nullptr);
    record.setProperty ("title", "Kick", nullptr);
    return record;
}
} // namespace

TEST (SamplePlayerAssets, OnlyClipInfoRepliesAreAppliedToTheAsset)
{
    struct Row
    {
        const char* path;
        bool applied;
    };
    // Every row gets the same complete record, so only the path can decide whether it is applied.
    // The two purchase rows show that a well-formed record alone is not enough.
    const Row rows[] = { { "clip/get_audio_info/", true }, { "clip/purchase/", false }, { "presets/purchase/", false } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.path);
        // A new player for each row. With a shared one, the id 17 taken in the first row would
        // still be there when the later rows expect -1.
        SamplePlayer p;
        API_Adaptor::Response reply;
        reply.url = juce::URL (API_Adaptor::getServiceBase() + row.path);
        reply.tree = clipRecord (17, "https://example.org/API/Media/12/Drum_Kit/kick.wav");
        p.onApiResponse (reply);
        EXPECT_EQ (p.getAssetId(), row.applied ? 17 : -1);
        EXPECT_EQ (p.getMetaTree().getChildWithName ("asset").getProperty ("download_link").toString().isNotEmpty(),
                   row.applied);
    }
}

TEST (SamplePlayerAssets, ARestoreAsksByFileNameWithoutWaitingThenDownloadsAndLoadsTheClip)
{
    StandInService service;
    // The restore's request needs a listening port, so the test stops here when there is none.
    ASSERT_GT (service.getPort(), 0);
    // Named locals, so that both last to the end of the test. The player lives in the inner block
    // and is therefore destroyed before the served clip, the base address and the service, which
    // go in that order.
    const ServiceBase base (service.getBaseUrl());
    const ql::test::ServedClip served (service, "kick.wav", 24000);
    // The reply is held back: the restore must not wait for it.
    service.setFault (StandInService::Fault::delayHeaders, 1, 1500, 500, "clip/get_audio_info/");

    auto shared = MySharedData::getInstance();
    shared->deviceSetup.sampleRate = 48000.0;
    {
        SamplePlayer p;
        p.prepareToPlay (48000.0, 512);
        juce::ValueTree state ("state");
        auto child = state.getOrCreateChildWithName ("samplePlayer", nullptr);
        // The saved path points into a "gone" subfolder, and only its last part, the file name, is
        // looked for in the request below.
        child.setProperty ("path", served.folder.getChildFile ("gone/kick.wav").getFullPathName(), nullptr);

        // The counter is an unsigned 32-bit value, so the difference stays right when it wraps:
        // from 4294967290 to 10 gives 16. The limit is written 1000u to keep the comparison
        // unsigned.
        const auto started = juce::Time::getMillisecondCounter();
        p.loadStateExtras (state);
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1000u);

        ASSERT_TRUE (pumpUntil ([&] { return !service.requestsTo ("clip/get_audio_info/").empty(); }));
        const auto asked = service.requestsTo ("clip/get_audio_info/");
        // Exactly one request is expected, and asked[0] is read next, so this check has to end the
        // test when it fails.
        ASSERT_EQ (asked.size(), 1u);
        EXPECT_TRUE (asked[0].field ("filename").startsWith ("kick"));

        ASSERT_TRUE (pumpUntil ([&] { return p.isReady(); }, 30000));
        EXPECT_EQ (p.getAssetId(), 17);
        // The path must now be that of the copy below the downloads folder, no longer the one from
        // the saved state.
        const juce::File loaded (p.getClipPath());
        EXPECT_TRUE (loaded.isAChildOf (userDownloadsFolder()));
        EXPECT_EQ (loaded.getFileName(), "kick.wav");
        // The same number the clip was served with, so the whole file arrived and kept its length.
        EXPECT_EQ (p.getClipLength(), 24000);
    }
}

// The same audio is written to a place inside the download folders and to one outside, so the
// location alone explains why one file loads and the other does not.
TEST (SamplePlayerAssets, AFinishedDownloadLoadsOnlyFromTheDownloadFolders)
{
    auto shared = MySharedData::getInstance();
    const auto inside = userDownloadsFolder().getChildFile ("Test/inside.wav");
    // createTempFile only picks an unused name ending in "outside.wav"; the file itself comes into
    // being when the fixture is written.
    const auto outside = juce::File::createTempFile ("outside.wav");
    ql::test::FixtureSpec spec;
    spec.frames = 4800;
    ASSERT_TRUE (inside.getParentDirectory().createDirectory());
    ASSERT_TRUE (ql::test::writeAudioFixture (inside, ql::test::FixtureFormat::wav16, spec));
    ASSERT_TRUE (ql::test::writeAudioFixture (outside, ql::test::FixtureFormat::wav16, spec));

    struct Row
    {
        juce::File file;
        bool loads;
    };
    const Row rows[] = { { outside, false }, { inside, true } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.file.getFullPathName());
        SamplePlayer p;
        p.prepareToPlay (48000.0, 512);
        API_Adaptor::Response reply;
        // The reply names the local file twice, as its URL and as the full path in its body.
        reply.url = juce::URL (row.file);
        reply.body = row.file.getFullPathName();
        p.onDownloadFinished (reply);
        p.serviceRequestsForTesting();
        // The result is ignored on purpose. The refused file is expected to run into the time-out,
        // so it gets only 300 ms, and the checks below judge both rows.
        pumpUntil ([&] { return p.isReady(); }, row.loads ? 10000 : 300);
        EXPECT_EQ (p.isReady(), row.loads);
        // Compares two truth values: the refused file must not leave its path in the player, and
        // the accepted one must.
        EXPECT_EQ (p.getClipPath() == row.file.getFullPathName(), row.loads);
    }
    inside.deleteFile();
    outside.deleteFile();
}

TEST (SamplePlayerAssets, AFinishedPresetDownloadLoadsAsAPreset)
{
    // One player saves a preset; the file then arrives at another player as a finished download.
    juce::File saved;
    {
        // The saving player is gone before the second one is made, so the name and the decay can
        // reach that one only through the file.
        SamplePlayer source;
        source.getMetaTree().setProperty ("name", "Downloaded Kit", nullptr);
        source.params[26]->setPlainValue (40.0f); // "Stack Decay"
        source.savePreset();
        saved = source.findUserPresetFile ("Downloaded Kit");
    }
    ASSERT_TRUE (saved.existsAsFile());
    ASSERT_TRUE (saved.isAChildOf (presetsFolder()));

    SamplePlayer p;
    p.prepareToPlay (48000.0, 512);
    // This check and the one on the decay prove that the new player does not start with the
    // preset's values. Without them the final checks could pass with nothing loaded.
    ASSERT_NE (p.getPresetName(), "Downloaded Kit");
    // The value goes through the parameter's normalised form, so it comes back within a rounding step of 40.
    const auto decayIs40 = [&p] { return std::abs (p.params[26]->getPlainValue() - 40.0f) < 1.0e-3f; };
    ASSERT_FALSE (decayIs40());
    API_Adaptor::Response reply;
    reply.url = juce::URL (saved);
    reply.body = saved.getFullPathName();
    p.onDownloadFinished (reply);
    p.serviceRequestsForTesting();
    EXPECT_TRUE (pumpUntil (decayIs40, 10000));
    EXPECT_EQ (p.getPresetName(), "Downloaded Kit");
    // The preset sits in the user's real preset folder, so it is removed again for the tests that
    // follow.
    saved.deleteFile();
}
