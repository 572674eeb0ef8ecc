// The cue row: its layout, selecting, placing, adding, removing and dragging cues on the cue waveform through
// the view range, and following the focused sampler without rebuilding its buttons needlessly.
#include "SamplerViewTestSupport.h"

#include "framework/MidiParam.h"
#include "sampler/CueControlUI.h"

#include <gtest/gtest.h>

using namespace ql::test;

namespace
{
// Each test starts with a ten-second silent clip and no cues. The row is 400 px wide, so while the
// whole clip is in view an x of 200 means position 0.5.
class CueRowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MySharedData::getInstance()->deviceSetup.sampleRate = 48000.0;
        p.setClipForTesting (silentClip (10.0));
        // Writing -1 empties a slot, so the cues a test finds are those it set itself.
        for (int i = 0; i < CueControl::numCues; ++i)
            p.getCueControl().setCue (i, -1.0f);
    }

    // The order matters: `p` is bound through `rig`, so the rig must be built first, and the
    // player is destroyed before `showing`.
    EditorShowing showing;
    PlayerRig rig{512};
    SamplePlayer& p = *rig.player;
};
} // namespace

TEST_F (CueRowTest, LaysOutTheWaveformButtonsAndBindsTheCueParameters)
{
    CueControlUI row (&p);
    OnScreen screen (row, { 100, 100, 400, 150 });
    EXPECT_EQ (row.getName(), "Sampler Cues");
    EXPECT_EQ (row.getWaveform().getBounds(), juce::Rectangle<int> (0, 0, 400, 100));
    EXPECT_EQ (row.getWaveform().getName(), "Cues");
    // Each cue takes 50 px, the cue button on the left half and its clear button on the right. Cue
    // 3 has them at x = 150 and x = 175. Both start 4 px below the waveform and end at the row's
    // bottom, 104 + 46 = 150.
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (row.getCueButton (i)->getBounds(), juce::Rectangle<int> (50 * i, 104, 25, 46)) << i;
        EXPECT_EQ (row.getClearButton (i)->getBounds(), juce::Rectangle<int> (25 + 50 * i, 104, 25, 46)) << i;
        EXPECT_EQ (row.getCueButton (i)->getParam(), &p.getParam (SamplePlayer::firstCueParam + i));
        EXPECT_EQ (row.getClearButton (i)->getParam(), &p.getParam (SamplePlayer::firstClearCueParam + i));
        EXPECT_EQ (row.getCueButton (i)->squareStyle, 3);
        EXPECT_TRUE ((bool)row.getClearButton (i)->getProperties()["square"]);
    }
    // The centres of these two buttons, (366, 14) and (386, 14), are the points that the plus and
    // minus test clicks.
    EXPECT_EQ (row.getWaveform().getAddButton().getBounds(), juce::Rectangle<int> (356, 4, 20, 20));
    EXPECT_EQ (row.getWaveform().getRemoveButton().getBounds(), juce::Rectangle<int> (376, 4, 20, 20));
    EXPECT_FALSE (row.getWaveform().getLoadButton().isVisible());
}

TEST_F (CueRowTest, ClicksSelectCuesOrPlaceAMarkerThatSeeks)
{
    CueControlUI row (&p);
    OnScreen screen (row, { 100, 100, 400, 150 });
    PeerMouse mouse (row);
    auto& wave = row.getWaveform();
    const auto len = p.getClipLength();
    // On 400 px these cues stand at x = 100 and x = 108, so a click at 104 is 4 px from both.
    p.getCueControl().setCue (2, 0.25f);
    p.getCueControl().setCue (5, 0.27f);

    // Both cues lie within 10 px of x = 104: the later one wins and the position stays.
    rig.run();
    const auto before = p.getPlayPosition();
    mouse.click (104, 50);
    EXPECT_EQ (wave.getSelectedCue(), 5);
    EXPECT_EQ (wave.getPendingMarker(), -1);
    rig.run();
    EXPECT_EQ (p.getPlayPosition(), before);
    EXPECT_TRUE (wave.getRemoveButton().isEnabled());

    // No cue is near x = 300, so the click drops the selection and leaves a marker at 300 / 400 =
    // 0.75 of the clip.
    mouse.click (300, 50);
    EXPECT_EQ (wave.getSelectedCue(), -1);
    EXPECT_EQ (wave.getPendingMarker(), 300);
    EXPECT_TRUE (wave.getAddButton().isEnabled());
    // The seek is a jump of the player's own: the next block starts at the target and plays on from there.
    rig.run();
    // One block of 512 samples has run since the jump, hence the 512 added to the target.
    EXPECT_EQ ((int)p.getPlayPosition(), (int)(len * 0.75) + 512);
}

TEST_F (CueRowTest, PlusStoresTheMarkerAsTheFirstEmptyCueAndMinusClearsTheSelection)
{
    CueControlUI row (&p);
    OnScreen screen (row, { 100, 100, 400, 150 });
    PeerMouse mouse (row);
    auto& wave = row.getWaveform();
    p.getCueControl().setCue (0, 0.9f);
    p.getCueControl().setCue (1, 0.95f);

    // The first click puts a marker at 200 / 400 = 0.5, the second hits the plus button. Slots 0
    // and 1 are taken, so the marker lands in slot 2, which becomes the selection.
    mouse.click (200, 50);
    mouse.click (366, 14);
    EXPECT_FLOAT_EQ (p.getCueControl().getCue (2), 0.5f);
    EXPECT_EQ (wave.getSelectedCue(), 2);
    EXPECT_EQ (wave.getPendingMarker(), -1);

    mouse.click (386, 14);
    EXPECT_LT (p.getCueControl().getCue (2), 0.0f);
    EXPECT_EQ (wave.getSelectedCue(), -1);

    // All eight set: nothing changes and the marker stays.
    for (int i = 0; i < 8; ++i)
        p.getCueControl().setCue (i, 0.1f * (float)i + 0.05f);
    const auto cues = cuesOf (p);
    // The first cue, at 0.05, stands at x = 20. A click exactly 10 px away no longer selects it
    // and places a marker instead.
    mouse.click (10, 50);
    ASSERT_EQ (wave.getPendingMarker(), 10);
    // Called directly, so the refusal is checked in the method itself, whatever state the plus
    // button is in.
    wave.addCueAtMarker();
    EXPECT_EQ (cuesOf (p), cues);
    EXPECT_EQ (wave.getPendingMarker(), 10);
}

TEST_F (CueRowTest, DraggingTheSelectedCueMovesIt)
{
    CueControlUI row (&p);
    OnScreen screen (row, { 100, 100, 400, 150 });
    PeerMouse mouse (row);
    p.getCueControl().setCue (3, 0.5f);
    // The press has to hit the cue at x = 200 and select it, since the drag moves the selected
    // cue. The last drag point, 100 / 400, gives the 0.25 expected below.
    mouse.press (200, 50);
    ASSERT_EQ (row.getWaveform().getSelectedCue(), 3);
    mouse.drag (150, 50);
    mouse.drag (100, 50);
    mouse.release (100, 50);
    EXPECT_FLOAT_EQ (p.getCueControl().getCue (3), 0.25f);
}

TEST_F (CueRowTest, ZoomedByTheNavigatorClicksHitTheCuesItShows)
{
    p.setClipForTesting (silentClip (90.0));
    CueControlUI row (&p);
    OnScreen screen (row, { 100, 100, 400, 150 });
    PeerMouse mouse (row);
    auto& wave = row.getWaveform();
    wave.refresh();
    auto* nav = wave.getNavigator();
    ASSERT_TRUE (nav != nullptr && nav->isVisible());
    EXPECT_EQ (nav->getBounds(), juce::Rectangle<int> (1, 75, 398, 25));
    // The view now runs from 0.25 to 0.75, so x stands for 0.25 + 0.5 * x / 400. A click at 200
    // means 0.5, where cue 4 is put.
    nav->rangeStart = 0.25;
    nav->rangeSpan = 0.5;
    // Writing the two fields tells nobody. The change message passes them on, and it arrives
    // later, so the test waits for the waveform's view to move before it clicks.
    nav->sendChangeMessage();
    ASSERT_TRUE (pumpUntil ([&] { return wave.getViewStart() == 0.25f; }));
    p.getCueControl().setCue (4, 0.5f);
    mouse.click (200, 30);
    EXPECT_EQ (wave.getSelectedCue(), 4);

    // A marker seeks through the view as well: x = 100 is 0.375 of the clip.
    mouse.click (100, 30);
    rig.run();
    EXPECT_EQ ((int)p.getPlayPosition(), (int)(p.getClipLength() * 0.375) + 512);
}

TEST_F (CueRowTest, FollowsTheFocusedSamplerAndKeepsItsButtonsOtherwise)
{
    // Declared before the row, so this player outlives the row that ends up pointing at it.
    PlayerRig otherRig (512);
    auto& other = *otherRig.player;
    other.setClipForTesting (silentClip (2.0));
    CueControlUI row (&p);
    OnScreen screen (row, { 100, 100, 400, 150 });

    // The focused processor is something else (as the deck would be) and the focused sampler is this one.
    PlayerRig deckStandIn (512);
    p.makeFocusedSampler();
    deckStandIn.player->makeFocused();
    // The address identifies the button object. It must stay the same over ten pumps although the
    // focused processor is not this sampler.
    auto* first = row.getCueButton (0);
    for (int i = 0; i < 10; ++i)
    {
        pump (100);
        EXPECT_EQ (row.getCueButton (0), first);
    }

    other.makeFocusedSampler();
    // The row switches while messages are pumped, not inside makeFocusedSampler, so the new
    // bindings can be checked only after this wait.
    ASSERT_TRUE (pumpUntil ([&] { return row.getSampler() == &other; }));
    EXPECT_EQ (row.getCueButton (0)->getParam(), &other.getParam (SamplePlayer::firstCueParam));
    EXPECT_EQ (row.getWaveform().getSamplePlayer(), &other);
}
