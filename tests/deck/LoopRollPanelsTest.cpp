// The loop-roll strip against its cell arithmetic, the tool panels' layouts and gestures, the phase meter and
// the slicer's waveform snapshot.
#include "DeckViewTestSupport.h"

#include "deck/LoopRoller.h"
#include "deck/LoopWaveform.h"
#include "deck/PhaseMonitor.h"
#include "deck/TrackLoopControl.h"
#include "deck/tt_ScratchControl.h"
#include "deck/tt_Slicer.h"
#include "ui/StyleSheet.h"

using namespace ql::test;

namespace
{
// Puts a loop-roll strip 100 px high on screen and drives it with a mouse, over a real deck with
// one player. The strip writes straight into the deck's slice length and slice trigger parameters,
// so the tests read a gesture's result from length() and trigger() and look into the strip itself
// only for its base.
struct StripRig
{
    explicit StripRig (int width)
        : strip (&rig.deck->getParam (Turntable::sliceLengthParam), &rig.deck->getParam (Turntable::sliceTriggerParam)),
          screen (strip, { 0, 0, width, 100 }), mouse (strip)
    {
        // The length starts at 1 because no first cell in these tests stands for it: a stray press
        // on cell 0 would write 1/64 and be noticed.
        length().setPlainValue (1.0f);
        trigger().setPlainValue (0.0f);
    }
    MidiParam& length() { return rig.deck->getParam (Turntable::sliceLengthParam); }
    MidiParam& trigger() { return rig.deck->getParam (Turntable::sliceTriggerParam); }

    // The order of these members matters, as they are built from top to bottom and destroyed in
    // reverse: the strip takes references into the deck's parameters, and the screen and the mouse
    // take the strip.
    EditorShowing showing;
    DeckRig rig { 1 };
    TrackLoopControl strip;
    OnScreen screen;
    PeerMouse mouse;
};

// Sets the shared host position that the deck's views read.
void setHostPosition (juce::Optional<double> ppq, int numerator = 4)
{
    TestPlayHead head;
    // An empty position leaves the play head's own ppq of 0 in place; it does not make the
    // position missing.
    if (ppq.hasValue())
        head.info.setPpqPosition (*ppq);
    head.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
    MySharedData::getInstance()->playHead.followHost (&head);
}

// Compares each channel by itself and ignores alpha. The channel values widen to int before the
// subtraction, so a darker pixel gives a negative difference and does not wrap.
bool isColour (juce::Colour pixel, juce::Colour expected, int tolerance = 6)
{
    return std::abs (pixel.getRed() - expected.getRed()) <= tolerance
           && std::abs (pixel.getGreen() - expected.getGreen()) <= tolerance
           && std::abs (pixel.getBlue() - expected.getBlue()) <= tolerance;
}
} // namespace

TEST (TrackLoopControl, CellsByWidth)
{
    struct Case
    {
        int width, cells, cellWidth;
    };
    // The figures fit a 10 px margin on both sides and cells at least 30 px wide: 300 leaves 280,
    // which holds 9 cells of 31. The count stops at 11, so 400 gives 380 / 11 = 34, and it never
    // drops below 1, nor does the cell width, even at width 0.
    for (auto c : { Case { 200, 6, 30 }, Case { 300, 9, 31 }, Case { 400, 11, 34 }, Case { 2000, 11, 180 },
                    Case { 40, 1, 20 }, Case { 0, 1, 1 } })
    {
        EXPECT_EQ (TrackLoopControl::cellCount (c.width), c.cells) << c.width;
        EXPECT_EQ (TrackLoopControl::cellWidth (c.width), c.cellWidth) << c.width;
    }
    // Eleven doublings from 1/64 end at 16, the last length with a label. A longer one such as 32,
    // or one between the steps such as 0.3, gets an empty text.
    const std::pair<float, const char*> labels[] = { { 1.0f / 64.0f, "1/64" }, { 0.25f, "1/4" }, { 1.0f, "1" },
                                                     { 16.0f, "16" }, { 32.0f, "" }, { 0.3f, "" } };
    for (const auto& [bars, text] : labels)
        EXPECT_EQ (TrackLoopControl::labelFor (bars), text) << bars;
}

TEST (TrackLoopControl, PressRollsDragChangesTheLengthReleaseStops)
{
    StripRig r (200);
    // Cell 4 with base 1/64 is 1/4 of a bar: x from 130 to 160.
    r.mouse.press (131.0f, 50.0f);
    EXPECT_FLOAT_EQ (r.trigger().getPlainValue(), 1.0f);
    EXPECT_NEAR (r.length().getPlainValue(), 0.25f, 1.0e-5f);

    // (165 - 10) / 30 rounds down to cell 5, so the length is 1/64 * 2^5 = 1/2, and the roll goes
    // on without a new press.
    r.mouse.drag (165.0f, 50.0f);
    EXPECT_NEAR (r.length().getPlainValue(), 0.5f, 1.0e-5f);
    EXPECT_FLOAT_EQ (r.trigger().getPlainValue(), 1.0f);

    // Past the last cell and into the margin the formula goes on.
    r.mouse.drag (195.0f, 50.0f);
    EXPECT_NEAR (r.length().getPlainValue(), 1.0f, 1.0e-5f); // floor (185 / 30) = 6
    // (-5 - 10) / 30 rounds down to -1, which would be 1/128 of a bar.
    r.mouse.drag (-5.0f, 50.0f);
    EXPECT_NEAR (r.length().getPlainValue(), 1.0f / 64.0f, 1.0e-6f); // the parameter's range stops it

    // The release lies far outside the strip: the roll has to stop wherever the button comes up.
    r.mouse.release (500.0f, 50.0f);
    EXPECT_FLOAT_EQ (r.trigger().getPlainValue(), 0.0f);
}

TEST (TrackLoopControl, MarginsMoveTheBase)
{
    {
        StripRig r (200);
        // Each click in the right margin doubles the base until the last of the 6 cells reaches 16
        // bars: 1/2 * 2^5 = 16. The sixth click therefore leaves it at 1/2. The trigger and the
        // length are checked too, since a margin click must not start a roll.
        const float expected[] = { 1.0f / 32, 1.0f / 16, 1.0f / 8, 1.0f / 4, 1.0f / 2, 1.0f / 2 };
        for (auto base : expected)
        {
            r.mouse.click (195.0f, 50.0f);
            EXPECT_FLOAT_EQ (r.strip.base, base);
            EXPECT_FLOAT_EQ (r.trigger().getPlainValue(), 0.0f);
            EXPECT_FLOAT_EQ (r.length().getPlainValue(), 1.0f);
        }
        r.mouse.click (5.0f, 50.0f);
        EXPECT_FLOAT_EQ (r.strip.base, 1.0f / 4);
    }
    {
        // At this width all 11 lengths from 1/64 to 16 are visible at once, so there is nothing to
        // scroll to and both margins leave the base alone.
        StripRig r (400);
        r.mouse.click (395.0f, 50.0f);
        EXPECT_FLOAT_EQ (r.strip.base, 1.0f / 64);
        r.mouse.click (3.0f, 50.0f);
        EXPECT_FLOAT_EQ (r.strip.base, 1.0f / 64);
        // A margin press still ends with the trigger at 0.
        r.trigger().setPlainValue (1.0f);
        r.mouse.click (3.0f, 50.0f);
        EXPECT_FLOAT_EQ (r.trigger().getPlainValue(), 0.0f);
    }
}

// By the cell arithmetic a 40 px strip still has one cell of 20 px, and x 20 lies inside it. The
// press must be ignored all the same, so length, trigger and base keep their starting values.
TEST (TrackLoopControl, NarrowStripDrawsNothingAndIgnoresPresses)
{
    StripRig r (40);
    render (r.strip);
    r.mouse.click (20.0f, 50.0f);
    r.strip.setSize (25, 100);
    r.mouse.click (12.0f, 50.0f);
    EXPECT_FLOAT_EQ (r.length().getPlainValue(), 1.0f);
    EXPECT_FLOAT_EQ (r.trigger().getPlainValue(), 0.0f);
    EXPECT_FLOAT_EQ (r.strip.base, 1.0f / 64);
}

TEST (TrackLoopControl, HighlightsTheCurrentCell)
{
    StripRig r (200);
    const auto accent = r.strip.findColour (StyleSheet::accentColourId);
    const auto panel = r.strip.findColour (StyleSheet::panelColourId);
    // Parks the mouse outside the strip so that hovering cannot change the colours sampled below.
    r.mouse.move (-50.0f, -50.0f);

    // Rolling 1/4: cell 4 (x 130..160) filled with the accent at brightness 0.1 and outlined in the accent.
    r.length().setPlainValue (0.25f);
    r.trigger().setPlainValue (1.0f);
    auto image = render (r.strip);
    EXPECT_TRUE (isColour (image.getPixelAt (134, 10), accent.withBrightness (0.1f))) << hex (image.getPixelAt (134, 10));
    // The 1-px outline straddles row 4: it lifts that row off the fill toward the bright accent.
    const auto fill = accent.withBrightness (0.1f), edge = image.getPixelAt (145, 4);
    EXPECT_GT (edge.getBrightness(), fill.getBrightness() + 0.1f) << hex (edge);
    // x 104 lies in cell 3 (100 to 130), which has to keep the plain panel colour while its
    // neighbour is lit.
    EXPECT_TRUE (isColour (image.getPixelAt (104, 10), panel)) << hex (image.getPixelAt (104, 10));

    // A length no cell shows highlights none.
    r.length().setPlainValue (16.0f);
    image = render (r.strip);
    EXPECT_TRUE (isColour (image.getPixelAt (134, 10), panel));
}

//==============================================================================
TEST (LoopRoller, LayoutAndToggleMode)
{
    EditorShowing showing;
    DeckRig rig (1);
    auto& deck = *rig.deck;
    // Starts from the other mode, so that the 1 checked below can only come from the roller's
    // constructor, which changes the parameter as a side effect.
    deck.getParam (Turntable::playParam).triggerMode = 2;
    LoopRoller roller (&deck);
    EXPECT_EQ (deck.getParam (Turntable::playParam).triggerMode, 1); // toggle mode 0
    EXPECT_EQ (roller.getComponentID(), "LoopRoller");
    EXPECT_EQ (roller.getName(), "Loop Roll");
    EXPECT_EQ (roller.getTooltip(), "Loop Controls \nControl loops rolls, and play speed");
    ASSERT_NE (dynamic_cast<PlaySpeedControl*> (roller.speedFader.get()), nullptr);
    EXPECT_EQ (roller.speedFader->style, 1);
    EXPECT_EQ (roller.speedFader->getParam(), &deck.getParam (Turntable::playSpeedParam));
    EXPECT_EQ (roller.smallSlider->getParam(), &deck.getParam (Turntable::frictionParam));

    const std::pair<juce::Component*, juce::Rectangle<int>> table[] = {
        { roller.phaseMeter.get(), { 0, 0, 305, 14 } },    { roller.loopStrip.get(), { 0, 16, 305, 155 } },
        { roller.lengthSlider.get(), { 0, 173, 87, 25 } }, { roller.triggerButton.get(), { 89, 173, 25, 25 } },
        { roller.speedFader.get(), { 310, 0, 40, 200 } },  { roller.smallSlider.get(), { 245, 175, 60, 20 } },
    };
    for (const auto& [control, bounds] : table)
        EXPECT_EQ (control->getBounds(), bounds) << control->getName();

    // A player's first cue stays momentary, like its other cues.
    auto& player = *rig.players[0];
    LoopRoller playerRoller (&player);
    EXPECT_EQ (player.getParam (SamplePlayer::firstCueParam).triggerMode, 2);
    EXPECT_EQ (playerRoller.getComponentID(), "LoopRoll0");
    // Without a phase meter above it, the player's strip moves up from y 16 to 0 and keeps its
    // height.
    EXPECT_EQ (playerRoller.phaseMeter, nullptr);
    EXPECT_EQ (playerRoller.loopStrip->getBounds(), juce::Rectangle<int> (0, 0, 305, 155));
    EXPECT_EQ (playerRoller.speedFader->getParam(), &player.getParam (SamplePlayer::speedParam));
    // Over a player both the fader and the small slider work on the speed; only the deck's version
    // puts friction on the small one.
    EXPECT_EQ (playerRoller.smallSlider->getParam(), &player.getParam (SamplePlayer::speedParam));
}

TEST (tt_Slicer, Layout)
{
    EditorShowing showing;
    DeckRig rig (1);
    tt_Slicer slicer (rig.deck.get());
    EXPECT_EQ (slicer.getComponentID(), "Slicer0");
    ASSERT_EQ (slicer.sliceButtons.size(), 8);
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_EQ (slicer.sliceButtons[k]->getBounds(), juce::Rectangle<int> (43 * k, 0, 43, 22)) << k;
        // The buttons rely on the eight slice parameters having consecutive indices from
        // firstSliceParam on.
        EXPECT_EQ (slicer.sliceButtons[k]->getParam(), &rig.deck->getParam (Turntable::firstSliceParam + k));
        EXPECT_EQ (slicer.sliceButtons[k]->squareStyle, 3);
    }
    EXPECT_EQ (slicer.waveform.getBounds(), juce::Rectangle<int> (0, 22, 350, 55));
    EXPECT_EQ (slicer.stutterSlider.getBounds(), juce::Rectangle<int> (0, 77, 123, 123));
    EXPECT_EQ (slicer.pitchSlider.getBounds(), juce::Rectangle<int> (123, 77, 123, 123));
    EXPECT_EQ (slicer.stutterSlider.getName(), "Stutter");
    EXPECT_EQ (slicer.pitchSlider.getName(), "Pitch");
}

TEST (tt_ScratchControl, ScratchSliderPressTouchesThePlatter)
{
    EditorShowing showing;
    DeckRig rig (1);
    tt_ScratchControl panel (rig.deck.get());
    OnScreen screen (panel, { 0, 0, 150, 200 });
    EXPECT_EQ (panel.scratchSlider.getBounds(), juce::Rectangle<int> (0, 0, 20, 200));
    // setBoundsRelative rounds to the nearest pixel of the parent's size.
    const auto relative = [] (float x, float y, float w, float h)
    {
        return juce::Rectangle<int> (juce::roundToInt (x * 150.0f), juce::roundToInt (y * 200.0f),
                                     juce::roundToInt (w * 150.0f), juce::roundToInt (h * 200.0f));
    };
    EXPECT_EQ (panel.frictionSlider.getBounds(), relative (0.3375f, 0.001f, 0.35f, 0.35f));
    EXPECT_EQ (panel.sensitivitySlider.getBounds(), relative (0.3375f, 0.4f, 0.35f, 0.35f));
    EXPECT_EQ (panel.touchButton.getBounds(), relative (0.2675f, 0.775f, 0.5f, 0.2f));

    auto& touch = rig.deck->getParam (Turntable::touchParam);
    PeerMouse mouse (panel);
    // The touch has to last exactly as long as the press, and a release further down the slider
    // still ends it.
    mouse.press (10.0f, 100.0f);
    EXPECT_FLOAT_EQ (touch.getPlainValue(), 1.0f);
    mouse.release (10.0f, 120.0f);
    EXPECT_FLOAT_EQ (touch.getPlainValue(), 0.0f);
}

//==============================================================================
TEST (PhaseMonitor, BarGrowsTowardTheSideTheDeckIsOff)
{
    EditorShowing showing;
    DeckRig rig (1);
    PhaseMonitor meter (rig.deck.get());
    meter.setSize (300, 20);
    OnScreen screen (meter, { 0, 0, 300, 20 });
    const auto background = meter.findColour (StyleSheet::sectionColourId);

    struct Case
    {
        float deck, host;
        int from, to; // the bar's span in x; none when equal
    };
    // The first two cases mirror each other around the centre at 150: a deck ahead of the host
    // grows the bar to the left, one behind it to the right. The last two draw none: 0.005 is too
    // small an offset, and 0.002 against 0.995 is only 0.007 once the difference wraps around the
    // bar line.
    for (auto c : { Case { 0.30f, 0.10f, 60, 150 }, Case { 0.10f, 0.30f, 150, 240 }, Case { 0.505f, 0.50f, 0, 0 },
                    Case { 0.002f, 0.995f, 0, 0 } })
    {
        rig.deck->setBarPhase (c.deck);
        // Four quarter notes make a bar here, so a phase of 0.10 becomes ppq 0.4.
        setHostPosition (c.host * 4.0);
        const auto image = render (meter);
        for (int x : { 30, 105, 195, 270 })
        {
            // Leaves 2 px of slack at both ends for blended edges. With from and to both 0 no x
            // can qualify, so the whole meter must show the background.
            const bool inBar = x > c.from + 2 && x < c.to - 2;
            EXPECT_EQ (! isColour (image.getPixelAt (x, 10), background, 2), inBar) << c.deck << " vs " << c.host << " at " << x;
        }
    }
    EXPECT_FLOAT_EQ (PhaseMonitor::offsetOf (0.3, 0.1), 0.2f);
    // 0.1 - 0.3 = -0.2 wraps to 0.8: the offset stays within one bar and is not signed.
    EXPECT_FLOAT_EQ (PhaseMonitor::offsetOf (0.1, 0.3), 0.8f);
    // The host position is shared state, so it is put back to the start of the bar for whatever
    // reads it next.
    setHostPosition (0.0);
}

TEST (LoopWaveform, SnapshotsOncePerBarUnlessSlicing)
{
    EditorShowing showing;
    DeckRig rig (1);
    // Noise under a slow swell, so that different places of the clip give different pictures.
    auto& player = *rig.players[0];
    auto clip = makeNoiseClip (48000 * 20, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < clip.getNumSamples(); ++i)
            clip.setSample (ch, i, clip.getSample (ch, i) * (0.1f + std::abs (std::sin ((float) i / 48000.0f * 2.4f))));
    player.setClipForTesting (clip);
    player.startForTesting (48000.0 * 3);
    LoopWaveform waveform (rig.deck.get());
    waveform.setSize (350, 55);
    OnScreen screen (waveform, { 0, 0, 350, 55 });
    rig.deck->setBarPhase (0.25f);

    setHostPosition (4.5); // bar 1
    const auto first = render (waveform);
    EXPECT_EQ (waveform.getSnapshotBar(), 1);
    // Two values for each of the 350 pixels of width.
    EXPECT_EQ (waveform.getSnapshot().size(), 700u);

    // The play head: a column in the accent colour at a quarter of the width.
    const auto accent = waveform.findColour (StyleSheet::accentColourId);
    // 0.25 * 350 = 87.5 falls between two columns, so either may carry the line, and the wide
    // tolerance allows for blending.
    EXPECT_TRUE (isColour (first.getPixelAt (87, 27), accent, 40) || isColour (first.getPixelAt (88, 27), accent, 40));

    // Within the bar nothing changes; the next bar snapshots again.
    player.startForTesting (48000.0 * 11);
    setHostPosition (7.0);
    EXPECT_TRUE (samePixels (render (waveform), first));
    setHostPosition (8.5);
    const auto second = render (waveform);
    EXPECT_EQ (waveform.getSnapshotBar(), 2);
    EXPECT_FALSE (samePixels (second, first));

    // While slicing it keeps the picture.
    rig.deck->getParam (Turntable::sliceTriggerParam).setPlainValue (1.0f);
    player.startForTesting (48000.0 * 5);
    // 12.5 / 4 puts the host in bar 3, which would bring a new snapshot if the slice trigger were
    // off.
    setHostPosition (12.5);
    EXPECT_TRUE (samePixels (render (waveform), second));
    EXPECT_EQ (waveform.getSnapshotBar(), 2);
    // Slicing has to end here, or the frozen picture would also hide what the next positions do.
    rig.deck->getParam (Turntable::sliceTriggerParam).setPlainValue (0.0f);

    // Hosts without a usable metre or position paint without harm.
    setHostPosition (9.0, 0);
    render (waveform);
    setHostPosition (std::numeric_limits<double>::quiet_NaN());
    render (waveform);
    // The unusable position counts as bar 0, so the number does not stay at the earlier 2.
    EXPECT_EQ (waveform.getSnapshotBar(), 0);
    setHostPosition (0.0);
}
