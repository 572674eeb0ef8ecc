// Tavisk's editor views on screen under Xvfb: the panel's two layouts, the curve graph's edits reaching the gain
// tables, the bank and morph controls, the history graph's scales, separator and zoom, and the band strip.
#include "TaviskTestSupport.h"

#include "editors/TaviskUI.h"
#include "framework/CommonConstants.h"
#include "framework/MidiParam.h"
#include "support/TransportForTests.h"
#include "ui/ControlTestSupport.h"
#include "ui/StyleSheet.h"

#include <cmath>
#include <optional>
#include <thread>

using namespace tavisktest;
using namespace ql::test;

namespace
{
// Returns the largest difference among the three colour channels, so (10, 20, 30) against (12, 25,
// 30) gives 5. Alpha is left out; tests that care about it check it separately.
int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}

// A colour as it lands on an opaque pixel: premultiplied over black.
juce::Colour overBlack (juce::Colour c)
{
    return juce::Colours::black.overlaidWith (c);
}

// The output level is the same at both ends, so the curve is a horizontal line at -30 dB, half of
// the normalised height. Its gain is -30 minus the input level.
const std::vector<StoredPoint> flatHalf{ { -60.0, -30.0 }, { 0.0, -30.0 } };

// Takes the points by value, so the shared constants keep their own curve type.
std::vector<StoredPoint> withType (std::vector<StoredPoint> points, int type)
{
    for (auto& p : points)
        p.curveType = type;
    return points;
}

// A component's local point in its window's coordinates.
juce::Point<float> inWindow (juce::Component& window, juce::Component& c, juce::Point<float> local)
{
    return window.getLocalPoint (&c, local);
}

// The base is built first and destroyed last, so the processor exists before these members and
// outlives them, as well as the views that the test bodies create.
struct TaviskViews : TaviskFixture
{
    EditorShowing showing;
    SharedTransport transport;

    // The history graph advances only while the transport plays, so tests that feed it call this
    // with true first.
    void setPlaying (bool playing)
    {
        ScriptedPlayHead head;
        head.position.setIsPlaying (playing);
        transport.apply (head);
    }
};

// The whole panel on a desktop window at a fixed place.
struct PanelOnScreen
{
    // 700 x 450 is large enough for the full layout; below 700 x 400 the panel turns compact.
    explicit PanelOnScreen (TaviskAP& tavisk) : ui (tavisk), screen (ui, { 100, 100, 700, 450 })
    {
        // The first refresh on screen comes with the processor's next change message.
        tavisk.sendChangeMessage();
        // The change message is delivered by the message loop, so without pumping the panel would
        // still be in its unrefreshed state.
        pump (50);
    }
    // The declaration order matters: the window is given a reference to the panel, so the panel
    // has to be built before it and destroyed after it.
    TaviskUI ui;
    OnScreen screen;
};

// The curve graph alone, 300 x 300, on a desktop window.
struct GraphOnScreen
{
    // A square graph gives both axes the same scale, so a point on the identity curve at column p
    // lies in row 300 - p.
    explicit GraphOnScreen (TaviskAP& tavisk) : graph (tavisk), screen (graph, { 100, 100, 300, 300 }) {}
    CurveGraph graph;
    OnScreen screen;
};

// Returns a copy made under the lock, so the caller may read it while a load replaces the bank's
// points. The index has to be in range, which is why tests check pointCount first.
CurvePoint pointOf (TaviskAP& tavisk, int bank, int index)
{
    const juce::ScopedLock lock (tavisk.curveBanks[(size_t) bank].getLock());
    return *tavisk.curveBanks[(size_t) bank].points[index];
}

int pointCount (TaviskAP& tavisk, int bank)
{
    const juce::ScopedLock lock (tavisk.curveBanks[(size_t) bank].getLock());
    return tavisk.curveBanks[(size_t) bank].points.size();
}

// The last point of a path's last sub-path.
juce::Point<float> lastPathPoint (const juce::Path& path)
{
    // An element's x1, y1 is its end for moves and lines only; for curves it is a control point.
    // This therefore suits paths made of straight lines, and an empty path gives (0, 0).
    juce::Point<float> last;
    juce::Path::Iterator it (path);
    while (it.next())
        last = { it.x1, it.y1 };
    return last;
}

// The y where a path's drawn segments cross x (NaN when none does).
float pathYAt (const juce::Path& path, float x)
{
    // Looks at line segments that run to the right and returns the first hit, interpolated: from
    // (100, 200) to (110, 190), x = 105 gives 195. The test p.x > previous.x leaves out vertical
    // segments, which would divide by zero.
    juce::Path::Iterator it (path);
    juce::Point<float> previous;
    bool started = false;
    while (it.next())
    {
        const juce::Point<float> p (it.x1, it.y1);
        if (it.elementType == juce::Path::Iterator::lineTo && started && previous.x <= x && x <= p.x && p.x > previous.x)
            return previous.y + (p.y - previous.y) * (x - previous.x) / (p.x - previous.x);
        previous = p;
        started = true;
    }
    // A comparison against NaN fails, so a path that does not reach x cannot pass a test by
    // accident.
    return std::nanf ("");
}
} // namespace

//==============================================================================
TEST_F (TaviskViews, PanelLaysOutFullAndCompactAndPaintsItsLineAndCaption)
{
    PanelOnScreen on (*tavisk);
    auto& ui = on.ui;
    EXPECT_TRUE ((bool) ui.getProperties()["miniview"]);

    // The strip, the separating line and the history share the left side, and the meters and knobs
    // fill the right side from 640 to 700. The history ends at 38 + 416 = 454, four pixels below
    // the panel's own edge.
    EXPECT_EQ (ui.fftBand.getBounds(), juce::Rectangle<int> (0, 0, 636, 30));
    EXPECT_EQ (ui.auditionButton.getBounds(), juce::Rectangle<int> (660, 5, 20, 20));
    EXPECT_EQ (ui.historyGraph.getBounds(), juce::Rectangle<int> (0, 38, 636, 416));
    EXPECT_EQ (ui.inputMeter.getBounds(), juce::Rectangle<int> (640, 42, 30, 205));
    EXPECT_EQ (ui.outputMeter.getBounds(), juce::Rectangle<int> (670, 42, 30, 205));
    EXPECT_EQ (ui.autoMakeupButton.getBounds(), juce::Rectangle<int> (670, 251, 30, 15));
    EXPECT_EQ (ui.parameterSliders[TaviskAP::mixIndex]->getBounds(), juce::Rectangle<int> (640, 270, 60, 50));
    EXPECT_EQ (ui.limiterControl.getBounds(), juce::Rectangle<int> (640, 324, 60, 126));
    EXPECT_EQ (ui.curveGraph.getX(), 20);
    EXPECT_EQ (ui.curveGraph.getWidth(), 424);
    // The curve graph covers the level area of the history, which starts at row 38: 0 dB lies at
    // 38 + 72.4 = 110.4 and -60 dB at 38 + 406 = 444.
    EXPECT_NEAR (ui.curveGraph.getY(), 110.4, 1.0);
    EXPECT_NEAR (ui.curveGraph.getBottom(), 444.0, 1.0);
    EXPECT_EQ (ui.morph.getBounds(), juce::Rectangle<int> (226, 371, 120, 75));
    EXPECT_EQ (ui.controls.getBounds(), juce::Rectangle<int> (354, 371, 200, 75));

    // Inside the floating panels.
    EXPECT_EQ (ui.morph.morphEnableButton.getBounds(), juce::Rectangle<int> (2, 2, 18, 18));
    EXPECT_EQ (ui.morph.morphSlider.getBounds(), juce::Rectangle<int> (35, 20, 50, 47));
    EXPECT_EQ (ui.morph.bankAButton.getBounds(), juce::Rectangle<int> (6, 37, 20, 20));
    EXPECT_EQ (ui.morph.bankBButton.getBounds(), juce::Rectangle<int> (89, 37, 20, 20));
    // The knobs stand 50 pixels apart, at x = 4, 54, 104 and 154, so the last one ends at 196
    // within the panel's width of 200.
    int k = 0;
    for (auto* knob : { &ui.controls.driveSlider, &ui.controls.attackSlider, &ui.controls.releaseSlider,
                        &ui.controls.smoothSlider })
        EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (4 + 50 * k++, 20, 42, 51));

    // The editor offers no control of "AutoRelease" and "Use Peak".
    EXPECT_TRUE (ui.autoReleaseButton.getBounds().isEmpty());
    EXPECT_FALSE (ui.peakButton.isVisible());
    EXPECT_FALSE (ui.rmsButton.isVisible());

    const auto image = render (ui);
    const auto section = overBlack (ui.findColour (StyleSheet::sectionColourId));
    for (const int x : { 0, 300, 699 })
    {
        // The line is a single row on clear pixels, so it reads back as its own colour without
        // blending; 2 allows for the rounding of premultiplied channels. Rows 33 and 35 have to
        // stay fully transparent.
        EXPECT_LE (channelDistance (image.getPixelAt (x, 34), ui.findColour (StyleSheet::sectionColourId)), 2) << x;
        EXPECT_EQ (image.getPixelAt (x, 33).getAlpha(), 0) << x;
        EXPECT_EQ (image.getPixelAt (x, 35).getAlpha(), 0) << x;
    }
    // The caption strip right above the curve graph: the section colour at its left end, the control colour at its
    // top middle, and the history's own colours above it.
    const auto graphTop = ui.curveGraph.getY();
    // The caption is compared with its colours laid over black, with a wider tolerance than for
    // the line because what lies beneath may show through.
    EXPECT_LE (channelDistance (image.getPixelAt (21, graphTop - 11), section), 24);
    const auto control = ui.findColour (StyleSheet::controlColourId);
    EXPECT_LE (channelDistance (image.getPixelAt (ui.curveGraph.getBounds().getCentreX(), graphTop - 12),
                                overBlack (control)), 24);
    EXPECT_GT (channelDistance (image.getPixelAt (21, graphTop - 11), image.getPixelAt (21, graphTop - 14)), 0);

    // Smaller than 700 x 400: the history in front with the curve graph over its level area.
    const auto morphBounds = ui.morph.getBounds();
    const auto bandBounds = ui.fftBand.getBounds();
    // The width alone is under the limit here; a height of 400 is not. With the separator at 0.15
    // the 0 dB line falls at 400 * 0.15 + 10 = 70, which is where the curve graph starts. The
    // history begins 17 pixels left of the panel and still ends at its right edge.
    ui.setSize (600, 400);
    EXPECT_EQ (ui.historyGraph.getBounds(), juce::Rectangle<int> (-17, 0, 617, 400));
    EXPECT_EQ (ui.curveGraph.getBounds(), juce::Rectangle<int> (0, 70, 600, 330));
    // A higher child index is further to the front. The band strip keeps its bounds and is merely
    // covered by the history.
    EXPECT_GT (ui.getIndexOfChildComponent (&ui.historyGraph), ui.getIndexOfChildComponent (&ui.fftBand));
    EXPECT_GT (ui.getIndexOfChildComponent (&ui.curveGraph), ui.getIndexOfChildComponent (&ui.historyGraph));
    EXPECT_GT (ui.getIndexOfChildComponent (&ui.morph), ui.getIndexOfChildComponent (&ui.curveGraph));
    EXPECT_EQ (ui.fftBand.getBounds(), bandBounds);
    EXPECT_EQ (ui.morph.getBounds(), morphBounds);

    // Too small: nothing moves.
    ui.setSize (140, 400);
    // These are the bounds of the 600 x 400 layout, left as they were.
    EXPECT_EQ (ui.historyGraph.getBounds(), juce::Rectangle<int> (-17, 0, 617, 400));
    EXPECT_EQ (ui.curveGraph.getBounds(), juce::Rectangle<int> (0, 70, 600, 330));

    // Large again: the full layout returns.
    ui.setSize (700, 450);
    EXPECT_EQ (ui.historyGraph.getBounds(), juce::Rectangle<int> (0, 38, 636, 416));
    EXPECT_EQ (ui.curveGraph.getX(), 20);
}

TEST_F (TaviskViews, FloatingPanelsDragFreelyButKeepTwentyPixelsInside)
{
    PanelOnScreen on (*tavisk);
    auto& ui = on.ui;
    PeerMouse mouse (ui);
    // Eight pixels down is above the knobs, which start at row 20, so the press lands on the panel
    // itself and not on a slider.
    const auto start = inWindow (ui, ui.controls, { 100.0f, 8.0f });
    mouse.press (start.x, start.y);
    // Positions count from the place of the press: 354 - 60 = 294 and 371 - 100 = 271.
    mouse.drag (start.x - 60.0f, start.y - 100.0f);
    EXPECT_EQ (ui.controls.getPosition(), juce::Point<int> (294, 271));
    mouse.drag (start.x + 2000.0f, start.y + 2000.0f);
    mouse.release (start.x + 2000.0f, start.y + 2000.0f);
    // A move of 2000 pixels would take the panel out of sight. It stops with 20 pixels still
    // inside, at 680 and 430, so it can be grasped again.
    EXPECT_EQ (ui.controls.getX(), 700 - 20);
    EXPECT_EQ (ui.controls.getY(), 450 - 20);
}

//==============================================================================
TEST_F (TaviskViews, CurveGraphMapsLevelsOnItsWarpedScale)
{
    GraphOnScreen on (*tavisk);
    auto& graph = on.graph;
    // With n as the level from 0 at -60 dB to 1 at 0 dB, the position is 1 - (1 - n)^(2/3) of the
    // width. At -30 dB that is 1 - 0.63 = 0.37, or 111.01 of 300 pixels, and y is the same
    // distance from the bottom. The scale is steep near 0 dB: the last 0.06 dB take up 1 percent
    // of the width, which is 3 pixels.
    EXPECT_NEAR (graph.dbToX (-30.0f), 111.01f, 0.01f);
    EXPECT_NEAR (graph.dbToY (-30.0f), 188.99f, 0.01f);
    EXPECT_NEAR (graph.dbToX (0.0f), 300.0f, 0.01f);
    EXPECT_NEAR (graph.dbToY (-60.0f), 300.0f, 0.01f);
    EXPECT_NEAR (graph.dbToX (-60.0f), 0.0f, 0.01f);
    // The inverse functions have to undo the warp, since mouse positions are turned back into
    // levels through it.
    EXPECT_NEAR (graph.xToDb (111.01f), -30.0f, 0.01f);
    EXPECT_NEAR (graph.yToDb (188.99f), -30.0f, 0.01f);
    // First layout: bank A shown, bank B's curve kept as the other path.
    EXPECT_EQ (graph.getBank(), 0);
    EXPECT_FALSE (graph.otherBankPath.isEmpty());
}

TEST_F (TaviskViews, DoubleClicksAddAndDeleteAndKeysAreSwallowed)
{
    tavisk->loadCurveBank (0, bankTree (identity), {});
    GraphOnScreen on (*tavisk);
    auto& graph = on.graph;
    // Lets messages still queued from opening the window arrive before the mouse events, so they
    // cannot disturb the selection in between.
    pump (30);

    graph.mouseDoubleClick (mouseAt (graph, { 150.0f, 150.0f }, { 150.0f, 150.0f }));
    ASSERT_EQ (pointCount (*tavisk, 0), 3);
    const auto added = pointOf (*tavisk, 0, 1);
    EXPECT_FALSE (added.active);
    // The middle of the graph is not -30 dB on the warped scale: 1 - 0.5^1.5 = 0.64645, which is
    // -21.21 dB. The point lies on the diagonal, so the gain at that level stays 0 dB.
    EXPECT_NEAR (added.x, 0.64645f, 1.0e-4f);
    EXPECT_NEAR (added.y, 0.64645f, 1.0e-4f);
    EXPECT_EQ (added.curve_x, 0.5f);
    EXPECT_EQ (added.curve_y, 0.5f);
    EXPECT_EQ (added.curveType, 1);
    {
        // The selection is a raw pointer into the bank, so it is compared under the lock that
        // guards the points.
        const juce::ScopedLock lock (tavisk->curveBanks[0].getLock());
        EXPECT_EQ (graph.selectedPoint, tavisk->curveBanks[0].points[1]);
    }
    EXPECT_NEAR (tavisk->computeGainDb (std::pow (10.0f, -21.21f / 20.0f), 0.0f), 0.0f, 0.02f);

    // A double click on an existing point deletes it. The selection has to be cleared with it, or
    // it would point to a deleted object.
    graph.mouseDoubleClick (mouseAt (graph, { 150.0f, 150.0f }, { 150.0f, 150.0f }));
    EXPECT_EQ (pointCount (*tavisk, 0), 2);
    EXPECT_EQ (graph.selectedPoint, nullptr);

    // Nothing is selected now, so the delete keys have nothing to remove. All four keys still
    // return true, which stops JUCE from passing them on to a parent component.
    for (const auto& key : { juce::KeyPress (juce::KeyPress::deleteKey), juce::KeyPress (juce::KeyPress::backspaceKey),
                             juce::KeyPress ('a'), juce::KeyPress (juce::KeyPress::spaceKey) })
    {
        EXPECT_TRUE (graph.keyPressed (key, &graph));
        EXPECT_EQ (pointCount (*tavisk, 0), 2);
    }

    // Delete removes the selected point.
    graph.mouseDoubleClick (mouseAt (graph, { 150.0f, 150.0f }, { 150.0f, 150.0f }));
    ASSERT_EQ (pointCount (*tavisk, 0), 3);
    EXPECT_TRUE (graph.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), &graph));
    EXPECT_EQ (pointCount (*tavisk, 0), 2);
}

TEST_F (TaviskViews, DraggingAPointRewritesTheGainTable)
{
    tavisk->loadCurveBank (0, bankTree (identity), {});
    GraphOnScreen on (*tavisk);
    auto& graph = on.graph;
    pump (30);

    // The upper right corner is the identity curve's last point, at 0 dB in and 0 dB out, so this
    // press selects index 1.
    graph.mouseDown (mouseAt (graph, { 300.0f, 0.0f }, { 300.0f, 0.0f }));
    graph.mouseDrag (mouseAt (graph, { 300.0f, 150.0f }, { 300.0f, 0.0f }, juce::ModifierKeys::leftButtonModifier, true));
    const auto moved = pointOf (*tavisk, 0, 1);
    EXPECT_NEAR (moved.x, 1.0f, 1.0e-5f);
    EXPECT_NEAR (moved.y, 0.64645f, 1.0e-4f);
    // The gain is read without a mouse release, so the table has to follow during the drag. At 0
    // dB in the curve now gives -21.213 dB. At -30 dB in, halfway along the segment, it gives (-60
    // - 21.213) / 2 = -40.607, a gain of -10.607.
    EXPECT_NEAR (tavisk->computeGainDb (1.0f, 0.0f), -21.213f, 0.01f);
    EXPECT_NEAR (tavisk->computeGainDb (0.0316228f, 0.0f), -10.607f, 0.01f);

    // A point dragged past its neighbour is sorted back into place at once.
    graph.mouseDoubleClick (mouseAt (graph, { 100.0f, 250.0f }, { 100.0f, 250.0f }));
    ASSERT_EQ (pointCount (*tavisk, 0), 3);
    graph.mouseDown (mouseAt (graph, { 100.0f, 250.0f }, { 100.0f, 250.0f }));
    graph.mouseDrag (mouseAt (graph, { 299.0f, 10.0f }, { 100.0f, 250.0f }, juce::ModifierKeys::leftButtonModifier, true));
    // Two points may share an x, so the order is checked with less or equal.
    for (int i = 0; i + 1 < 3; ++i)
        EXPECT_LE (pointOf (*tavisk, 0, i).x, pointOf (*tavisk, 0, i + 1).x);
}

TEST_F (TaviskViews, DraggingBetweenPointsBendsTheSegment)
{
    // The bend follows the height of the mouse: 1 at the top, 0 at the bottom. At -30 dB in, bends
    // of 0, 0.5 and 1 give -45, -30 and -15 dB out, hence the three gains.
    struct Case
    {
        float toY, bend, gainDb;
    };
    for (const auto& c : { Case{ 300.0f, 0.0f, -15.0f }, Case{ 0.0f, 1.0f, 15.0f }, Case{ 150.0f, 0.5f, 0.0f } })
    {
        // The shared identity points have curve type 0, so they are copied with type 1, whose
        // output follows curve_y as the gains show. Loading anew for each case starts the bend at
        // 0.5 again.
        tavisk->loadCurveBank (0, bankTree (withType (identity, 1)), {});
        GraphOnScreen on (*tavisk);
        auto& graph = on.graph;
        pump (30);
        // The curve passes through (150, 150), so this press is 50 pixels below it and away from
        // both end points. With no point selected, the drag bends the segment.
        graph.mouseDown (mouseAt (graph, { 150.0f, 200.0f }, { 150.0f, 200.0f }));
        ASSERT_EQ (graph.selectedPoint, nullptr);
        graph.mouseDrag (mouseAt (graph, { 150.0f, c.toY }, { 150.0f, 200.0f }, juce::ModifierKeys::leftButtonModifier, true));
        // A segment's bend is kept in its left point, here index 0. It comes from the mouse's
        // absolute height: in the last case the mouse moves up 50 pixels and the bend still reads
        // 0.5.
        EXPECT_NEAR (pointOf (*tavisk, 0, 0).curve_y, c.bend, 1.0e-5f) << c.toY;
        EXPECT_NEAR (tavisk->computeGainDb (0.0316228f, 0.0f), c.gainDb, 0.02f) << c.toY;
    }
}

TEST_F (TaviskViews, MorphPreviewRunsBetweenTheBanksOnlyInsideTheRange)
{
    tavisk->loadCurveBank (0, bankTree (identity), {});
    tavisk->loadCurveBank (1, bankTree (flatHalf, "B"), "B");
    auto& morph = *tavisk->params[TaviskAP::morphIndex];
    GraphOnScreen on (*tavisk);
    auto& graph = on.graph;
    pump (30);

    // The picture with morph off, at a value that would show a preview, is the reference for the
    // comparisons below.
    morph.setEnabled (false);
    morph.setNormalisedValue (0.5f, true, 0.0);
    const auto withoutMorph = render (graph);

    morph.setEnabled (true);
    // At either end the blend equals one of the banks, so no preview is drawn although morph is
    // on.
    for (const auto m : { 0.0f, 1.0f })
    {
        morph.setNormalisedValue (m, true, 0.0);
        EXPECT_TRUE (samePixels (render (graph), withoutMorph)) << m;
    }

    morph.setNormalisedValue (0.5f, true, 0.0);
    const auto withPreview = render (graph);
    // Column 150 is -21.21 dB in. Bank A gives -21.21 and bank B -30, so halfway between them is
    // -25.61 dB, which the warped scale puts at row 170.
    EXPECT_NEAR (pathYAt (graph.morphPreviewPath, 150.0f), 170.1f, 0.5f);
    EXPECT_FALSE (samePixels (withPreview, withoutMorph));
}

TEST_F (TaviskViews, RestoreUnderASelectedPointLeavesTheRestoredPointsAlone)
{
    tavisk->loadCurveBank (0, bankTree (identity), {});
    GraphOnScreen on (*tavisk);
    auto& graph = on.graph;
    pump (30);

    // Selects the last point, so the graph holds a pointer to an object that the load below is
    // about to replace.
    graph.mouseDown (mouseAt (graph, { 300.0f, 0.0f }, { 300.0f, 0.0f }));
    ASSERT_NE (graph.selectedPoint, nullptr);

    // A session load replaces every point of both banks on its own thread.
    std::thread loader ([&] { tavisk->loadStateExtras (bankTree (twoToOne, "B", bankTree (twoToOne))); });
    // The load is complete here, but its change message is not yet delivered because the message
    // loop has not run. The drag and the delete key below therefore meet a graph that still has
    // its old selection.
    loader.join();

    graph.mouseDrag (mouseAt (graph, { 300.0f, 150.0f }, { 300.0f, 0.0f }, juce::ModifierKeys::leftButtonModifier, true));
    // The key is still swallowed, but neither it nor the drag may alter a restored point. All
    // three remain, and the last keeps its stored -15 dB, which is 1 - 15 / 60 = 0.75.
    EXPECT_TRUE (graph.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), &graph));
    ASSERT_EQ (pointCount (*tavisk, 0), 3);
    EXPECT_NEAR (pointOf (*tavisk, 0, 2).x, 1.0f, 1.0e-5f);
    EXPECT_NEAR (pointOf (*tavisk, 0, 2).y, 0.75f, 1.0e-5f);

    // After the change message the graph draws the restored curve: 0 dB in gives -15 dB out.
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (lastPathPoint (graph.curvePath).y - graph.dbToY (-15.0f)) < 0.5f; }));
    // The path samples up to 999/1000 of the input range: 0.06 dB short of the right edge.
    EXPECT_NEAR (lastPathPoint (graph.curvePath).x, 297.0f, 0.5f);
    // The refresh that follows the change message also drops the old selection, so later edits
    // start without it.
    EXPECT_EQ (graph.selectedPoint, nullptr);
}

//==============================================================================
TEST_F (TaviskViews, MorphSwitchBankButtonsAndAudition)
{
    tavisk->loadCurveBank (0, bankTree (identity), {});
    tavisk->loadCurveBank (1, bankTree (flatHalf, "B"), "B");
    // Read before the panel exists, so that the comparison below shows whether building the panel
    // changed the flag.
    const auto morphParamFlagBefore = tavisk->params[TaviskAP::morphIndex]->isEnabled();
    PanelOnScreen on (*tavisk);
    auto& ui = on.ui;
    auto& morphPanel = ui.morph;
    auto& morphParam = *tavisk->params[TaviskAP::morphIndex];
    PeerMouse mouse (ui);
    // Clicks the middle of a component through the window, so the event takes the normal route,
    // then pumps so that the button's reaction and the messages it causes are handled.
    const auto click = [&] (juce::Component& c)
    {
        const auto at = inWindow (ui, c, c.getLocalBounds().getCentre().toFloat());
        mouse.click (at.x, at.y);
        pump (30);
    };

    // Opening the editor leaves the parameter's flag as it was; with morph off bank A shows and the bank buttons
    // are greyed out.
    EXPECT_EQ (morphParam.isEnabled(), morphParamFlagBefore);
    EXPECT_TRUE (morphPanel.bankAButton.getToggleState());
    EXPECT_FALSE (morphPanel.bankAButton.isEnabled());
    EXPECT_FALSE (morphPanel.bankBButton.isEnabled());

    click (morphPanel.morphEnableButton);
    // One click has to reach both places: the state property that is saved and the parameter's own
    // enabled flag. The fallback is false, so a property that was not written fails the test.
    EXPECT_TRUE ((bool) tavisk->getStateProperty ("morphEnabled", false));
    EXPECT_TRUE (morphParam.isEnabled());
    EXPECT_TRUE (morphPanel.bankAButton.isEnabled());
    EXPECT_TRUE (morphPanel.bankBButton.isEnabled());
    EXPECT_TRUE (morphPanel.morphSlider.isEnabled());
    EXPECT_EQ (ui.curveGraph.getBank(), 0);

    const auto bankAImage = render (ui.curveGraph);
    click (morphPanel.bankBButton);
    EXPECT_TRUE ((bool) tavisk->getStateProperty ("bankB", false));
    // The choice is kept twice, as a state property and as an atomic flag on the processor, and
    // the two have to agree.
    EXPECT_TRUE (tavisk->bankBSelected.load());
    // The graph switches banks through a later message, so the test waits for it and does not read
    // the bank straight after the click.
    ASSERT_TRUE (pumpUntil ([&] { return ui.curveGraph.getBank() == 1; }));
    // Bank B (flat at -30 dB) is the curve; bank A (the diagonal) the faint other path.
    const auto& graph = ui.curveGraph;
    EXPECT_NEAR (lastPathPoint (graph.curvePath).y, graph.dbToY (-30.0f), 0.5f);
    EXPECT_NEAR (pathYAt (graph.otherBankPath, graph.dbToX (-30.0f)), graph.dbToY (-30.0f), 1.5f);
    EXPECT_FALSE (samePixels (bankAImage, render (ui.curveGraph)));

    click (morphPanel.bankAButton);
    // The fallback is true here, the opposite of what is expected, so the test passes only if
    // false was really written.
    EXPECT_FALSE ((bool) tavisk->getStateProperty ("bankB", true));
    ASSERT_TRUE (pumpUntil ([&] { return ui.curveGraph.getBank() == 0; }));

    // Bank B is picked again first, so that the return to bank A below is the work of the morph
    // switch and not of a bank button.
    click (morphPanel.bankBButton);
    ASSERT_TRUE (pumpUntil ([&] { return ui.curveGraph.getBank() == 1; }));
    click (morphPanel.morphEnableButton);
    // Turning morph off also returns the choice to bank A, in the graph, the buttons, the state
    // property and the atomic flag alike. Otherwise bank B would stay on show with its buttons
    // greyed out.
    ASSERT_TRUE (pumpUntil ([&] { return ui.curveGraph.getBank() == 0; }));
    EXPECT_TRUE (morphPanel.bankAButton.getToggleState());
    EXPECT_FALSE ((bool) tavisk->getStateProperty ("bankB", true));
    EXPECT_FALSE (tavisk->bankBSelected.load());
    EXPECT_FALSE (morphPanel.bankAButton.isEnabled());
    EXPECT_FALSE (morphPanel.bankBButton.isEnabled());
    EXPECT_FALSE (morphParam.isEnabled());
    // The slider follows its parameter's flag through a value listener, which the message loop delivers.
    EXPECT_TRUE (pumpUntil ([&] { return ! morphPanel.morphSlider.isEnabled(); }));

    // Audition: only the band; the gold speaker inside the button while on.
    const auto before = render (ui.auditionButton);
    click (ui.auditionButton);
    EXPECT_TRUE (tavisk->bandOnly.load());
    const auto on2 = render (ui.auditionButton);
    // One pixel close to either gold shade is enough. The margin of 40 per channel leaves room for
    // antialiased edges.
    bool gold = false;
    for (int y = 0; y < on2.getHeight(); ++y)
        for (int x = 0; x < on2.getWidth(); ++x)
            gold = gold || channelDistance (on2.getPixelAt (x, y), juce::Colours::goldenrod) < 40
                   || channelDistance (on2.getPixelAt (x, y), juce::Colours::gold) < 40;
    EXPECT_TRUE (gold);
    EXPECT_FALSE (samePixels (before, on2));
    click (ui.auditionButton);
    EXPECT_FALSE (tavisk->bandOnly.load());

    // "AutoMakeup" from automation greys out the output gain at the next change message.
    ASSERT_NE (ui.outputMeter.getSlider(), nullptr);
    EXPECT_TRUE (ui.outputMeter.getSlider()->isEnabled());
    // Compares pointers: the meters' sliders have to drive the processor's own gain parameters,
    // the output meter the one after the curve and the input meter the one before it.
    EXPECT_EQ (ui.outputMeter.getSlider()->getParam(), tavisk->params[TaviskAP::postGainIndex]);
    EXPECT_EQ (ui.inputMeter.getSlider()->getParam(), tavisk->params[TaviskAP::preGainIndex]);
    tavisk->params[TaviskAP::autoMakeupIndex]->setPlainValue (1.0f);
    // The parameter is set directly, without the button, so the panel learns of it through this
    // message.
    tavisk->sendChangeMessage();
    ASSERT_TRUE (pumpUntil ([&] { return ! ui.outputMeter.getSlider()->isEnabled(); }));
    // It stays greyed out through the knob's next paints, and comes back when "AutoMakeup" goes off.
    auto& gainKnob = *ui.outputMeter.getSlider();
    render (ui);
    pump (100);
    EXPECT_FALSE (gainKnob.isEnabled());
    tavisk->params[TaviskAP::autoMakeupIndex]->setPlainValue (0.0f);
    tavisk->sendChangeMessage();
    ASSERT_TRUE (pumpUntil ([&] { return gainKnob.isEnabled(); }));
    render (ui);
    pump (100);
    EXPECT_TRUE (gainKnob.isEnabled());
}

TEST_F (TaviskViews, ChangeBeforeTheWindowShowsLeavesTheControlsAsBuilt)
{
    // Set before the panel is built, because the bank buttons take their first state from this
    // property.
    tavisk->state.setProperty ("bankB", true, nullptr);
    // Built without a window on purpose: an open panel with morph off would go back to bank A, as
    // the test above shows.
    TaviskUI ui (*tavisk);
    tavisk->sendChangeMessage();
    pump (50);
    // Not on screen: no refresh, so bank B stays picked although morph is off.
    EXPECT_TRUE (ui.morph.bankBButton.getToggleState());
    EXPECT_TRUE ((bool) tavisk->getStateProperty ("bankB", false));
}

//==============================================================================
struct HistoryOnScreen
{
    // The same size as the history has in the full panel, so the row numbers in these tests hold
    // there too.
    explicit HistoryOnScreen (TaviskAP& tavisk) : graph (tavisk), screen (graph, { 100, 100, 636, 416 }) {}
    HistoryGraph graph;
    OnScreen screen;
};

TEST_F (TaviskViews, HistoryGraphScales)
{
    HistoryOnScreen on (*tavisk);
    auto& graph = on.graph;
    ASSERT_FLOAT_EQ (graph.separator, 0.15f);
    // The separator lies at 416 * 0.15 = 62.4, and the level scale runs from 10 pixels below it to
    // 10 pixels above the bottom, 72.4 to 406. It has the curve graph's warp: -6 dB is 0.1^(2/3) =
    // 0.215 of the way down, and 72.4 + 0.215 * 333.6 = 144.27.
    EXPECT_NEAR (graph.levelToY (0.0f), 72.4f, 0.01f);
    EXPECT_NEAR (graph.levelToY (-6.0f), 144.27f, 0.01f);
    EXPECT_NEAR (graph.levelToY (-30.0f), 282.55f, 0.01f);
    EXPECT_NEAR (graph.levelToY (-60.0f), 406.0f, 0.01f);
    // The gain scale above the separator is linear, 21.2 pixels for 60 dB, so 12 dB gives 25.2 -
    // 4.24 = 20.96. Gains beyond 60 dB either way stay at the edge, as -200 dB shows.
    EXPECT_NEAR (graph.gainToY (0.0f), 25.2f, 0.01f);
    EXPECT_NEAR (graph.gainToY (12.0f), 20.96f, 0.01f);
    EXPECT_NEAR (graph.gainToY (60.0f), 4.0f, 0.01f);
    EXPECT_NEAR (graph.gainToY (-60.0f), 46.4f, 0.01f);
    EXPECT_NEAR (graph.gainToY (-200.0f), 46.4f, 0.01f);
}

TEST_F (TaviskViews, SeparatorDragMovesTheCurveGraphAndRedrawsCleanly)
{
    // The history has to be playing, or the entries pushed below would not be drawn.
    setPlaying (true);
    PanelOnScreen on (*tavisk);
    auto& ui = on.ui;
    auto& graph = ui.historyGraph;
    PeerMouse mouse (ui);

    // A steady -6 dB output fills the level area below 144 px.
    for (int i = 0; i < 700; ++i)
    {
        // The three histories get the same number of entries. 700 is more than the graph's width
        // of 636 pixels.
        tavisk->inputHistory->push (-3.0f);
        tavisk->outputHistory->push (-6.0f);
        tavisk->gainHistory->push (-3.0f);
    }
    render (graph);
    const auto oldOutput = juce::Point<int> (300, 200);
    // Proves that this pixel was painted before the separator moves; without that, finding it
    // clear later would mean nothing.
    ASSERT_GT (graph.historyImage.getPixelAt (oldOutput.x, oldOutput.y).getAlpha(), 0);

    // Row 62 is the separator's, at 62.4, so the mouse there takes hold of it; the resize cursor
    // confirms the spot.
    const auto zone = inWindow (ui, graph, { 10.0f, 62.0f });
    mouse.move (zone.x, zone.y);
    EXPECT_EQ (graph.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));
    mouse.press (zone.x, zone.y);
    mouse.drag (zone.x, zone.y - 62.0f);
    // Dragging to the top asks for 0 and is held at 0.1. Dragging to the bottom asks for 1 and is
    // held at 0.7, so both areas keep some height.
    EXPECT_FLOAT_EQ (graph.separator, 0.1f);
    // The curve graph has to follow during the drag, before the button is released. At 0.1 the 0
    // dB line is at 41.6 + 10 = 51.6 in the history, and 38 lower in the panel.
    EXPECT_NEAR (ui.curveGraph.getY(), 38.0f + graph.levelToY (0.0f), 1.0f);
    mouse.drag (zone.x, zone.y - 62.0f + 416.0f);
    EXPECT_FLOAT_EQ (graph.separator, 0.7f);
    EXPECT_NEAR (ui.curveGraph.getY(), 38.0f + graph.levelToY (0.0f), 1.0f);
    EXPECT_NEAR (ui.curveGraph.getBottom(), 38.0f + graph.levelToY (-60.0f), 1.0f);
    mouse.release (zone.x, zone.y - 62.0f + 416.0f);

    // The full redraw starts from a clear image: nothing of the old output area stays above the new one.
    render (graph);
    // With the separator at 0.7 the -6 dB line lies near row 324, well below the old probe at row
    // 200, so that pixel now belongs to the area above the level curve.
    ASSERT_GT (graph.levelToY (-6.0f), (float) oldOutput.y + 50.0f);
    EXPECT_EQ (graph.historyImage.getPixelAt (oldOutput.x, oldOutput.y).getAlpha(), 0);
    EXPECT_GT (graph.historyImage.getPixelAt (oldOutput.x, (int) graph.levelToY (-6.0f) + 20).getAlpha(), 0);
}

TEST_F (TaviskViews, InfoOffHidesScalesAndLocksTheSeparator)
{
    for (const bool info : { true, false })
    {
        // Set before the graph is built, because the graph reads the setting when it is
        // constructed.
        tavisk->settings.setProperty ("infoEnabled", info, nullptr);
        HistoryOnScreen on (*tavisk);
        auto& graph = on.graph;
        EXPECT_EQ (graph.infoButton.getToggleState(), info);
        PeerMouse mouse (graph);
        mouse.move (10.0f, 62.0f);
        EXPECT_EQ (graph.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor), info) << info;
        // The same drag runs in both passes. With the info off it has to leave the separator at
        // 0.15.
        mouse.press (10.0f, 62.0f);
        mouse.drag (10.0f, 0.0f);
        EXPECT_FLOAT_EQ (graph.separator, info ? 0.1f : 0.15f) << info;
        mouse.release (10.0f, 0.0f);
        // Row 600 is outside the graph, so no hover effect gets into the picture rendered below.
        mouse.move (300.0f, 600.0f);
        // The graph writes its separator to the settings when it is destroyed. Without this reset
        // the first pass would leave 0.1 behind, and the second would start from there and miss
        // its expected 0.15.
        graph.separator = 0.15f;
        pump (30);

        const auto image = render (graph);
        const auto y = (int) (416.0f * 0.15f);
        // The grip at the separator, and the left label strip away from every label and line.
        const auto grip = channelDistance (image.getPixelAt (5, y), image.getPixelAt (25, y));
        const auto strip = channelDistance (image.getPixelAt (12, 300), image.getPixelAt (25, 300));
        if (info)
        {
            EXPECT_GT (grip, 20);
            EXPECT_GT (strip, 6);
        }
        else
        {
            EXPECT_LE (grip, 3);
            EXPECT_LE (strip, 3);
        }
    }
}

TEST_F (TaviskViews, ZoomDragsTheHistoryRateWithinItsLimits)
{
    HistoryOnScreen on (*tavisk);
    auto& zoom = on.graph.zoomButton;
    struct Case
    {
        float dx, dy, rate;
    };
    // The rate changes by 50 for each pixel of dx - dy. From 600, 10 to the right gives 1100, and
    // equal moves on both axes cancel out. The other two cases would reach 5600 and -400 and are
    // held at 2000 and 20.
    for (const auto& c : { Case{ 10, 0, 1100 }, Case{ 100, 0, 2000 }, Case{ 0, 20, 20 }, Case{ -5, -5, 600 } })
    {
        // Every case starts from the same rate, so the results do not depend on the order of the
        // cases.
        tavisk->historyRate.store (600.0f);
        const juce::Point<float> down (11.0f, 11.0f);
        zoom.mouseDown (mouseAt (zoom, down, down));
        zoom.mouseDrag (mouseAt (zoom, down + juce::Point<float> (c.dx, c.dy), down,
                                 juce::ModifierKeys::leftButtonModifier, true));
        EXPECT_FLOAT_EQ (tavisk->historyRate.load(), c.rate) << c.dx << ", " << c.dy;
    }
}

TEST_F (TaviskViews, HistoryStandsStillWhileStoppedOrHeld)
{
    HistoryOnScreen on (*tavisk);
    auto& graph = on.graph;
    // Gives each history the same number of entries. The levels differ between calls, so newly
    // drawn entries would change the picture.
    const auto feed = [&] (float level)
    {
        for (int i = 0; i < 40; ++i)
        {
            tavisk->inputHistory->push (level);
            tavisk->outputHistory->push (level);
            tavisk->gainHistory->push (0.0f);
        }
    };

    // Something has to be on the graph first, or two empty pictures would match without proving
    // anything.
    setPlaying (true);
    feed (-20.0f);
    render (graph);

    // Stopped transport.
    setPlaying (false);
    const auto first = render (graph);
    // These entries arrive while the transport is stopped, so the picture has to stay the same
    // although there is new data.
    feed (-3.0f);
    EXPECT_TRUE (samePixels (first, render (graph)));

    // Playing again, mouse held down on the graph.
    setPlaying (true);
    // Brings the graph up to date with playback again, so the comparison below concerns the held
    // mouse alone.
    render (graph);
    PeerMouse mouse (graph);
    mouse.press (300.0f, 300.0f);
    pump (20);
    const auto held = render (graph);
    feed (-40.0f);
    EXPECT_TRUE (samePixels (held, render (graph)));
    mouse.release (300.0f, 300.0f);
    // After the release the entries pushed during the hold are drawn, so the picture has to
    // change.
    EXPECT_FALSE (samePixels (held, render (graph)));
}

TEST_F (TaviskViews, HistorySettingsComeFromAndGoBackToTheSettingsTree)
{
    {
        // The inner scope matters: the destructor writes the settings, so they can be checked only
        // after the graph is gone.
        HistoryGraph graph (*tavisk);
        graph.separator = 0.4f;
        // No click handler runs with dontSendNotification, so the value read below is taken from
        // the button's state when the graph is destroyed.
        graph.infoButton.setToggleState (false, juce::dontSendNotification);
    }
    EXPECT_FLOAT_EQ ((float) tavisk->settings.getProperty ("graph_separator_prop"), 0.4f);
    // The fallback is true, so a setting that was not written fails the test.
    EXPECT_FALSE ((bool) tavisk->settings.getProperty ("infoEnabled", true));

    struct Case
    {
        juce::var stored;
        float separator;
    };
    // Values that are not numbers give the default of 0.15, while numbers out of range are moved
    // to the nearer limit, 0.7 or 0.1.
    for (const auto& c : { Case{ "abc", 0.15f }, Case{ std::nan (""), 0.15f }, Case{ 5, 0.7f }, Case{ -1.0, 0.1f },
                           Case{ 0.3, 0.3f } })
    {
        // Each graph overwrites this setting when it is destroyed, so it has to be set again
        // before the next one is built.
        tavisk->settings.setProperty ("graph_separator_prop", c.stored, nullptr);
        HistoryGraph graph (*tavisk);
        EXPECT_FLOAT_EQ (graph.separator, c.separator) << c.stored.toString();
    }
}

//==============================================================================
struct BandOnScreen
{
    explicit BandOnScreen (TaviskAP& tavisk) : band (tavisk), screen (band, { 100, 100, 636, 30 }) {}
    TaviskUI::FFTBand band;
    OnScreen screen;
};

TEST_F (TaviskViews, BandStripDragsTheCrossovers)
{
    auto& lo = *tavisk->params[TaviskAP::loCrossoverIndex];
    auto& hi = *tavisk->params[TaviskAP::hiCrossoverIndex];
    struct Case
    {
        float lo, hi, moveX, dx, dy, expectLo, expectHi;
    };
    const auto melOf = [] (float f) { return melFrequencyRange.convertTo0to1 (f); };
    // The crossovers lie at their value times 636. A press near an edge drags that edge, which
    // stops 0.01 short of the other: 0.59 below 0.6. A press between them, at 280, moves both, and
    // 40 pixels down widen the band by 0.1 on each side. A press and release without movement, in
    // the fourth case, changes nothing.
    for (const auto& c : { Case{ 0.0f, 1.0f, 5.0f, 416.0f, 0.0f, 416.0f / 636.0f, 1.0f },
                           Case{ 0.0f, 1.0f, 631.0f, -2000.0f, 0.0f, 0.0f, 0.01f },
                           Case{ 0.3f, 0.6f, 280.0f, 0.0f, 40.0f, 0.2f, 0.7f },
                           Case{ 0.3f, 0.6f, 5.0f, 0.0f, 0.0f, 0.3f, 0.6f },
                           Case{ 0.3f, 0.6f, 190.0f, 2000.0f, 0.0f, 0.59f, 0.6f } })
    {
        lo.setNormalisedValue (c.lo, true, 0.0);
        hi.setNormalisedValue (c.hi, true, 0.0);
        BandOnScreen on (*tavisk);
        // Counts the begin and end calls on each parameter. They have to pair up, or a host
        // recording automation would take the parameter as still being held.
        GestureCounter loGestures (lo), hiGestures (hi);
        PeerMouse mouse (on.band);
        mouse.move (c.moveX, 15.0f);
        mouse.press (c.moveX, 15.0f);
        mouse.drag (c.moveX + c.dx, 15.0f + c.dy);
        EXPECT_NEAR (lo.getNormalisedValue(), c.expectLo, 0.001f) << c.moveX;
        EXPECT_NEAR (hi.getNormalisedValue(), c.expectHi, 0.001f) << c.moveX;
        mouse.release (c.moveX + c.dx, 15.0f + c.dy);
        EXPECT_EQ (loGestures.begins, loGestures.ends) << c.moveX;
        EXPECT_EQ (hiGestures.begins, hiGestures.ends) << c.moveX;
        EXPECT_FALSE (lo.isInGesture());
        EXPECT_FALSE (hi.isInGesture());
        // The first case moves the lower crossover alone, so exactly one gesture is expected. The
        // position 416 / 636 is 2004.1 Hz on the mel scale, for the parameter as well as for the
        // spectrum's conversion, so the edge sits on the frequency drawn beneath it.
        if (c.moveX == 5.0f && c.dx == 416.0f)
        {
            EXPECT_EQ (loGestures.begins, 1);
            EXPECT_NEAR (lo.getPlainValue(), 2004.1f, 0.1f);
            EXPECT_NEAR (convertSpectrumFullRange_Mel (416.0f / 636.0f), 2004.1f, 0.1f);
        }
    }
    // 800 Hz is the exact middle of the mel range, hence column 318 of 636.
    EXPECT_NEAR (melOf (800.0f) * 636.0f, 318.0f, 0.01f);
}

TEST_F (TaviskViews, BandStripPaintsTheBandAndTheGrid)
{
    auto& lo = *tavisk->params[TaviskAP::loCrossoverIndex];
    // Puts the lower edge exactly on column 100, so the pixels three columns to either side can be
    // compared with it.
    lo.setNormalisedValue (100.0f / 636.0f, true, 0.0);
    BandOnScreen on (*tavisk);
    auto& band = on.band;
    const auto image = render (band);
    const auto accent = band.findColour (StyleSheet::accentColourId);
    for (const int y : { 5, 20 })
    {
        // The edge is blended with what lies around it, so the test asks that it be closer to the
        // accent colour than its neighbours, not equal to it.
        const auto at = channelDistance (image.getPixelAt (100, y), accent);
        EXPECT_LT (at, channelDistance (image.getPixelAt (97, y), accent)) << y;
        EXPECT_LT (at, channelDistance (image.getPixelAt (103, y), accent)) << y;
        // Over the panel behind the strip, the shaded part outside the band is the darker.
        const auto behind = band.findColour (StyleSheet::panelColourId);
        EXPECT_LT (behind.overlaidWith (image.getPixelAt (50, y)).getBrightness(),
                   behind.overlaidWith (image.getPixelAt (200, y)).getBrightness())
            << y;
    }
    // The 800 Hz line in column 318.
    EXPECT_GT (channelDistance (image.getPixelAt (318, 10), image.getPixelAt (316, 10)), 2);
    // The columns beside the line hardly differ from each other, so the step at column 318 comes
    // from the line and not from a gradual change along the strip.
    EXPECT_LE (channelDistance (image.getPixelAt (316, 10), image.getPixelAt (314, 10)), 1);

    // A strip narrower than one spectrum point: no spectrum, grid and band only.
    TaviskUI::FFTBand narrow (*tavisk);
    // Sized without a window. Both spectrum paths have to stay empty, and painting has to cope
    // with that.
    narrow.setSize (5, 30);
    EXPECT_TRUE (narrow.spectrum.isEmpty());
    EXPECT_TRUE (narrow.heldSpectrum.isEmpty());
    render (narrow);
}

TEST_F (TaviskViews, BandStripSplitByRowsGivesTheLayeredPixels)
{
    // The strip is see-through: it is painted over a noisy picture so that a layer left out of a row shows.
    // Placed, it lies at (17, 11) in a bigger picture, clipped to two rectangles within it, as inside a window.
    const auto paintOverNoise = [] (juce::Component& c, int seed, bool placed = false)
    {
        // Serves as the margin on each side too, since the image grows by twice this amount.
        const juce::Point<int> origin (placed ? 17 : 0, placed ? 11 : 0);
        juce::Image image (juce::Image::ARGB, c.getWidth() + 2 * origin.x, c.getHeight() + 2 * origin.y, true);
        // The seed fixes the noise, so two calls with the same seed and size start from identical
        // pictures and any difference comes from the strip.
        juce::Random random (seed);
        // Each third row is opaque and the rest get random alpha, so blending is tested over
        // solid, half clear and fully clear pixels.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt()).withAlpha ((juce::uint8) (y % 3 == 0 ? 255 : random.nextInt (256))));
        juce::Graphics g (image);
        if (placed)
        {
            // The two rectangles leave a gap of 20 columns, the second starts one row lower, and
            // it ends ten columns short of the strip's right edge. Rows are thus clipped
            // differently along the strip, which painting by rows has to respect.
            juce::RectangleList<int> clip ({ origin.x, origin.y, 300, c.getHeight() });
            clip.add ({ origin.x + 320, origin.y + 1, c.getWidth() - 330, c.getHeight() - 1 });
            // The clip is given in image coordinates, so it has to be applied before the origin
            // moves; afterwards the same numbers would land 17 and 11 pixels too far on.
            g.reduceClipRegion (clip);
            g.setOrigin (origin);
        }
        c.paintEntireComponent (g, true);
        return image;
    };
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    // A fixed seed feeds the same audio on each run, so a mismatch can be reproduced.
    juce::Random random (7);

    struct Case
    {
        int height;
        std::optional<juce::Colour> track;
        float lo, hi;
    };
    // The heights go down to 4 rows and the band from full width to one hundredth of it. The track
    // colours cover opaque, half transparent and fully clear; an empty one keeps the colour of the
    // style sheet.
    for (const auto& c : { Case{ 30, {}, 0.2f, 0.6f }, Case{ 17, {}, 0.0f, 1.0f }, Case{ 64, {}, 0.5f, 0.51f },
                           Case{ 4, {}, 0.1f, 0.9f }, Case{ 30, juce::Colour (0xff203040), 0.3f, 0.7f },
                           Case{ 30, juce::Colour (0x80203040), 0.3f, 0.7f }, Case{ 30, juce::Colour (0x00000000), 0.3f, 0.7f },
                           Case{ 41, juce::Colour (0xfffefefe), 0.0f, 0.4f } })
    {
        tavisk->params[TaviskAP::loCrossoverIndex]->setNormalisedValue (c.lo, true, 0.0);
        tavisk->params[TaviskAP::hiCrossoverIndex]->setNormalisedValue (c.hi, true, 0.0);
        TaviskUI::FFTBand band (*tavisk);
        OnScreen screen (band, { 100, 100, 636, c.height });
        if (c.track)
            band.setColour (StyleSheet::trackColourId, *c.track);
        band.holdDecay = 0.0f; // each paint shows the spectrum as read, so two paints of one state agree
        for (int frame = 0; frame < 3; ++frame)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    block.setSample (ch, i, random.nextFloat() - 0.5f);
            // Each frame gives the analyser a new block of noise, so the two ways of painting are
            // compared on changing spectra.
            tavisk->analyser.processHook (block, midi);
            for (const auto placed : { false, true })
            {
                // Nothing is pumped or fed between the two paints, so this switch is the one thing
                // that differs and the pixels have to match exactly.
                band.splitByRows = true;
                const auto split = paintOverNoise (band, frame, placed);
                band.splitByRows = false;
                const auto layered = paintOverNoise (band, frame, placed);
                EXPECT_TRUE (samePixels (split, layered))
                    << c.height << " " << (c.track ? c.track->toString() : "sheet") << " frame " << frame << " placed " << placed;
            }
        }
    }
}
