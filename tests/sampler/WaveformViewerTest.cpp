// The waveform viewer on a real window: what it paints in each state of its player, the cached level outline
// against the level mapping, pressing, scrubbing and releasing, the load button, the navigator's zoom and the
// cue markers.
#include "SamplerViewTestSupport.h"

#include "framework/MidiParam.h"
#include "sampler/WaveformViewer.h"
#include "ui/StyleSheet.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ql::test;

namespace
{
// GoogleTest builds a new fixture for each test, so cues, clip and play position don't carry over
// from one test to the next. Members go away in reverse order of declaration: the rig with its
// player first, then showing.
class WaveformViewerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The argument is the block size the position checks count on: after one rig->run() the
        // tests expect the player 512 samples past the point it jumped to.
        rig = std::make_unique<PlayerRig> (512);
        // The sample counts in the tests assume this rate. A 2 s clip is 96000 samples, so
        // startForTesting (48000.0) means its middle, and a clip of 99.0 / 48000.0 seconds is 99
        // samples long.
        MySharedData::getInstance()->deviceSetup.sampleRate = 48000.0;
        // A new player spreads its cues over the clip; these tests place the ones they need.
        for (int i = 0; i < CueControl::numCues; ++i)
            player().getCueControl().setCue (i, -1.0f);
    }
    // Runs before the rig is destroyed. Pumping the message loop after closing the screens lets
    // messages still queued for them be handled while the player exists.
    void TearDown() override
    {
        closeAllScreens();
        pump (20);
    }

    SamplePlayer& player() { return *rig->player; }

    // A viewer of the player on a window of its own.
    struct Shown
    {
        // The window and the mouse both work on the viewer, so it has to be declared before them:
        // it is then built first and destroyed last. The window's size is the viewer's size in the
        // tests, which lets pixel positions be worked out from w and h.
        Shown (SamplePlayer& p, int w, int h) : viewer (&p), screen (viewer, { 100, 100, w, h }), mouse (viewer) {}
        WaveformViewer viewer;
        OnScreen screen;
        PeerMouse mouse;
    };

    EditorShowing showing;
    std::unique_ptr<PlayerRig> rig;
};

// The colour comes back with the alpha the style gives it. Rendered pixels are opaque where the
// viewer fills its background, so exact comparisons have to add withAlpha (1.0f) first.
juce::Colour background (WaveformViewer& v)
{
    return v.findColour (StyleSheet::trackColourId);
}
} // namespace

// In the first part one size is narrow but tall and the other low but wide, so falling short in a
// single dimension has to be enough to keep the viewer blank.
TEST_F (WaveformViewerTest, TooSmallDrawsNothingAndCompactDrawsOnlyTheBarAndDot)
{
    player().setClipForTesting (silentClip (2.0));
    for (const auto size : { juce::Point<int> (69, 100), juce::Point<int> (300, 9) })
    {
        Shown shown (player(), size.x, size.y);
        const auto image = render (shown.viewer);
        // Holds the place and colour of the first painted pixel, which ends both loops and gives a
        // failure message that says where something was drawn.
        juce::String first;
        for (int y = 0; y < image.getHeight() && first.isEmpty(); ++y)
            for (int x = 0; x < image.getWidth() && first.isEmpty(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    first = juce::String (x) + "," + juce::String (y) + " " + hex (image.getPixelAt (x, y));
        EXPECT_TRUE (first.isEmpty()) << size.toString() << " " << first;
    }

    // Gives marker 0 a cue to stand on, so the loop at the end shows that the compact form hides
    // the markers and not merely that there was nothing to mark.
    player().getCueControl().setCue (0, 0.4f);
    // 48000 of 96000 samples is half the clip, which puts the dot at x = 100 in a 200 px wide
    // viewer.
    player().startForTesting (48000.0);
    Shown shown (player(), 200, 30);
    const auto image = render (shown.viewer);
    // Grey bar (5, 13, 190, 4) with rounded ends; a white dot of 22.5 px centred at (100, 15).
    EXPECT_TRUE (near (image.getPixelAt (20, 14), juce::Colours::grey));
    EXPECT_TRUE (near (image.getPixelAt (180, 15), juce::Colours::grey));
    EXPECT_EQ (image.getPixelAt (20, 10).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (2, 15).getAlpha(), 0);
    // The dot's radius is 11.25 px. The four outer points lie 9 px from the centre and must be
    // white, while (87, 4) further down is about 17 px away and must stay clear.
    for (const auto at : { juce::Point<int> (100, 15), juce::Point<int> (91, 15), juce::Point<int> (109, 15),
                           juce::Point<int> (100, 6), juce::Point<int> (100, 24) })
        EXPECT_TRUE (near (image.getPixelAt (at.x, at.y), juce::Colours::white)) << at.toString();
    EXPECT_EQ (image.getPixelAt (100 - 13, 4).getAlpha(), 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE (shown.viewer.getIndicator (i).isVisible());
}

// Without a clip the viewer shows a text hint, and during a download a progress display. The
// outline path has to stay empty, since there are no levels to draw.
TEST_F (WaveformViewerTest, EmptyAndDownloadingPlayersShowTextOrProgressAndNoOutline)
{
    Shown shown (player(), 300, 100);
    auto& v = shown.viewer;
    const auto bg = background (v);
    auto image = render (v);
    EXPECT_TRUE (v.getWaveformPath().isEmpty());
    // The hint lies in the lower half; above it only the load button differs from the background.
    int lowerTextPixels = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x)
        {
            // What remains after leaving out the background and the load button is taken to be the
            // hint's text. Such a pixel in the upper half fails the test.
            if (image.getPixelAt (x, y) == bg.withAlpha (1.0f) || v.getLoadButton().getBounds().contains (x, y))
                continue;
            EXPECT_GE (y, 50) << x << ", " << y;
            ++lowerTextPixels;
        }
    // The loop above would also pass on a viewer that draws no hint, so a minimum number of text
    // pixels is required.
    EXPECT_GT (lowerTextPixels, 30);

    // Half of 300 px is x = 150, and the two pixels checked lie 10 px to either side of it. At 160
    // the text colour is laid over the background, at 140 the background is bare.
    player().setDownloadStateForTesting (true, 0.5f);
    image = render (v);
    const auto text = v.findColour (StyleSheet::textColourId);
    EXPECT_TRUE (near (image.getPixelAt (160, 52), bg.withAlpha (1.0f).overlaidWith (text))) << hex (image.getPixelAt (160, 52));
    EXPECT_TRUE (near (image.getPixelAt (140, 52), bg));
    player().setDownloadStateForTesting (false, -1.0f);
}

TEST_F (WaveformViewerTest, AClipDrawsAMirroredOutlineUnlessFewerThanAHundredSamplesAreInView)
{
    AudioFolder audio;
    ASSERT_TRUE (loadAndSettle (player(), audio.wav ("tone.wav", 2.0, 0.25f)));
    Shown shown (player(), 300, 100);
    auto& v = shown.viewer;
    v.refresh();
    const auto image = render (v);
    const auto bg = background (v).withAlpha (1.0f);
    // Counts the columns that have paint both above and below the middle line. The scan leaves out
    // 10 px at the left and right and the band from y = 45 to 54, so a bare middle line does not
    // count as an outline.
    int columns = 0;
    for (int x = 10; x < 290; ++x)
    {
        bool above = false, below = false;
        for (int y = 5; y < 45; ++y)
            above = above || image.getPixelAt (x, y) != bg;
        for (int y = 55; y < 80; ++y)
            below = below || image.getPixelAt (x, y) != bg;
        columns += above && below ? 1 : 0;
    }
    // 280 columns are examined, so at most 29 may lack paint on one side, which leaves room for
    // spots where the tone is close to zero.
    EXPECT_GT (columns, 250);

    // 99 samples in view: no outline.
    player().setClipForTesting (silentClip (99.0 / 48000.0));
    v.rebuildWaveformPath();
    EXPECT_TRUE (v.getWaveformPath().isEmpty());
}

TEST_F (WaveformViewerTest, OutlineHeightFollowsTheLevelInDecibels)
{
    // v = clamp ((dB + 48) / 51, 0, 1) above and below the middle line, fitted 4 px in from every edge.
    struct Row
    {
        float level, v;
    };
    // In decibels the rows are 0, -20, -48 and minus infinity. The third lands exactly on the
    // lower end of the range, the last lies below it and is clamped, and both give a flat outline.
    const Row rows[] = { { 1.0f, 48.0f / 51.0f }, { 0.1f, 28.0f / 51.0f }, { std::pow (10.0f, -48.0f / 20.0f), 0.0f },
                         { 0.0f, 0.0f } };
    player().setClipForTesting (silentClip (2.0));
    Shown shown (player(), 300, 100);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.level);
        player().setWaveformLevelForTesting (row.level);
        // A new test level does not make the cached outline stale, and setting the size it already
        // has would do nothing. Going to 301 px and back forces a rebuild with the new level at
        // the original size.
        shown.viewer.setSize (301, 100);
        shown.viewer.setSize (300, 100);
        const auto bounds = shown.viewer.getWaveformPath().getBounds();
        // Fitting 100 px between two 4 px margins scales by 0.92. For level 0.1, v is 0.549, so
        // top = (50 - 27.45) * 0.92 + 4 = 24.75 and bottom = 77.45 * 0.92 + 4 = 75.25.
        const auto top = (50.0f - row.v * 50.0f) * 0.92f + 4.0f, bottom = (50.0f + row.v * 50.0f) * 0.92f + 4.0f;
        EXPECT_NEAR (bounds.getY(), top, 0.05f);
        EXPECT_NEAR (bounds.getBottom(), bottom, 0.05f);
    }
    player().setWaveformLevelForTesting (-1.0f);
}

TEST_F (WaveformViewerTest, OutlineIsBuiltAgainOnlyWhenSizeViewOrClipChange)
{
    player().setClipForTesting (silentClip (2.0));
    player().setWaveformLevelForTesting (0.5f);
    Shown shown (player(), 300, 100);
    auto& v = shown.viewer;
    // Brings the cache up to date first, so the count taken next does not include a build that was
    // still due.
    v.rebuildWaveformPath();
    const auto built = v.getOutlineBuildCount();
    for (int i = 0; i < 5; ++i)
    {
        render (v);
        v.rebuildWaveformPath();
    }
    // Gives the viewer's timer time to run as well, since a periodic refresh must not rebuild the
    // outline either.
    pump (150);
    EXPECT_EQ (v.getOutlineBuildCount(), built);
    // A resize rebuilds on the spot, so the count is read without another call. The clip change
    // below is picked up by the explicit rebuild, even though the size stays the same.
    v.setSize (320, 100);
    EXPECT_EQ (v.getOutlineBuildCount(), built + 1);
    player().setClipForTesting (silentClip (3.0));
    v.rebuildWaveformPath();
    EXPECT_EQ (v.getOutlineBuildCount(), built + 2);
    player().setWaveformLevelForTesting (-1.0f);
}

TEST_F (WaveformViewerTest, PlayMarkerAndDragFrame)
{
    player().setClipForTesting (silentClip (2.0));
    // Level 0.01 is -40 dB, so v is 8 / 51 and the outline reaches about 7 px from the middle
    // line. Row 2, where the marker is sampled, stays free of it.
    player().setWaveformLevelForTesting (0.01f);
    // 0.3 of the 96000 samples falls at 0.3 * 300 = 90 px.
    player().startForTesting (96000.0 * 0.3);
    Shown shown (player(), 300, 100);
    auto& v = shown.viewer;
    const auto x = (int)v.getPlayheadX();
    EXPECT_EQ (x, 90);
    auto image = render (v);
    const auto bg = background (v);
    const auto marker = bg.withAlpha (1.0f).interpolatedWith (juce::Colours::white, 0.66f);
    EXPECT_TRUE (near (image.getPixelAt (x, 2), marker, 12)) << hex (image.getPixelAt (x, 2));
    EXPECT_FALSE (near (image.getPixelAt (x + 6, 2), marker, 12));

    v.itemDragEnter (dragText ("Sample"));
    image = render (v);
    // Two opposite corners, plus the second pixel in from the left and from the top, so the frame
    // has to be at least 2 px thick on those sides.
    for (const auto at : { juce::Point<int> (0, 0), juce::Point<int> (1, 50), juce::Point<int> (299, 99), juce::Point<int> (150, 1) })
        EXPECT_TRUE (near (image.getPixelAt (at.x, at.y), juce::Colours::greenyellow)) << at.toString();
    v.itemDragExit (dragText ("Sample"));
    image = render (v);
    EXPECT_FALSE (near (image.getPixelAt (0, 0), juce::Colours::greenyellow));
    player().setWaveformLevelForTesting (-1.0f);
}

TEST_F (WaveformViewerTest, PressJumpsDragScrubsAndReleaseLeavesThePositionWithFreqAtOne)
{
    player().setClipForTesting (silentClip (10.0));
    const auto len = player().getClipLength();
    Shown shown (player(), 300, 100);
    auto& v = shown.viewer;
    auto& mouse = shown.mouse;

    // A press jumps: the next block starts at the press point and the player plays on from there.
    mouse.press (150, 50);
    EXPECT_TRUE (player().waveformHeld.load());
    EXPECT_TRUE (player().isFocused());
    // Runs one block of 512 samples. The press at x = 150 of 300 asks for the middle of the clip,
    // so the block ends 512 samples beyond it.
    rig->run();
    EXPECT_EQ ((int)player().getPlayPosition(), (int)(len * 0.5) + 512);

    // A drag sets the scrub target, and the timer scrubs towards it through "Freq".
    mouse.drag (60, 50);
    EXPECT_DOUBLE_EQ (v.getScrubTarget(), len * 0.2);
    // The scrub speed is set from the timer and not from the drag itself, so messages have to be
    // pumped before "Freq" moves away from 1.
    EXPECT_TRUE (pumpUntil ([&] { return player().getFreqParam().getPlainValue() != 1.0f; }));

    // Stopped while held, the release jumps to the release point, and "Freq" is 1 again whatever the drag did.
    player().getParam (SamplePlayer::stopParam).setNormalisedValue (1.0f, true, 0.0);
    rig->run();
    player().getParam (SamplePlayer::stopParam).setNormalisedValue (0.0f, true, 0.0);
    rig->run();
    ASSERT_FALSE (player().isPlaying());
    mouse.release (225, 50);
    EXPECT_EQ (v.getScrubTarget(), -1.0);
    EXPECT_FALSE (player().waveformHeld.load());
    EXPECT_EQ (player().getFreqParam().getPlainValue(), 1.0f);
    // One sample later the player is there, give or take one sample at the fastest scrubbing rate (the rate
    // is smoothed back to 1 over the following blocks).
    rig->runBlock (1);
    EXPECT_NEAR (player().getPlayPosition(), (double)(int)(len * 0.75), 16.0);
}

TEST_F (WaveformViewerTest, ZoomedByTheNavigatorAPressJumpsThroughTheView)
{
    player().setClipForTesting (silentClip (90.0));
    const auto len = player().getClipLength();
    Shown shown (player(), 300, 100);
    auto& v = shown.viewer;
    v.refresh();
    auto* nav = v.getNavigator();
    ASSERT_NE (nav, nullptr);
    EXPECT_TRUE (nav->isVisible());
    // The view takes the navigator's range over through a change message, which JUCE delivers
    // later on the message thread; hence the wait. A press at x = 150 then maps to 0.25 + 0.5 *
    // 0.5 = 0.5 of the clip.
    nav->rangeStart = 0.25;
    nav->rangeSpan = 0.5;
    nav->sendChangeMessage();
    ASSERT_TRUE (pumpUntil ([&] { return v.getViewStart() == 0.25f && v.getViewSpan() == 0.5f; }));

    shown.mouse.press (150, 30);
    rig->run();
    EXPECT_EQ ((int)player().getPlayPosition(), (int)(len * 0.5) + 512);
    shown.mouse.release (150, 30);
}

TEST_F (WaveformViewerTest, LoadButtonClearsALoadedPlayerOrOpensTheAudioBrowser)
{
    player().setClipForTesting (silentClip (2.0));
    ASSERT_TRUE (player().hasAudio());
    {
        Shown shown (player(), 300, 100);
        shown.viewer.refresh();
        EXPECT_EQ (shown.viewer.getLoadButton().getBounds(), juce::Rectangle<int> (280, 2, 18, 18));
        EXPECT_TRUE (shown.viewer.getLoadButton().getToggleState());
        // The middle of the small button: 280 + 9 and 2 + 9. The inner scope closes this window
        // before the next viewer shows the player it has just emptied.
        shown.mouse.click (289, 11);
        EXPECT_FALSE (player().hasAudio());
        EXPECT_FALSE (shown.viewer.getLoadButton().getToggleState());
    }
    Shown shown (player(), 300, 100);
    shown.viewer.refresh();
    // Without audio the button is larger and sits centred above the middle line; (150, 37) is its
    // middle.
    EXPECT_EQ (shown.viewer.getLoadButton().getBounds(), juce::Rectangle<int> (138, 25, 25, 25));
    shown.mouse.click (150, 37);
    EXPECT_TRUE (pumpUntil ([] { return openScreenTitle() == "Browse Audio"; }));
}

TEST_F (WaveformViewerTest, TheNavigatorShowsOnlyForLongClipsAndItsDragsZoomTheView)
{
    player().setClipForTesting (silentClip (30.0));
    Shown shown (player(), 300, 100);
    auto& v = shown.viewer;
    v.refresh();
    EXPECT_FALSE (v.getNavigator()->isVisible());
    player().setClipForTesting (silentClip (61.0));
    v.refresh();
    auto* nav = v.getNavigator();
    ASSERT_TRUE (nav->isVisible());
    // The navigator is 298 px wide and starts at x = 1, so the rows below turn a pointer position
    // into a fraction of the clip by dividing by 298.
    EXPECT_EQ (nav->getBounds(), juce::Rectangle<int> (1, 75, 298, 25));

    struct Row
    {
        double span;
        float x, dy;
        double start, newSpan;
    };
    // Up widens (150 px is a whole clip), the span stays at 0.05 or more and the window inside the clip.
    const Row rows[] = { { 0.1, 149.0f, -150.0f, 0.0, 1.0 }, { 0.1, 149.0f, 150.0f, 149.0 / 298.0 - 0.025, 0.05 },
                         { 0.2, 297.0f, 0.0f, 0.8, 0.2 }, { 0.2, 0.0f, 0.0f, 0.0, 0.2 } };
    PeerMouse mouse (v);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.dy);
        nav->rangeSpan = row.span;
        mouse.press (nav->getX() + row.x, 87);
        // (A drag that ends where it began still moves on the way: the mouse never sends a drag without motion.)
        mouse.drag (nav->getX() + row.x, 88 + row.dy);
        mouse.drag (nav->getX() + row.x, 87 + row.dy);
        mouse.release (nav->getX() + row.x, 87 + row.dy);
        EXPECT_NEAR (nav->rangeSpan, row.newSpan, 1.0e-6);
        EXPECT_NEAR (nav->rangeStart, row.start, 1.0e-6);
        EXPECT_TRUE (pumpUntil ([&] { return std::abs (v.getViewStart() - (float)row.start) < 1.0e-6f
                                             && std::abs (v.getViewSpan() - (float)row.newSpan) < 1.0e-6f; }));
    }
}

TEST_F (WaveformViewerTest, CueMarkersSitOnTheirCuesAndMoveOrEmptyThem)
{
    player().setClipForTesting (silentClip (90.0));
    player().getCueControl().setCue (2, 0.5f);
    player().getCueControl().setCue (3, 0.1f);
    Shown shown (player(), 300, 100);
    auto& v = shown.viewer;
    v.refresh();
    auto& marker = v.getIndicator (2);
    EXPECT_TRUE (marker.isVisible());
    // Cue 0.5 lies at x = 150 and the marker is 20 px wide, centred on it. Zoomed to 0.25..0.75
    // below, (0.5 - 0.25) / 0.5 gives the same place, while cue 0.1 falls outside the view and is
    // hidden.
    EXPECT_EQ (marker.getBounds(), juce::Rectangle<int> (140, 1, 20, 98));
    EXPECT_TRUE (v.getIndicator (3).isVisible());
    EXPECT_FALSE (v.getIndicator (0).isVisible());

    v.getNavigator()->rangeStart = 0.25;
    v.getNavigator()->rangeSpan = 0.5;
    v.getNavigator()->sendChangeMessage();
    ASSERT_TRUE (pumpUntil ([&] { return v.getViewStart() == 0.25f; }));
    EXPECT_EQ (marker.getBounds(), juce::Rectangle<int> (140, 1, 20, 98));
    EXPECT_FALSE (v.getIndicator (3).isVisible());

    // Dragging to the viewer's left edge puts the cue at the view's start.
    shown.mouse.press (150, 50);
    EXPECT_EQ (v.getSelectedIndicator(), 2);
    EXPECT_TRUE (marker.isSelected());
    // Unclamped, x = -40 would mean 0.25 - 40 / 300 * 0.5, about 0.183. The cue has to stop at the
    // view's start instead.
    shown.mouse.drag (-40, 50);
    shown.mouse.release (-40, 50);
    EXPECT_FLOAT_EQ (player().getCueControl().getCue (2), 0.25f);

    // Delete on the focused marker empties its own cue, whichever is selected; the key goes on.
    v.getIndicator (0).onSelect (0);
    EXPECT_FALSE (marker.isSelected());
    for (const auto key : { juce::KeyPress::deleteKey, juce::KeyPress::backspaceKey })
    {
        // Set again for both keys, since the key before has emptied the cue. A cue below zero
        // counts as empty, and the false result passes the key on to other handlers.
        player().getCueControl().setCue (2, 0.5f);
        EXPECT_FALSE (marker.keyPressed (juce::KeyPress (key), &marker));
        EXPECT_LT (player().getCueControl().getCue (2), 0.0f);
    }
}
