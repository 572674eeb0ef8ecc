// The developer's scan-and-upload tool, run through a sample player against the stand-in service: the folder
// "Sample Player" on the test's private desktop, the uploads it sends, the presets it saves, its gates, its
// load-menu entry and how it stops.
#include "framework/CommonConstants.h"
#include "framework/MySharedData.h"
#include "sampler/SamplePlayer.h"
#include "sampler/ScannerPresetUploader.h"
#include "ui/DisplayWindow.h"

#include "../ui/ControlTestSupport.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using ql::test::pumpUntil;
using ql::test::ServiceBase;
using ql::test::StandInService;

namespace
{
const juce::String developer ("dev@example.com");

// The stand-in service, a signed-in user (a developer unless told otherwise), a prepared player and the scan
// folder, all undone afterwards.
struct ScanRig : juce::ChangeListener
{
    explicit ScanRig (const juce::String& email = developer)
    {
        EXPECT_GT (service.getPort(), 0);
        // The store does not know the clips: the player's own look-ups change nothing in its metadata.
        service.setFault (StandInService::Fault::httpError, -1, 0, 404, "clip/get_audio_info/");

        juce::ValueTree record ("response");
        record.setProperty ("id", 42, nullptr);
        record.setProperty ("email", email, nullptr);
        shared->setUserData (record);
        API_Adaptor::userData = shared->getUserData();
        shared->setDeveloperAccounts ({ developer });

        shared->deviceSetup.sampleRate = 48000.0;
        player.prepareToPlay (48000.0, 512);
        player.serviceRequestsForTesting();
        clearShownDisplayMessages();
    }

    ~ScanRig() override
    {
        player.getClip().loading.store (false);
        if (auto* tool = player.getPresetScanUploader())
            tool->removeChangeListener (this);
        shared->setDeveloperAccounts ({});
        shared->setUserData (juce::ValueTree ("response"));
        API_Adaptor::userData = shared->getUserData();
        folder.deleteRecursively();
        presetsFolder().getChildFile (player.getName()).deleteRecursively();
    }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }

    juce::File writeWav (const juce::String& relativePath)
    {
        const auto file = folder.getChildFile (relativePath);
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        ql::test::FixtureSpec spec;
        spec.frames = 4800;
        EXPECT_TRUE (ql::test::writeAudioFixture (file, ql::test::FixtureFormat::wav16, spec));
        return file;
    }

    ScannerPresetUploader* start()
    {
        player.handleLoadMenuResult (SamplePlayer::scanAndUploadMenuId);
        auto* tool = player.getPresetScanUploader();
        if (tool != nullptr)
            tool->addChangeListener (this);
        return tool;
    }

    bool waitForToolToEnd (int timeoutMs = 60000)
    {
        return pumpUntil ([this] { auto* t = player.getPresetScanUploader(); return t != nullptr && !t->isThreadRunning(); },
                          timeoutMs);
    }

    // The tool's own messages, in the order shown.
    static juce::StringArray toolMessages()
    {
        juce::StringArray ours;
        for (const auto& text : getShownDisplayMessages())
            if (text.startsWith ("Uploading ") || text.startsWith ("FAILED") || text == "LOOP FOUND "
                || text == "Not Logged in" || text == "NO SCAN DIR")
                ours.add (text);
        return ours;
    }

    StandInService service;
    ServiceBase base { service.getBaseUrl() };
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    juce::File folder = ScannerPresetUploader::getScanFolder();
    SamplePlayer player;
    int changes = 0;
};

// The "playMode" that the preset's state holds for the player, or -1.
int savedPlayMode (const juce::ValueTree& tree)
{
    if (tree.hasProperty ("playMode"))
        return (int)tree["playMode"];
    for (const auto& child : tree)
        if (const auto mode = savedPlayMode (child); mode != -1)
            return mode;
    return -1;
}

juce::File savedPreset (const juce::String& name)
{
    const auto found = presetsFolder().getChildFile ("Sample Player").findChildFiles (juce::File::findFiles, true, name + ".fx");
    return found.isEmpty() ? juce::File() : found.getFirst();
}
} // namespace

TEST (ScannerPresetUploader, EachFileIsLoadedUploadedSavedAsAPresetAndUploadedAgain)
{
    ScanRig rig;
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    ASSERT_FALSE (home.contains ("loop")) << home;
    ASSERT_TRUE (rig.folder.isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory)));

    rig.writeWav ("kick.wav");
    rig.writeWav ("Drums/loop_break.wav");
    ASSERT_TRUE (rig.folder.getChildFile ("bad.wav").replaceWithText ("not audio at all"));
    {
        ql::test::FixtureSpec spec;
        spec.frames = 4800;
        ASSERT_TRUE (ql::test::writeAudioFixture (rig.folder.getChildFile ("snare.aiff"), ql::test::FixtureFormat::aiff24, spec));
    }

    const std::map<juce::String, int> ids { { "kick", 901 }, { "loop_break", 902 } };
    rig.service.setResponder ("clip/upload_audio/",
                              [&ids] (const ql::test::RecordedRequest& request) -> juce::String
                              {
                                  // The clip's title is a display form of the name: the file's own name tells them apart.
                                  const auto it = request.parts.empty()
                                                      ? ids.end()
                                                      : ids.find (request.parts[0].filename.upToLastOccurrenceOf (".", false, false));
                                  return it == ids.end() ? "{}" : "{\"id\": " + juce::String (it->second) + "}";
                              });

    ASSERT_NE (rig.start(), nullptr);
    ASSERT_TRUE (rig.waitForToolToEnd());
    // The presets go out queued on the player's own client.
    ASSERT_TRUE (pumpUntil ([&] { return rig.service.requestsTo ("presets/upload_preset/").size() == 2 && rig.changes == 1; }, 30000))
        << rig.service.requestsTo ("presets/upload_preset/").size() << " changes " << rig.changes << " "
        << getShownDisplayMessages().joinIntoString (" | ");
    ql::test::pump (300);
    EXPECT_EQ (rig.changes, 1);

    // The directory order is not fixed: the messages are the files' own runs, in some order.
    const std::vector<juce::StringArray> runs {
        { "Uploading kick" },
        { "LOOP FOUND ", "Uploading loop_break" },
        { "FAILED to load" },
        { "Uploading snare", "FAILED snare" },
    };
    auto messages = ScanRig::toolMessages();
    std::vector<bool> seen (runs.size(), false);
    for (int at = 0; at < messages.size();)
    {
        bool matched = false;
        for (size_t r = 0; r < runs.size() && !matched; ++r)
        {
            const auto& run = runs[r];
            if (seen[r] || at + run.size() > messages.size())
                continue;
            bool same = true;
            for (int i = 0; i < run.size(); ++i)
                same = same && messages[at + i] == run[i];
            if (same)
            {
                seen[r] = matched = true;
                at += run.size();
            }
        }
        ASSERT_TRUE (matched) << messages.joinIntoString (" | ");
    }
    for (size_t r = 0; r < runs.size(); ++r)
        EXPECT_TRUE (seen[r]) << runs[r].joinIntoString (" | ");

    // Clips: every file that loaded, into the pack "Sample Player"; the text file never went out. (Saving a
    // preset also sends the player's clip on its own, queued, into "User": that upload is the player's.)
    const auto clips = rig.service.requestsTo ("clip/upload_audio/");
    juce::StringArray titles;
    for (const auto& request : clips)
    {
        if (request.field ("pack") != "Sample Player")
            continue;
        titles.add (request.field ("title"));
        EXPECT_EQ (request.field ("user_id"), "42");
        EXPECT_FALSE (request.parts.empty());
    }
    titles.sort (false);
    EXPECT_EQ (titles.joinIntoString (","), "Kick,Loop Break,Snare");

    // Presets: saved where the preset machinery puts a developer's presets, and each sent with its clip's id.
    for (const auto& [name, id] : ids)
    {
        const auto file = savedPreset (name);
        ASSERT_TRUE (file.existsAsFile()) << name;
        EXPECT_EQ (file.getParentDirectory().getFileName(), "Core");
        const auto xml = juce::parseXML (file);
        ASSERT_NE (xml, nullptr);
        const auto preset = juce::ValueTree::fromXml (*xml);
        EXPECT_EQ (preset["name"].toString(), name);
        EXPECT_EQ (preset["preset_name"].toString(), name);
        EXPECT_EQ ((int)preset["id"], id);
        EXPECT_EQ (preset["tags"].toString(), "clean");
        EXPECT_EQ (preset["preset_group"].toString(), "default");
        EXPECT_EQ (preset["product_name"].toString(), "Sample Player");
        EXPECT_EQ (preset["product_version"].toString(), "9.37");
        EXPECT_EQ (savedPlayMode (preset), name == "kick" ? 1 : 0) << name;
    }
    EXPECT_FALSE (savedPreset ("bad").exists());
    EXPECT_FALSE (savedPreset ("snare").exists());

    juce::StringArray uploaded;
    for (const auto& request : rig.service.requestsTo ("presets/upload_preset/"))
    {
        const auto name = request.field ("preset_name");
        uploaded.add (name);
        ASSERT_EQ (ids.count (name), 1u) << name;
        EXPECT_EQ (request.field ("id"), juce::String (ids.at (name)));
        EXPECT_EQ (request.field ("tags"), "clean");
        bool hasFile = false;
        for (const auto& part : request.parts)
            hasFile = hasFile || (part.name == "preset_file" && part.size > 0);
        EXPECT_TRUE (hasFile) << name;
    }
    uploaded.sort (false);
    EXPECT_EQ (uploaded.joinIntoString (","), "kick,loop_break");
}

TEST (ScannerPresetUploader, AnotherAccountOrAMissingFolderEndsTheRunBeforeAnyFile)
{
    struct Case
    {
        juce::String email;
        bool withFolder;
        juce::String message;
    };
    // An address that merely contains the developer's is another account.
    for (const auto& c : { Case { "dev@example.com.other.org", true, "Not Logged in" },
                           Case { "someone@example.com", true, "Not Logged in" },
                           Case { developer, false, "NO SCAN DIR" } })
    {
        ScanRig rig (c.email);
        if (c.withFolder)
            rig.writeWav ("kick.wav");
        ASSERT_NE (rig.start(), nullptr);
        ASSERT_TRUE (rig.waitForToolToEnd (10000));
        ql::test::pump (200);
        EXPECT_EQ (ScanRig::toolMessages(), juce::StringArray (c.message)) << c.email;
        EXPECT_TRUE (rig.service.requestsTo ("clip/upload_audio/").empty());
        EXPECT_TRUE (rig.player.getClipPath().isEmpty());
        EXPECT_EQ (rig.changes, 0);
    }
}

TEST (ScannerPresetUploader, TheLoadMenuOffersTheToolToDevelopersOnlyAndStartsOneAtATime)
{
    const auto hasEntry = [] (SamplePlayer& player)
    {
        juce::PopupMenu menu;
        player.buildLoadMenu (menu);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == SamplePlayer::scanAndUploadMenuId)
                return true;
        return false;
    };
    {
        ScanRig rig ("someone@example.com");
        EXPECT_FALSE (hasEntry (rig.player));
    }

    ScanRig rig;
    EXPECT_TRUE (hasEntry (rig.player));

    // A player that stays busy holds the tool in its wait; a second request meanwhile starts nothing.
    const auto kick = rig.writeWav ("kick.wav");
    rig.player.loadAudioFile (kick.getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { return rig.player.isReady() && rig.player.getClipPath() == kick.getFullPathName(); }));
    rig.player.getClip().loading.store (true);

    auto* first = rig.start();
    ASSERT_NE (first, nullptr);
    ql::test::pump (300);
    ASSERT_TRUE (first->isThreadRunning());
    rig.player.handleLoadMenuResult (SamplePlayer::scanAndUploadMenuId);
    EXPECT_EQ (rig.player.getPresetScanUploader(), first);
    EXPECT_TRUE (rig.service.requestsTo ("clip/upload_audio/").empty());

    // Once the player is free, the same tool goes on with the file.
    rig.service.setResponder ("clip/upload_audio/", [] (const ql::test::RecordedRequest&) { return juce::String ("{\"id\": 5}"); });
    rig.player.getClip().loading.store (false);
    ASSERT_TRUE (rig.waitForToolToEnd());
    {
        // On a mismatch, which requests arrived and what the tool said tell a second scan from a second send.
        juce::StringArray sent;
        for (const auto& r : rig.service.requestsTo ("clip/upload_audio/"))
            sent.add (r.describe() + " ?" + r.query);
        EXPECT_EQ (sent.size(), 1) << sent.joinIntoString ("\n") << "\n" << ScanRig::toolMessages().joinIntoString (" | ");
    }
    // The player knows the clip is in the store, so its own saves (the preset's, a host's) do not send it again.
    const auto asset = rig.player.getMetaTree().getChildWithName ("asset");
    EXPECT_EQ ((int) asset.getProperty ("id", -1), 5);
    EXPECT_EQ (asset.getProperty ("pack").toString(), "Sample Player");

    // A tool that has ended gives way to a new one.
    rig.player.handleLoadMenuResult (SamplePlayer::scanAndUploadMenuId);
    EXPECT_NE (rig.player.getPresetScanUploader(), nullptr);
    ASSERT_TRUE (rig.waitForToolToEnd());
}

TEST (ScannerPresetUploader, DestroyingTheToolWhileThePlayerStaysBusyReturnsWithinAWaitStep)
{
    ScanRig rig;
    const auto kick = rig.writeWav ("kick.wav");
    rig.player.loadAudioFile (kick.getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { return rig.player.isReady() && rig.player.getClipPath() == kick.getFullPathName(); }));
    // Busy for good: the tool would wait on it forever.
    rig.player.getClip().loading.store (true);

    auto tool = std::make_unique<ScannerPresetUploader> (rig.player);
    ql::test::pump (300);
    ASSERT_TRUE (tool->isThreadRunning());

    const auto started = juce::Time::getMillisecondCounterHiRes();
    tool.reset();
    const auto took = juce::Time::getMillisecondCounterHiRes() - started;
    // One wait step is 50 ms; the bound leaves room for a loaded machine and is far below any upload time-out.
    EXPECT_LT (took, 1000.0);
    EXPECT_TRUE (rig.service.requestsTo ("clip/upload_audio/").empty());
}
