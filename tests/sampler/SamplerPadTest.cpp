// One sampler pad on a window: the momentary launch area, focusing, the audio browser for an empty player, the
// load and learn menu, the level ring (and none for a recording without length), and the drag out of the pad.
#include "SamplerViewTestSupport.h"

#include "framework/MidiParam.h"
#include "library/LibraryManager.h"
#include "sampler/SamplerPad.h"

#include <gtest/gtest.h>

#include <set>

using namespace ql::test;

namespace
{
// A pad whose menu and outgoing file drags are recorded instead of shown.
struct RecordingPad : SamplerPad
{
    using SamplerPad::SamplerPad;
    void showMenu (juce::PopupMenu& menu, std::function<void (int)> onResult) override
    {
        shownMenu = menu;
        resultHandler = std::move (onResult);
        ++menus;
    }
    void startExternalDrag (const juce::StringArray& files) override { draggedOut.add (files); }

    juce::PopupMenu shownMenu;
    std::function<void (int)> resultHandler;
    int menus = 0;
    juce::Array<juce::StringArray> draggedOut;
};

class SamplerPadTest : public ::testing::Test
{
protected:
    void SetUp() override { MySharedData::getInstance()->deviceSetup.sampleRate = 48000.0; }
    void TearDown() override
    {
        closeAllScreens();
        pump (20);
    }

    EditorShowing showing;
    PlayerRig rig{512};
    SamplePlayer& p = *rig.player;
};
} // namespace

TEST_F (SamplerPadTest, TheUpperLeftAreaLaunchesWhileHeldAndEveryPressFocuses)
{
    p.setClipForTesting (silentClip (2.0));
    RecordingPad pad (&p);
    OnScreen screen (pad, { 100, 100, 100, 100 });
    PeerMouse mouse (pad);
    auto& launch = p.getLaunchParam();

    mouse.press (25, 25);
    EXPECT_EQ (launch.getValue(), 1.0f);
    EXPECT_TRUE (launch.isInGesture());
    EXPECT_TRUE (p.isFocused());
    mouse.release (25, 25);
    EXPECT_EQ (launch.getValue(), 0.0f);
    EXPECT_FALSE (launch.isInGesture());

    // Outside the area (or on its edges) a press only focuses.
    PlayerRig otherRig (512);
    otherRig.player->makeFocused();
    for (const auto at : { juce::Point<float> (75, 75), juce::Point<float> (60, 20), juce::Point<float> (20, 56) })
    {
        otherRig.player->makeFocused();
        mouse.press (at.x, at.y);
        EXPECT_EQ (launch.getValue(), 0.0f) << at.toString();
        EXPECT_TRUE (p.isFocused()) << at.toString();
        mouse.release (at.x, at.y);
    }
}

TEST_F (SamplerPadTest, AnEmptyPadOpensTheAudioBrowser)
{
    RecordingPad pad (&p);
    OnScreen screen (pad, { 100, 100, 100, 100 });
    PeerMouse mouse (pad);
    mouse.click (75, 75);
    EXPECT_TRUE (onDesktop<Screen>().empty());
    mouse.click (25, 25);
    EXPECT_EQ (p.getLaunchParam().getValue(), 0.0f);
    EXPECT_TRUE (pumpUntil ([] { return openScreenTitle() == "Browse Audio"; }));
}

TEST_F (SamplerPadTest, TheRightButtonMenuOffersLoadAndLearnAndHandsTheResultOn)
{
    // Tracks in the library and a message mapped to the launch: the menu holds load and learn entries alike.
    AudioFolder audio;
    auto* library = MySharedData::getInstance()->getLibraryManager();
    ASSERT_TRUE (pumpUntil ([&] { return library->isLoaded(); }));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (library->addScannedTrack (audio.wav ("padTrack" + juce::String (i) + ".wav", 0.01)).isValid());
    p.getLaunchParam().addMidiMapEntry (MidiMapEntry (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 100), {}));

    RecordingPad pad (&p);
    OnScreen screen (pad, { 100, 100, 100, 100 });
    PeerMouse mouse (pad);
    mouse.send ({ 50, 50 }, juce::ModifierKeys::rightButtonModifier);
    mouse.release (50, 50);
    ASSERT_EQ (pad.menus, 1);
    const auto* load = findSubMenu (pad.shownMenu, "Load");
    const auto* learn = findSubMenu (pad.shownMenu, "Learn");
    ASSERT_NE (load, nullptr);
    ASSERT_NE (learn, nullptr);
    juce::StringArray names;
    for (const auto& entry : entriesOf (*load))
        if (entry.text.isNotEmpty())
            names.add (entry.text);
    EXPECT_EQ (names, juce::StringArray ({ "Samples", "Tracks", "Load File", "Scan for Audio", "Browse Online" }));
    const auto learnIds = allIdsOf (*learn);
    for (const auto id : { 221, 222, 223 })
        EXPECT_NE (std::find (learnIds.begin(), learnIds.end(), id), learnIds.end()) << id;
    EXPECT_EQ (p.getLaunchParam().getValue(), 0.0f);
    // No two entries share an id, so a choice reaches only the handler it is meant for.
    const auto ids = allIdsOf (pad.shownMenu);
    EXPECT_EQ (std::set<int> (ids.begin(), ids.end()).size(), ids.size());

    // "Load File" reaches the player: its chooser opens.
    juce::String chooserTitle;
    SamplePlayer::launchChooserForTesting = [&] (const juce::String& title, const juce::String&, int) { chooserTitle = title; };
    pad.resultHandler (SamplePlayer::loadFileMenuId);
    SamplePlayer::launchChooserForTesting = nullptr;
    EXPECT_EQ (chooserTitle, "Load Audio");
}

TEST_F (SamplerPadTest, LevelRingFollowsTheClipAndARecordingWithoutLengthDrawsNone)
{
    AudioFolder audio;
    ASSERT_TRUE (loadAndSettle (p, audio.wav ("tone.wav", 2.0, 0.25f)));
    RecordingPad pad (&p);
    OnScreen screen (pad, { 100, 100, 100, 100 });
    render (pad);
    const auto ring = pad.getLevelRing().getBounds();
    EXPECT_FALSE (ring.isEmpty());
    // Everything lies in the lower half: the level shape above the flipped copy.
    EXPECT_GE (ring.getY(), 50.0f);
    EXPECT_LE (ring.getBottom(), 50.0f + 37.5f + 0.01f);

    PlayerRig recorderRig (512);
    auto& recorder = *recorderRig.player;
    recorder.setPlayMode (1);
    recorder.serviceRequestsForTesting();
    recorder.startLiveRecording();
    recorderRig.run();
    ASSERT_TRUE (recorder.isLiveRecording());
    // The moment between the start of a recording and its first bar of room: audio, but no length yet.
    recorder.setClipForTesting (juce::AudioBuffer<float> (2, 0));
    ASSERT_TRUE (recorder.hasAudio());
    RecordingPad recording (&recorder);
    recording.setSize (100, 100);
    ASSERT_EQ (recorder.getClipLength(), 0);
    render (recording);
    EXPECT_TRUE (recording.getLevelRing().isEmpty());
}

TEST_F (SamplerPadTest, TheClipIsDraggedOutOnlyWhenOwnedAndFarOutside)
{
    AudioFolder audio;
    const auto owned = audio.wav ("kick.wav", 1.0);
    ASSERT_TRUE (loadAndSettle (p, owned));
    RecordingPad pad (&p);
    OnScreen screen (pad, { 100, 100, 100, 100 });
    PeerMouse mouse (pad);

    mouse.press (80, 80);
    mouse.drag (150, 80); // outside, but only 70 px away
    EXPECT_TRUE (pad.draggedOut.isEmpty());
    mouse.drag (300, 80);
    mouse.release (300, 80);
    ASSERT_EQ (pad.draggedOut.size(), 1);
    EXPECT_EQ (pad.draggedOut[0], juce::StringArray (owned.getFullPathName()));

    // A store preview stays in.
    const auto preview = audio.wav ("snare_p.wav", 1.0);
    ASSERT_TRUE (loadAndSettle (p, preview));
    mouse.press (80, 80);
    mouse.drag (300, 80);
    mouse.release (300, 80);
    EXPECT_EQ (pad.draggedOut.size(), 1);
}
