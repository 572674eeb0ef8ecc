// What pads, waveform viewers and navigators do with dropped files, texts, addresses and plug-ins: good input
// loads (or downloads once, from the stand-in service), bad input changes nothing and says so, and nothing
// outside the web client's own folders is touched.
#include "SamplerViewTestSupport.h"
#include "StoreTestSupport.h"

#include "rack/EffectsHost.h"
#include "sampler/SamplerPad.h"
#include "sampler/WaveformViewer.h"
#include "ui/DisplayWindow.h"

#include "TestLocations.h"

#include <gtest/gtest.h>

using namespace ql::test;

namespace
{
// The test parameter: every DropTest runs once against a pad and once against a viewer, and
// branches where the two are meant to differ.
enum class Target
{
    pad,
    viewer
};

// A player holding a loaded clip with cues, shown by both drop targets.
class DropTest : public ::testing::TestWithParam<Target>
{
protected:
    // Loads the one-second base clip and sets a cue, which together with the title form the state
    // that expectUnchanged compares. `other` is half as long, so a wrong load also shows in the
    // length.
    void SetUp() override
    {
        MySharedData::getInstance()->deviceSetup.sampleRate = 48000.0;
        base = audio.wav ("base.wav", 1.0);
        other = audio.wav ("other.wav", 0.5);
        ASSERT_TRUE (loadAndSettle (p, base));
        p.getCueControl().setCue (3, 0.3f);
        pad.setSize (100, 100);
        viewer.setSize (300, 100);
        // The shown messages are kept outside the fixture, so old ones are dropped here. Otherwise
        // failedWith could match a failure from an earlier test.
        clearShownDisplayMessages();
    }
    void TearDown() override { clearShownDisplayMessages(); }

    bool isPad() const { return GetParam() == Target::pad; }
    // The two arms have different types, so one is cast to the shared interface to give the
    // conditional a common type.
    juce::DragAndDropTarget& target() { return isPad() ? static_cast<juce::DragAndDropTarget&> (pad) : viewer; }
    juce::FileDragAndDropTarget& fileTarget() { return isPad() ? static_cast<juce::FileDragAndDropTarget&> (pad) : viewer; }

    // Calls the drop handler directly without asking about interest first, so the handler has to
    // refuse bad input by itself.
    void dropText (const juce::String& text) { target().itemDropped (dragText (text)); }
    void dropFiles (const juce::StringArray& files) { fileTarget().filesDropped (files, 10, 10); }

    // Waits until the player has no load pending and its clip is idle.
    void settle()
    {
        // Pumps first because a drop may only have queued its work. Checked at once, the condition
        // below could hold before the load has begun.
        pump (50);
        ASSERT_TRUE (pumpUntil ([&] { return !p.isLoadPending() && !p.getClip().loading.load(); }, 60000));
    }
    // Waits for the path as well as the ready state, since the player is already ready with its
    // old clip when a drop is made.
    bool loaded (const juce::File& file)
    {
        return pumpUntil ([&] { return p.getClipPath() == file.getFullPathName() && p.isReady(); }, 60000);
    }
    // The player still holds its clip, cues and title.
    void expectUnchanged()
    {
        EXPECT_EQ (p.getClipPath(), base.getFullPathName());
        EXPECT_EQ (p.getClipLength(), 48000);
        EXPECT_FLOAT_EQ (p.getCueControl().getCue (3), 0.3f);
        EXPECT_EQ (p.getTitle(), title);
    }
    bool failedWith (const juce::String& name)
    {
        return pumpUntil ([&] { return getShownDisplayMessages().contains ("Load Failed: " + name); });
    }

    EditorShowing showing;
    AudioFolder audio;
    PlayerRig rig{512};
    SamplePlayer& p = *rig.player;
    SamplerPad pad{&p};
    WaveformViewer viewer{&p};
    juce::File base, other;
    // Evaluated while the fixture is built, before SetUp loads the base clip. That is why each
    // test reads the title again as its first step.
    juce::String title = p.getTitle();
};
} // namespace

TEST_P (DropTest, OneFileLoadsAndTwoLoadOnlyOnAViewer)
{
    title = p.getTitle();
    EXPECT_TRUE (fileTarget().isInterestedInFileDrag ({ other.getFullPathName() }));
    // Only the viewer takes a drag of two files.
    EXPECT_EQ (fileTarget().isInterestedInFileDrag ({ other.getFullPathName(), base.getFullPathName() }), !isPad());

    const auto third = audio.wav ("third.wav", 0.25);
    // The pad must ignore the pair even when it is dropped, while the viewer loads the first file
    // and leaves the second.
    dropFiles ({ third.getFullPathName(), other.getFullPathName() });
    if (isPad())
    {
        settle();
        expectUnchanged();
    }
    else
        EXPECT_TRUE (loaded (third));

    dropFiles ({ other.getFullPathName() });
    EXPECT_TRUE (loaded (other));
}

TEST_P (DropTest, BrokenFilesMissingPathsAndUnlistedPlugInsFailWithoutChangingThePlayer)
{
    title = p.getTitle();
    const auto text = audio.folder.getChildFile ("x.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio at all"));
    const auto truncated = audio.folder.getChildFile ("cut.wav");
    // The header now declares 10 * 48000 * 6 = 2880000 bytes of audio, far more than the
    // half-second file holds.
    ASSERT_TRUE (patchWavChunkSize (other, truncated, "data", 10 * 48000 * 6));

    for (const auto& file : { text, truncated })
    {
        SCOPED_TRACE (file.getFileName());
        dropFiles ({ file.getFullPathName() });
        EXPECT_TRUE (failedWith (file.getFileName()));
        settle();
        expectUnchanged();
    }
    for (const juce::String path : { "/nowhere/missing.wav", "/x/Other.vst3" })
    {
        SCOPED_TRACE (path);
        // Interest goes by the text alone: a path to a missing file is accepted for the drag, and
        // the failure comes only with the drop.
        EXPECT_TRUE (target().isInterestedInDragSource (dragText (path)));
        dropText (path);
        // The message carries just the part after the last slash, such as "missing.wav".
        EXPECT_TRUE (failedWith (path.fromLastOccurrenceOf ("/", false, false)));
        settle();
        expectUnchanged();
    }
}

TEST_P (DropTest, AddressesLoadTheirLocalCopyOrDownloadItOnceAndBadOnesTouchNothing)
{
    title = p.getTitle();
    StandInService service;
    ASSERT_GT (service.getPort(), 0);
    const ServiceBase serviceBase (service.getBaseUrl());
    // Each target gets a file name of its own, so the copy downloaded for one cannot satisfy the
    // other.
    const auto name = isPad() ? juce::String ("padclip.wav") : juce::String ("viewclip.wav");
    const ServedClip served (service, name, 24000);
    const auto address = service.getBaseUrl() + "API/Media/12/Drum_Kit/" + name;
    // Asks the client where it would keep this address, so the test can remove a copy left by an
    // earlier run. With one in place the first drop would load it and send no request.
    const auto local = p.getApi().getLocalFileForURL (juce::URL (address), false);
    ASSERT_NE (local, juce::File());
    local.deleteFile();

    // Bad addresses: nothing loads, nothing is asked for, and the viewer is not interested.
    for (const juce::String bad : { service.getBaseUrl() + "API/Media/%2e%2e/%2e%2e/x.wav", juce::String ("file:///etc/passwd"),
                                    juce::String ("ftp://h/a.wav"), juce::String ("clip.wav"), juce::String() })
    {
        SCOPED_TRACE (bad);
        // Only the viewer's answer is pinned down here. The drop below is made on both targets.
        if (!isPad())
            EXPECT_FALSE (target().isInterestedInDragSource (dragText (bad)));
        dropText (bad);
        settle();
        expectUnchanged();
    }
    EXPECT_TRUE (service.requests().empty());

    // Not here yet: one request, and the player changes only when the download reports.
    EXPECT_TRUE (target().isInterestedInDragSource (dragText (address)));
    // Dropped twice with no messages pumped between, so the second drop meets a download still
    // under way. The single request counted below shows that it joined the first or was ignored.
    dropText (address);
    dropText (address);
    expectUnchanged();
    EXPECT_TRUE (loaded (local));
    EXPECT_EQ (service.requestsTo ("API/Media/12/Drum_Kit/" + name).size(), 1u);

    // Here already: loaded at once, nothing asked for.
    ASSERT_TRUE (loadAndSettle (p, base));
    // The player was put back on the base clip just above, so `loaded` cannot succeed on the
    // earlier result. Emptying the request list makes the last check count this drop alone.
    service.clear();
    dropText (address);
    EXPECT_TRUE (loaded (local));
    EXPECT_TRUE (service.requestsTo ("API/Media/12/Drum_Kit/" + name).empty());
    local.deleteFile();
}

TEST_P (DropTest, PlugInsGoIntoThePadsChainOnly)
{
    title = p.getTitle();
    auto shared = MySharedData::getInstance();
    ASSERT_NE (shared->knownPlugins.getTypeForFile ("Gain"), nullptr);
    juce::VST3PluginFormat vst3;
    // A VST3 bundle keeps its binary three levels down, under Contents and a platform folder, so
    // three steps up lead to the bundle that the format scans.
    const auto bundle = juce::File (QL_TEST_PLUGIN_VST3).getParentDirectory().getParentDirectory().getParentDirectory();
    juce::OwnedArray<juce::PluginDescription> found;
    vst3.findAllTypesForFile (found, bundle.getFullPathName());
    ASSERT_FALSE (found.isEmpty());
    // Puts the plug-in on the shared list, so its path counts as a listed plug-in. The list is
    // shared with other tests, hence the removal at the end.
    shared->knownPlugins.addType (*found[0]);
    auto* host = p.getEffectsHost();
    ASSERT_NE (host, nullptr);

    if (isPad())
    {
        // Collects the names in the chain and passes over slots that return null.
        const auto slotNames = [&]
        {
            juce::StringArray names;
            for (int i = 0; i < host->getNumSlots(); ++i)
                if (auto slot = host->getSlot (i))
                    names.add (slot->getPendingDescription().name);
            return names;
        };
        // One drop at a time, as a hand makes them: each lands in the first empty slot once the last has loaded.
        dropText ("Gain");
        // Waits for the slot to be loaded, not just named. The second drop looks for the first
        // empty slot and should find the chain settled.
        ASSERT_TRUE (pumpUntil ([&]
        {
            for (int i = 0; i < host->getNumSlots(); ++i)
                if (auto slot = host->getSlot (i); slot != nullptr && slot->getPendingDescription().name == "Gain")
                    return slot->isLoaded();
            return false;
        }));
        dropText (found[0]->fileOrIdentifier);
        // Both names must be there at the same time, which shows that the second plug-in did not
        // replace the first.
        EXPECT_TRUE (pumpUntil ([&] { return slotNames().contains ("Gain") && slotNames().contains (found[0]->name); }))
            << slotNames().joinIntoString (", ");
        settle();
        expectUnchanged();
    }
    else
    {
        EXPECT_FALSE (target().isInterestedInDragSource (dragText ("Gain")));
        // The plug-in is on the list, yet the viewer treats its path as an audio file that fails
        // to load, and reports it by file name.
        dropText (found[0]->fileOrIdentifier);
        EXPECT_TRUE (failedWith (juce::File (found[0]->fileOrIdentifier).getFileName()));
        settle();
        expectUnchanged();
    }
    shared->knownPlugins.removeType (*found[0]);
}

// The lambda ends each test's name in Pad or Viewer instead of an index.
INSTANTIATE_TEST_SUITE_P (PadAndViewer, DropTest, ::testing::Values (Target::pad, Target::viewer),
                          [] (const auto& info) { return info.param == Target::pad ? "Pad" : "Viewer"; });

TEST (NavigatorDrops, AFileTheClipRefusesLeavesItAndSaysSo)
{
    EditorShowing showing;
    AudioFolder audio;
    PlayerRig rig (512);
    auto& p = *rig.player;
    const auto base = audio.wav ("base.wav", 1.0);
    ASSERT_TRUE (loadAndSettle (p, base));
    clearShownDisplayMessages();
    // The navigator loads into the player's clip directly, so this test reads path and length from
    // the clip and not from the player.
    WaveNavigator nav (&p);
    nav.setSize (300, 25);
    OnScreen screen (nav, { 100, 100, 300, 25 });

    const auto text = audio.folder.getChildFile ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    // Three kinds of refusal: a file that is not audio, a folder, and a path that does not exist.
    for (const auto& bad : { text, audio.folder, audio.folder.getChildFile ("gone.wav") })
    {
        SCOPED_TRACE (bad.getFullPathName());
        nav.filesDropped ({ bad.getFullPathName() }, 5, 5);
        EXPECT_TRUE (pumpUntil ([&] { return getShownDisplayMessages().contains ("Load Failed: " + bad.getFileName()); }));
        // The message may come while the clip is still marked as loading, so the path and length
        // are read only once that has ended.
        EXPECT_TRUE (pumpUntil ([&] { return !p.getClip().loading.load(); }));
        EXPECT_EQ (p.getClip().getPath(), base.getFullPathName());
        EXPECT_EQ (p.getClip().getNumSamples(), 48000);
    }

    // A good file goes straight into the clip.
    const auto other = audio.wav ("other.wav", 0.5);
    nav.filesDropped ({ other.getFullPathName() }, 5, 5);
    EXPECT_TRUE (pumpUntil ([&] { return p.getClip().getPath() == other.getFullPathName() && !p.getClip().loading.load(); }));
    // Half a second at 48000 is 24000 samples, against the 48000 of the clip it replaces.
    EXPECT_EQ (p.getClip().getNumSamples(), 24000);
    // No fixture clears the messages after this test, so it does so itself.
    clearShownDisplayMessages();
}
