// The transport panel of a player: its layout, the play-mode toggle, the launch button's blink, and the play and
// stop buttons' lit states, driven through real mouse events on a window.
#include "SamplerViewTestSupport.h"

#include "framework/MidiParam.h"
#include "sampler/SamplePlayerUI.h"
#include "ui/StyleSheet.h"

#include <gtest/gtest.h>

using namespace ql::test;

namespace
{
class TransportPanelTest : public ::testing::Test
{
protected:
    void SetUp() override { MySharedData::getInstance()->deviceSetup.sampleRate = 48000.0; }

    EditorShowing showing;
    PlayerRig rig{512};
    SamplePlayer& p = *rig.player;
};

// Arms the stop of a loop recording: live recording, then a launch press.
void armLoopRecording (PlayerRig& rig)
{
    auto& p = *rig.player;
    p.setPlayMode (0);
    p.serviceRequestsForTesting();
    rig.head.info.setPpqPosition (10000.0 / 24000.0);
    p.startLiveRecording();
    rig.run();
    rig.press (SamplePlayer::launchParam, 1.0f, 0.0);
    rig.run();
    rig.press (SamplePlayer::launchParam, 0.0f, 0.0);
    rig.run();
}
} // namespace

TEST_F (TransportPanelTest, LaysOutItsControlsAndHidesTheWaveformWhenNarrow)
{
    SamplePlayerUI panel (p);
    EXPECT_EQ (panel.getName(), "Transport");
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 300, 180));
    const std::pair<juce::Component*, juce::Rectangle<int>> layout[] = {
        { &panel.getWaveform(), { 0, 0, 300, 100 } },      { &panel.getLaunchButton(), { 0, 120, 60, 60 } },
        { &panel.getPlayButton(), { 60, 134, 20, 20 } },   { &panel.getStopButton(), { 80, 134, 20, 20 } },
        { &panel.getRecordButton(), { 60, 154, 20, 20 } }, { &panel.getStackButton(), { 80, 154, 20, 20 } },
        { &panel.getModeToggle(), { 225, 134, 75, 36 } },
    };
    for (const auto& [child, bounds] : layout)
    {
        EXPECT_EQ (child->getBounds(), bounds) << child->getName();
        EXPECT_TRUE (child->isVisible()) << child->getName();
    }
    // Bound parameters; launch and stop are momentary.
    EXPECT_EQ (panel.getLaunchButton().getParam(), &p.getParam (SamplePlayer::launchParam));
    EXPECT_EQ (panel.getStopButton().getParam(), &p.getParam (SamplePlayer::stopParam));
    EXPECT_EQ (panel.getPlayButton().getParam(), &p.getParam (SamplePlayer::playParam));
    EXPECT_EQ (panel.getRecordButton().getParam(), &p.getParam (SamplePlayer::recordParam));
    EXPECT_EQ (panel.getStackButton().getParam(), &p.getParam (SamplePlayer::stackParam));
    // Launch itself stays a plain parameter, carrying a press's velocity; only its button is momentary.
    EXPECT_EQ (p.getParam (SamplePlayer::launchParam).triggerMode, 0);
    EXPECT_FALSE (p.getParam (SamplePlayer::launchParam).isDiscrete());
    EXPECT_EQ (p.getParam (SamplePlayer::stopParam).triggerMode, 2);

    panel.setSize (90, 180);
    EXPECT_FALSE (panel.getWaveform().isVisible());
    EXPECT_EQ (panel.getModeToggle().getBounds(), juce::Rectangle<int> (225, 134, 75, 36));
    EXPECT_EQ (panel.getLaunchButton().getBounds(), juce::Rectangle<int> (0, 120, 60, 60));
}

TEST_F (TransportPanelTest, ModeToggleClicksStepThePlayMode)
{
    struct Row
    {
        double seconds;
        int from;
        int to;
    };
    // A bar is 2 s at 120 bpm: 1.6 s or more may loop.
    const Row rows[] = { { 2.0, 0, 1 }, { 2.0, 1, 2 }, { 2.0, 2, 0 }, { 1.0, 2, 1 }, { 61.0, 3, 3 } };
    SamplePlayerUI panel (p);
    OnScreen screen (panel, { 100, 100, 300, 180 });
    PeerMouse mouse (panel);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.seconds) + " s from " + juce::String (row.from));
        p.setClipForTesting (silentClip (row.seconds));
        p.setPlayMode (row.from);
        const auto before = render (panel.getModeToggle());
        mouse.click (260, 160);
        EXPECT_EQ (p.getPlayMode(), row.to);
        if (row.from != row.to)
            EXPECT_FALSE (samePixels (before, render (panel.getModeToggle())));
    }
}

TEST_F (TransportPanelTest, ArmedLaunchButtonBlinksWithTheClockOrTheBeatAndStopsAfterwards)
{
    SamplePlayerUI panel (p);
    OnScreen screen (panel, { 100, 100, 300, 180 });
    auto& launch = panel.getLaunchButton();
    juce::uint32 now = 5000;
    launch.clock = [&] { return now; };

    armLoopRecording (rig);
    ASSERT_EQ (p.getTransportState(), SamplePlayer::armed);
    ASSERT_TRUE (p.isLiveRecording());
    const auto base = launch.findColour (StyleSheet::sectionColourId);
    const auto lit = juce::Colours::darkred.withAlpha (0.7f);

    // Without a play head: lit from 300 to 599 ms after the blink started.
    // (The player ignores a null play head handed to it; the processor's own slot is emptied directly.)
    p.juce::AudioProcessor::setPlayHead (nullptr);
    ASSERT_EQ (p.getPlayHead(), nullptr);
    render (launch);
    EXPECT_TRUE (launch.isBlinking());
    struct Row
    {
        juce::uint32 after;
        bool lit;
    };
    for (const auto& row : { Row { 0, false }, Row { 299, false }, Row { 300, true }, Row { 599, true }, Row { 600, false } })
    {
        now = 5000 + row.after;
        render (launch);
        EXPECT_EQ (launch.getLastFace(), row.lit ? lit : base) << row.after;
    }

    // With a play head: odd beats are lit.
    p.setPlayHead (&rig.head);
    for (const auto& [ppq, on] : { std::pair (1.5, true), std::pair (2.5, false) })
    {
        rig.head.info.setPpqPosition (ppq);
        MySharedData::getInstance()->playHead.followHost (&rig.head);
        render (launch);
        EXPECT_EQ (launch.getLastFace(), on ? lit : base) << ppq;
    }

    // Leaving the armed state stops the timer at its next tick.
    p.clearAudio();
    ASSERT_TRUE (pumpUntil ([&]
    {
        rig.run();
        return p.getTransportState() != SamplePlayer::armed;
    }));
    EXPECT_TRUE (pumpUntil ([&] { return !launch.isBlinking(); }));
}

TEST_F (TransportPanelTest, PlayAndStopLightByThePlayersStateAndTinyButtonsDrawOnlyTheirIcon)
{
    p.setClipForTesting (silentClip (2.0));
    SamplePlayerUI panel (p);
    auto& play = panel.getPlayButton();
    auto& stop = panel.getStopButton();
    EXPECT_TRUE (stop.isLit());
    EXPECT_FALSE (play.isLit());
    const auto stopped = render (play);
    p.startForTesting (100.0);
    EXPECT_TRUE (play.isLit());
    EXPECT_FALSE (stop.isLit());
    EXPECT_FALSE (samePixels (stopped, render (play)));

    // 9 x 9: the icon alone, as the parameter's on icon draws itself there.
    stop.setSize (9, 9);
    p.startForTesting (100.0);
    juce::Image iconOnly (juce::Image::ARGB, 9, 9, true);
    {
        juce::Graphics g (iconOnly);
        makeButtonIconDrawable (*p.getParam (SamplePlayer::stopParam).getValueObject())
            ->drawWithin (g, juce::Rectangle<float> (0, 0, 9, 9).reduced (1.8f), juce::RectanglePlacement::centred, 1.0f);
    }
    EXPECT_TRUE (samePixels (render (stop), iconOnly));
}

TEST_F (TransportPanelTest, ClickingStopStopsThePlayer)
{
    p.setClipForTesting (silentClip (2.0));
    p.startForTesting (100.0);
    SamplePlayerUI panel (p);
    OnScreen screen (panel, { 100, 100, 300, 180 });
    PeerMouse mouse (panel);
    ASSERT_TRUE (p.isPlaying());
    mouse.press (90, 144);
    rig.run();
    mouse.release (90, 144);
    rig.run();
    EXPECT_FALSE (p.isPlaying());
}
