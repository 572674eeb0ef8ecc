// The deck's control panel: its layout and buttons, scratching on the platter,
// and what the platter, the speed graph and the information block draw.
#include "DeckViewTestSupport.h"

#include "deck/DeckControl.h"
#include "ui/StyleSheet.h"

using namespace ql::test;

namespace
{
// Compares red, green and blue separately and ignores alpha; the tolerance of 3 steps per channel
// absorbs rounding from blending.
bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// The platter painted at 125 x 125: the needle's colour at one pixel, the bare disc at another.
void expectNeedleAndDisc (TT_DiscUI& disc, juce::Point<int> needleAt, juce::Point<int> discAt)
{
    // The size fixes the geometry the pixel arguments rely on: the centre lies at about (62, 62),
    // so it must be set before rendering.
    disc.setSize (125, 125);
    const auto image = render (disc);
    const auto track = disc.findColour (StyleSheet::trackColourId);
    // The needle is translucent, so the rendered pixel is a blend: the section colour, brightened
    // by 1.2, at 80 % over the track colour.
    const auto needle = track.overlaidWith (disc.findColour (StyleSheet::sectionColourId).withMultipliedBrightness (1.2f).withAlpha (0.8f));
    EXPECT_TRUE (near (image.getPixelAt (needleAt.x, needleAt.y), needle)) << image.getPixelAt (needleAt.x, needleAt.y).toString();
    EXPECT_TRUE (near (image.getPixelAt (discAt.x, discAt.y), track)) << image.getPixelAt (discAt.x, discAt.y).toString();
}
} // namespace

TEST (DeckControl, LayoutButtonsAndTooltips)
{
    EditorShowing showing;
    DeckRig rig (1);
    DeckControl panel (rig.deck.get());

    EXPECT_EQ (panel.getName(), "Deck Control");
    EXPECT_EQ (panel.getComponentID(), "DeckControl0");
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 250, 200));
    const std::pair<juce::Component*, juce::Rectangle<int>> layout[] = {
        { &panel.info, { 0, 0, 250, 150 } },       { &panel.speedGraph, { 0, 0, 250, 27 } },
        { &panel.platter, { 125, 0, 125, 125 } },  { &panel.playButton, { 0, 150, 30, 30 } },
        { &panel.syncButton, { 40, 155, 40, 20 } }, { &panel.slipButton, { 80, 155, 20, 20 } },
    };
    // Bounds are relative to the panel. The speed graph and the platter deliberately overlap the
    // information block, which spans the full width behind them.
    for (const auto& [child, bounds] : layout)
        EXPECT_EQ (child->getBounds(), bounds);

    EXPECT_EQ (panel.syncButton.getName(), "sync");
    EXPECT_EQ (panel.syncButton.squareStyle, 2);
    EXPECT_EQ (panel.syncButton.findColour (juce::TextButton::textColourOnId), juce::Colours::goldenrod);
    EXPECT_EQ (panel.slipButton.squareStyle, 1);
    EXPECT_EQ (panel.slipButton.getTooltip(), "Slip Mode\nAutomatically resync this turntable whenever not scratching or looping");
    EXPECT_EQ (panel.getTooltip(), "Deck Control \nControl some aspects of turntable play");
    // Compares addresses: the button has to be bound to this deck's own parameter, not to one that
    // merely holds an equal value.
    EXPECT_EQ (panel.playButton.getParam(), &rig.deck->getParam (Turntable::playParam));
}

// The platter's rim moves with the hand: once round its 123 px disc is one turn of a record at 33 1/3 rpm (1.8 s),
// scaled by the deck's "Sensitivity" (percent of that).
TEST (DeckControl, PlatterScratchesByTheRimsTravelScaledBySensitivity)
{
    struct Case
    {
        float sensitivity;
        int drag;
    };
    // Samples of record per pixel of drag. The rim is pi * 123 = 386.4 px long, so one pixel is
    // 1.8 / 386.4 = 4.66 ms. The cases then expect 36 px at 100 % to move 168 ms, -60 px at 50 %
    // to move 140 ms backwards, and 100 px at 1 % to move a single pixel's worth.
    const auto perPixel = 1.8 * ScratchRig::rate / (juce::MathConstants<double>::pi * 123.0);

    for (const auto& c : { Case { 100.0f, 36 }, Case { 50.0f, -60 }, Case { 1.0f, 100 } })
    {
        // The rig is declared before the panel so that it is destroyed after it: the panel is
        // given a pointer to the rig's deck.
        ScratchRig rig;
        EditorShowing showing;
        rig.set (Turntable::sensitivityParam, c.sensitivity);
        DeckControl panel (&rig.deck());
        OnScreen screen (panel, { 0, 0, 250, 200 });
        PeerMouse mouse (panel);

        // The middle of the platter, which starts at x = 125 in the panel. The drag keeps y
        // unchanged, so its travel is purely horizontal.
        mouse.press (187.0f, 62.0f);
        EXPECT_EQ (rig.param (Turntable::touchParam), 1.0f);
        EXPECT_EQ (MySharedData::getInstance()->getFocusedProcessor(), &rig.deck());
        // Lets the press take effect before the start position is read, so that the difference
        // measured below holds the drag alone.
        for (int b = 0; b < 100; ++b)
            rig.run();
        const auto start = rig.position();
        mouse.drag (187.0f + (float) c.drag, 62.0f);
        // Gives the engine time to play out the whole drag. The position is read before the
        // release, while the hand still holds the platter.
        for (int b = 0; b < 100; ++b)
            rig.run();
        EXPECT_NEAR (rig.position() - start, perPixel * c.drag * c.sensitivity / 100.0, 0.5) << c.sensitivity;
        mouse.release (187.0f + (float) c.drag, 62.0f);
        EXPECT_EQ (rig.param (Turntable::touchParam), 0.0f);
        // The setting is kept with the instrument's settings: the next instrument starts from the usual one.
        rig.set (Turntable::sensitivityParam, 100.0f);
    }
}

TEST (DeckControl, PlatterWithoutADeckIgnoresTheMouseAndPointsDown)
{
    EditorShowing showing;
    TT_DiscUI disc (nullptr);
    OnScreen screen (disc, { 0, 0, 125, 125 });
    PeerMouse mouse (disc);
    mouse.press (62.0f, 62.0f);
    mouse.drag (100.0f, 62.0f);
    // Checked while the button is still down, since after a release the scratcher would not be
    // touching in any case.
    EXPECT_FALSE (disc.getScratcher().isTouching());
    mouse.release (100.0f, 62.0f);

    expectNeedleAndDisc (disc, { 62, 110 }, { 62, 15 });
}

TEST (DeckControl, NeedleTurnsWithTheBarPhase)
{
    EditorShowing showing;
    DeckRig rig (1);
    TT_DiscUI disc (rig.deck.get());
    // A quarter of a bar turns the needle a quarter turn clockwise from straight down, so it
    // points left; the spot below the centre has to show bare disc again.
    rig.deck->setBarPhase (0.25f);
    expectNeedleAndDisc (disc, { 20, 62 }, { 62, 110 });
}

TEST (DeckControl, SpeedGraphDrawsTheHistoryAboutTheMiddle)
{
    EditorShowing showing;
    struct Case
    {
        float speed;
        bool upper;
    };
    for (auto c : { Case { 1.0f, true }, Case { -1.0f, false } })
    {
        DeckRig rig (1, 48000.0, 512);
        rig.holdSpeed (c.speed);
        TT_FreqGraph graph (rig.deck.get());
        graph.setSize (250, 27);
        const auto image = render (graph);
        // Rows 8 and 19 lie on either side of the 27 px graph's middle at 13.5. Forward speed has
        // to fill the upper one and leave the lower one untouched, and reverse speed the opposite.
        const auto filled = image.getPixelAt (125, c.upper ? 8 : 19), empty = image.getPixelAt (125, c.upper ? 19 : 8);
        EXPECT_GE (filled.getFloatAlpha(), 0.25f) << c.speed;
        EXPECT_EQ (empty.getAlpha(), 0) << c.speed;
    }

    // A deck that has not run a block has no speed history to show, so the graph has to leave its
    // whole area transparent.
    Turntable fresh;
    TT_FreqGraph graph (&fresh);
    graph.setSize (250, 27);
    EXPECT_TRUE (fullyTransparent (render (graph)));
}

TEST (DeckControl, InformationBlockShowsThreeRows)
{
    EditorShowing showing;
    DeckRig rig (1);
    TT_Info info (rig.deck.get());
    info.setSize (250, 150);
    const auto image = render (info);
    const auto panelColour = info.findColour (StyleSheet::panelColourId);

    // Each row is 17 px high, first and last pixel included, and starts 19 px after the one
    // before, which leaves gaps of 2 px at 66 to 67 and 85 to 86.
    for (auto [top, bottom] : { std::pair { 49, 65 }, std::pair { 68, 84 }, std::pair { 87, 103 } })
    {
        EXPECT_EQ (image.getPixelAt (240, top), panelColour) << top;
        EXPECT_EQ (image.getPixelAt (240, bottom), panelColour) << bottom;
    }
    EXPECT_EQ (image.getPixelAt (240, 50), panelColour);
    // One pixel from each gap: nothing may be painted between the rows, so whatever lies behind
    // the block shows through.
    EXPECT_EQ (image.getPixelAt (240, 66).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (240, 86).getAlpha(), 0);
}
