// The compressor's history graph and transfer curve under Xvfb: their scales, the edits made by dragging on them,
// how they read the audio thread's queues (in step, never more than one ring), what they paint, and the view
// settings they keep in the processor's settings tree.
#include "EditorTestSupport.h"

#include "editors/CompHistGraph.h"
#include "editors/TransferCurve.h"
#include "effects/dynamics/CompressorTestSupport.h"
#include "support/TransportForTests.h"
#include "ui/StyleSheet.h"

using namespace ql::test;
using namespace edtest;

namespace
{
// Each test starts with the threshold at -15 dB, and the expected rows of the threshold line and
// the gain reduction scale are worked out from that value.
struct CompressorGraphs : comptest::CompressorFixture
{
    CompressorGraphs() { set (CompressorProcessor::thresholdIndex, -15.0f); }

    MidiParam& threshold() { return param (CompressorProcessor::thresholdIndex); }
    MidiParam& ratio() { return param (CompressorProcessor::ratioIndex); }

    // The graphs learn whether the host plays through the shared transport, so this is what starts
    // and stops their reading of the queues.
    void setPlaying (bool playing)
    {
        ScriptedPlayHead head;
        head.position.setIsPlaying (playing);
        transport.apply (head);
    }

    // Pushes a rising ramp, so each value tells its own place in the queue: starting from -30 the
    // eighth value is -23.
    static void push (LockFreeQueue& queue, int count, float first = 0.0f)
    {
        for (int i = 0; i < count; ++i)
            queue.push (first + (float) i);
    }

    EditorShowing showing;
    SharedTransport transport;
};

// The history graph alone, 500 x 400, on a desktop window.
struct GraphOnScreen
{
    // The graph is built before the window that shows it and destroyed after it, which the order
    // of the members ensures.
    explicit GraphOnScreen (CompressorProcessor& compressor, juce::Rectangle<int> bounds = { 100, 100, 500, 400 })
        : graph (&compressor), screen (graph, bounds)
    {
    }
    CompHistGraph graph;
    OnScreen screen;
};

struct CurveOnScreen
{
    explicit CurveOnScreen (CompressorProcessor& compressor) : curve (&compressor), screen (curve, { 100, 100, 300, 300 }) {}
    TransferCurve curve;
    OnScreen screen;
};

// The distance of a colour from the target relative to the background's distance from it (0 = exactly the target).
float closeness (juce::Colour pixel, juce::Colour target, juce::Colour background)
{
    // The divisor is held at 1 or more for the case that target and background are the same
    // colour. A pixel 30 away from the target with a background 120 away gives 0.25.
    return (float) channelDistance (pixel, target) / (float) juce::jmax (1, channelDistance (background, target));
}

// Looks for one matching pixel in a square around the point, 3 by 3 for a radius of 1, since a
// smoothed line may fall a pixel beside its computed place. A radius of 0 tests just the pixel
// itself.
bool litNear (const juce::Image& image, int x, int y, juce::Colour target, juce::Colour background, int radius = 1,
              float maxCloseness = 0.35f)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (closeness (image.getPixelAt (x + dx, y + dy), target, background) < maxCloseness)
                return true;
    return false;
}
} // namespace

//==============================================================================
TEST_F (CompressorGraphs, ScalesOfTheHistoryAndTheCurve)
{
    CompHistGraph graph (compressor.get());
    graph.setSize (500, 400);
    ASSERT_FLOAT_EQ (graph.separator, 0.33f);

    // The level part runs from 0.33 * 400 + 10 = 142 down to 400 - 4 = 396. The scale is bent,
    // giving loud levels more room: -20 dB lies at 142 + 254 * (20 / 60)^(2/3) = 264.11. Anything
    // under -60 dB stays on the bottom row.
    EXPECT_NEAR (graph.dbToY (0.0f), 142.0f, 0.01f);
    EXPECT_NEAR (graph.dbToY (-20.0f), 264.11f, 0.01f);
    EXPECT_NEAR (graph.dbToY (-60.0f), 396.0f, 0.01f);
    EXPECT_NEAR (graph.dbToY (-90.0f), 396.0f, 0.01f);
    // The inverse uses the power 1.5: (264 - 142) / 254 = 0.4803, and 60 * 0.4803^1.5 = 19.97.
    // Rows outside the level part are held at 0 and -60 dB.
    EXPECT_NEAR (graph.yToDb (264.0f), -19.97f, 0.01f);
    EXPECT_NEAR (graph.yToDb (100.0f), 0.0f, 1e-4f);
    EXPECT_NEAR (graph.yToDb (500.0f), -60.0f, 1e-4f);
    EXPECT_NEAR (graph.gainReductionToY (0.0f), 4.0f, 0.01f);
    // Gain reduction uses the same bend between rows 4 and 116. With the threshold at -15 the full
    // scale is 22.5 dB, so half of it gives 4 + 112 * 0.5^(2/3) = 74.56.
    EXPECT_NEAR (graph.gainReductionToY (-11.25f), 74.56f, 0.01f);
    EXPECT_NEAR (graph.gainReductionToY (-22.5f), 116.0f, 0.01f);
    EXPECT_NEAR (graph.gainReductionToY (-40.0f), 116.0f, 0.01f);
    set (CompressorProcessor::thresholdIndex, -1.0f);
    // The scale follows the threshold: at -1 dB a reduction of 3 dB already reaches the bottom
    // row.
    EXPECT_NEAR (graph.gainReductionToY (-3.0f), 116.0f, 0.01f);

    TransferCurve curve (compressor.get());
    curve.setSize (300, 300);
    // The curve has the same bend but no margins, so the whole 300 pixels count: 300 * (15 /
    // 60)^(2/3) = 119.06.
    EXPECT_NEAR (curve.dbToY (-15.0f), 119.06f, 0.01f);
    EXPECT_NEAR (curve.dbToY (-20.0f), 144.22f, 0.01f);
    EXPECT_NEAR (curve.dbToY (0.0f), 0.0f, 1e-4f);
    EXPECT_NEAR (curve.dbToY (-80.0f), 300.0f, 1e-3f);
}

TEST_F (CompressorGraphs, CurvePressAndDragSetThresholdAndRatioInOneGestureEach)
{
    CurveOnScreen on (*compressor);
    auto& curve = on.curve;
    GestureCounter thresholdGestures (threshold()), ratioGestures (ratio());

    curve.mouseDown (mouseAt (curve, { 150.0f, 75.0f }, { 150.0f, 75.0f }));
    // A quarter of the way down is 60 * 0.25^1.5 = 7.5 dB under zero. The x of 150 sets the ratio
    // to half of its normalised range, which is 0.55 in plain units.
    EXPECT_NEAR (threshold().getPlainValue(), -7.5f, 0.01f);
    EXPECT_NEAR (ratio().getValue(), 0.5f, 1e-4f);
    EXPECT_NEAR (ratio().getPlainValue(), 0.55f, 1e-4f);
    EXPECT_EQ (thresholdGestures.begins, 1);
    EXPECT_EQ (ratioGestures.begins, 1);

    curve.mouseDrag (mouseAt (curve, { 300.0f, 150.0f }, { 150.0f, 75.0f }, juce::ModifierKeys::leftButtonModifier, true));
    // Half the height gives 60 * 0.5^1.5 = 21.21. The position counts and not the distance from
    // the press, so a drag always lands on the level under the pointer.
    EXPECT_NEAR (threshold().getPlainValue(), -21.21f, 0.01f);
    EXPECT_NEAR (ratio().getValue(), 1.0f, 1e-5f);
    // Beyond the view the values stay at its edges.
    curve.mouseDrag (mouseAt (curve, { 400.0f, 450.0f }, { 150.0f, 75.0f }, juce::ModifierKeys::leftButtonModifier, true));
    EXPECT_NEAR (threshold().getPlainValue(), -60.0f, 0.01f);
    EXPECT_NEAR (ratio().getValue(), 1.0f, 1e-5f);
    curve.mouseUp (mouseAt (curve, { 400.0f, 450.0f }, { 150.0f, 75.0f }, juce::ModifierKeys()));
    // The press opens one gesture for each parameter, the two drags add none and the release
    // closes both. A host relies on this pairing when it records automation.
    EXPECT_EQ (thresholdGestures.begins, 1);
    EXPECT_EQ (thresholdGestures.ends, 1);
    EXPECT_EQ (ratioGestures.begins, 1);
    EXPECT_EQ (ratioGestures.ends, 1);
}

TEST_F (CompressorGraphs, CurvePaintsItsLineThresholdStripsAndMarker)
{
    compressor->setCompressorMode (0);
    set (CompressorProcessor::thresholdIndex, -20.0f);
    set (CompressorProcessor::ratioIndex, 0.5f);
    // Without a knee the curve bends sharply at the threshold, so the points above it can be
    // worked out by hand.
    set (CompressorProcessor::kneeIndex, 0.0f);
    CurveOnScreen on (*compressor);
    auto& curve = on.curve;
    const auto control = curve.findColour (StyleSheet::controlColourId);
    // The track colour is laid over black at the same opacity as expected of the view, to give the
    // reference that closeness measures against.
    const auto background = juce::Colours::black.overlaidWith (curve.findColour (StyleSheet::trackColourId).withAlpha (0.66f));

    // No pair read yet: no marker.
    auto image = paintOnly (curve);
    EXPECT_FALSE (curve.hasMarker);
    // -10 dB in is 10 dB over the threshold; half of that is removed, so -15 dB comes out.
    EXPECT_TRUE (litNear (image, 209, 119, control, background));
    // An input of -10 dB lies at x 300 - 300 * (10 / 60)^(2/3) = 209, and an output of -15 dB at y
    // 119. Nineteen rows higher, in the same column, nothing may be lit.
    EXPECT_FALSE (litNear (image, 209, 100, control, background, 0));
    // The threshold line is probed on row 144, which is -20 dB on this scale. The looser limit of
    // 0.6 accepts a paler line, while x 1 further down belongs to the strip and must not show it.
    for (const auto x : { 10, 150, 290 })
        EXPECT_TRUE (litNear (image, x, 144, control, background, 1, 0.6f)) << x;
    EXPECT_FALSE (litNear (image, 1, 144, control, background, 0, 0.6f));

    // One pair: in -20 dB, out -30 dB. The strips light at the pair's rows one paint later.
    compressor->curveInQueue->push (0.1f);
    // The queues carry linear levels and not decibels: 10^(-30 / 20) is 10^-1.5, about 0.032, as
    // 0.1 above is -20 dB.
    compressor->curveOutQueue->push (std::pow (10.0f, -1.5f));
    // This paint reads the pair and sets the marker; the strips show it only in the following one,
    // so the view is painted twice before the pixels are probed.
    paintOnly (curve);
    EXPECT_TRUE (curve.hasMarker);
    EXPECT_FLOAT_EQ (curve.markerInput, 0.1f);
    image = paintOnly (curve);
    // The newest pair keeps its marker when nothing new arrives.
    EXPECT_FLOAT_EQ (curve.markerInput, 0.1f);
    const auto accent = curve.findColour (StyleSheet::accentColourId);
    // In whole numbers these are rows 150 for the input strip on the left and 195 for the output
    // strip on the right.
    const auto inRow = 300 - 300 * 30 / 60, outRow = 300 - 300 * 21 / 60;
    auto alphaAt = [&image] (int x, int y) { return image.getPixelAt (x, y).getAlpha(); };
    juce::ignoreUnused (accent);
    EXPECT_GT (channelDistance (image.getPixelAt (2, inRow), image.getPixelAt (2, 40)), 40);
    EXPECT_GT (channelDistance (image.getPixelAt (298, outRow), image.getPixelAt (298, 40)), 40);
    // Rows 40 and 60 must look the same, which shows that row 40 is a fair sample of the unlit
    // strip for the two checks above.
    EXPECT_EQ (channelDistance (image.getPixelAt (2, 40), image.getPixelAt (2, 60)), 0);
    EXPECT_GT (alphaAt (2, inRow), 0);
}

TEST_F (CompressorGraphs, CurveReadsItsTwoQueuesInStep)
{
    CurveOnScreen on (*compressor);
    auto& curve = on.curve;
    push (*compressor->curveInQueue, 10, 0.01f);
    push (*compressor->curveOutQueue, 8, 0.01f);
    paintOnly (curve);
    // Only whole pairs are read, so 10 inputs and 8 outputs give 8. Reading further would pair
    // each later input with the wrong output.
    EXPECT_EQ (curve.readPosition, 8);
    EXPECT_EQ (compressor->curveInQueue->getNumReady(), 2);
    EXPECT_EQ (compressor->curveOutQueue->getNumReady(), 0);
    EXPECT_FLOAT_EQ (curve.inputLevels[7], 7.01f);
    EXPECT_FLOAT_EQ (curve.markerInput, 7.01f);

    // The next pair read pairs the input queue's oldest leftover with the next output.
    compressor->curveOutQueue->push (0.5f);
    paintOnly (curve);
    EXPECT_EQ (curve.readPosition, 9);
    // The input left over from the first paint, 0.01 + 8, goes into slot 8 together with the new
    // output.
    EXPECT_FLOAT_EQ (curve.inputLevels[8], 8.01f);
    EXPECT_FLOAT_EQ (curve.outputLevels[8], 0.5f);

    // More than a ring's worth: the newest 512 pairs, from the ring's next slot on.
    compressor->curveInQueue->setSize (2000);
    // Both queues are enlarged first so that they can hold 1000 values, more than the curve's ring
    // of 512.
    compressor->curveOutQueue->setSize (2000);
    push (*compressor->curveInQueue, 1000);
    push (*compressor->curveOutQueue, 1000);
    paintOnly (curve);
    EXPECT_EQ (curve.readPosition, (9 + 512) % 512);
    // A full ring brings the position back to 9, where the oldest kept value lies: 1000 - 512 =
    // 488. The slot before it holds the newest, 999.
    EXPECT_FLOAT_EQ (curve.inputLevels[9], 488.0f);
    EXPECT_FLOAT_EQ (curve.inputLevels[8], 999.0f);
    EXPECT_EQ (compressor->curveInQueue->getNumReady(), 0);
}

//==============================================================================
TEST_F (CompressorGraphs, HistoryDragsMoveTheThresholdSeparatorAndZoom)
{
    GraphOnScreen on (*compressor);
    auto& graph = on.graph;
    // The rows used below only hold at this height, so a window that came out at another size
    // stops the test here.
    ASSERT_EQ (graph.getHeight(), 400);

    const auto lineY = graph.dbToY (-15.0f);
    // Eight pixels under the line is still close enough to take hold of it.
    graph.mouseDown (mouseAt (graph, { 250.0f, lineY + 8.0f }, { 250.0f, lineY + 8.0f }));
    graph.mouseDrag (mouseAt (graph, { 250.0f, 264.0f }, { 250.0f, lineY + 8.0f }, juce::ModifierKeys::leftButtonModifier, true));
    // The threshold goes to the level of the pointer's row, 264, and the 8 pixels between press
    // and line are not carried along.
    EXPECT_NEAR (threshold().getPlainValue(), -19.97f, 0.01f);
    graph.mouseUp (mouseAt (graph, { 250.0f, 264.0f }, { 250.0f, lineY + 8.0f }, juce::ModifierKeys()));
    // -1 means that no drag is under way; the release has to restore it, or a later drag could
    // still move the threshold.
    EXPECT_EQ (graph.thresholdDragStart, -1.0f);

    // Far from the line a press moves nothing.
    graph.mouseDown (mouseAt (graph, { 250.0f, 380.0f }, { 250.0f, 380.0f }));
    // The line now lies at about 264, over a hundred pixels away. What a drag moves is settled at
    // the press, so this one has no effect.
    graph.mouseDrag (mouseAt (graph, { 250.0f, 390.0f }, { 250.0f, 380.0f }, juce::ModifierKeys::leftButtonModifier, true));
    graph.mouseUp (mouseAt (graph, { 250.0f, 390.0f }, { 250.0f, 380.0f }, juce::ModifierKeys()));
    EXPECT_NEAR (threshold().getPlainValue(), -19.97f, 0.01f);

    // The separator, with the info button on and left of x = 30.
    graph.infoButton.setToggleState (true, juce::dontSendNotification);
    // The separator is the row divided by the height and kept from 0.1 to 0.7: 10 / 400 = 0.025
    // becomes 0.1, 390 / 400 = 0.975 becomes 0.7, and 200 / 400 stays 0.5.
    for (const auto& [toY, expected] : { std::pair{ 10.0f, 0.1f }, std::pair{ 390.0f, 0.7f }, std::pair{ 200.0f, 0.5f } })
    {
        // Computed anew in each round, because the round before has moved the line that must be
        // pressed.
        const auto start = juce::Point<float> (10.0f, 400.0f * graph.separator);
        // Cleared so that the check below sees the drag itself ask for the redraw; moving the
        // separator changes both scales and makes the kept picture useless.
        graph.fullRedraw = false;
        graph.mouseDown (mouseAt (graph, start, start));
        graph.mouseDrag (mouseAt (graph, { 10.0f, toY }, start, juce::ModifierKeys::leftButtonModifier, true));
        graph.mouseUp (mouseAt (graph, { 10.0f, toY }, start, juce::ModifierKeys()));
        EXPECT_FLOAT_EQ (graph.separator, expected) << toY;
        EXPECT_TRUE (graph.fullRedraw);
    }

    // The zoom control.
    auto& zoom = graph.zoomButton;
    // Starting from 100, 5 pixels to the right add 1000, or 200 a pixel. At 20 pixels that would
    // be 4100, held at 2000, and one pixel down already reaches the lower limit of 20.
    for (const auto& [dx, dy, expected] : { std::tuple{ 5.0f, 0.0f, 1100.0f }, std::tuple{ 20.0f, 0.0f, 2000.0f },
                                            std::tuple{ 0.0f, 1.0f, 20.0f } })
    {
        compressor->historyRate = 100.0f;
        const juce::Point<float> down (11.0f, 11.0f);
        zoom.mouseDown (mouseAt (zoom, down, down));
        zoom.mouseDrag (mouseAt (zoom, down + juce::Point<float> (dx, dy), down, juce::ModifierKeys::leftButtonModifier, true));
        EXPECT_FLOAT_EQ (compressor->historyRate.load(), expected) << dx << " " << dy;
    }
}

TEST_F (CompressorGraphs, HistoryRendersOnlyWhatItReadsInStep)
{
    GraphOnScreen on (*compressor);
    auto& graph = on.graph;
    auto& in = *compressor->inputHistoryQueue;
    auto& out = *compressor->outputHistoryQueue;
    auto& gr = *compressor->gainHistoryQueue;
    setPlaying (true);
    // The first call does the full redraw and clears its flag. Only after that do the calls below
    // add columns to the existing picture.
    graph.renderHistory();
    ASSERT_FALSE (graph.fullRedraw);
    ASSERT_EQ (graph.historyLength, 500);

    // Stopped: nothing is read or drawn.
    setPlaying (false);
    push (in, 10, -20.0f);
    push (out, 10, -20.0f);
    push (gr, 10, -3.0f);
    // A plain copy of a juce::Image shares its pixels with the original and would change along
    // with it, so a real copy is needed for comparing.
    const auto before = graph.historyImage.createCopy();
    graph.renderHistory();
    EXPECT_TRUE (samePixels (before, graph.historyImage));
    EXPECT_EQ (in.getNumReady(), 10);
    EXPECT_EQ (graph.writePosition, 0);

    // Three points or fewer wait for more.
    setPlaying (true);
    // Seven of the ten waiting points are thrown away in each queue, which leaves 3, one short of
    // what a render starts with.
    in.drop (7);
    out.drop (7);
    gr.drop (7);
    graph.renderHistory();
    EXPECT_TRUE (samePixels (before, graph.historyImage));
    EXPECT_EQ (in.getNumReady(), 3);

    // 10, 8 and 8 waiting: 8 columns, and the input queue keeps 2.
    in.drop (3);
    out.drop (3);
    gr.drop (3);
    push (in, 10, -30.0f);
    push (out, 8, -30.0f);
    push (gr, 8, -6.0f);
    graph.renderHistory();
    EXPECT_EQ (graph.writePosition, 8);
    EXPECT_EQ (in.getNumReady(), 2);
    EXPECT_EQ (out.getNumReady(), 0);
    EXPECT_EQ (gr.getNumReady(), 0);
    // The eighth value of the ramp from -30 is -23, in both histories, so input and output of the
    // same moment share a slot.
    EXPECT_FLOAT_EQ (graph.inputHistory[7], -23.0f);
    EXPECT_FLOAT_EQ (graph.outputHistory[7], -23.0f);
    EXPECT_FALSE (samePixels (before, graph.historyImage));
    // The rest moved left by the 8 new columns.
    bool moved = true;
    // A pixel at x must equal the old one at x + 8. The largest x probed is 476, so the new
    // columns at the right end, from 492 on, stay out of the comparison.
    for (int y = 0; y < 400; y += 3)
        for (int x = 0; x < 480; x += 7)
            moved = moved && graph.historyImage.getPixelAt (x, y) == before.getPixelAt (x + 8, y);
    EXPECT_TRUE (moved);

    // 5000 waiting: one ring's worth, the oldest dropped.
    in.drop (2);
    for (auto* q : { &in, &out, &gr })
    {
        q->setSize (6000);
        push (*q, 5000);
    }
    graph.renderHistory();
    // One full turn of 500 slots brings the position back to 8. That slot holds the oldest point
    // kept, 5000 - 500 = 4500, and the one before it the newest, 4999.
    EXPECT_EQ (graph.writePosition, 8);
    EXPECT_FLOAT_EQ (graph.inputHistory[8], 4500.0f);
    EXPECT_FLOAT_EQ (graph.inputHistory[7], 4999.0f);
    EXPECT_FLOAT_EQ (graph.gainHistory[7], 4999.0f);
    EXPECT_EQ (in.getNumReady(), 0);

    // A new width starts the history afresh.
    graph.setSize (400, 400);
    EXPECT_EQ (graph.historyLength, 400);
    EXPECT_EQ (graph.writePosition, 0);
    EXPECT_EQ (graph.inputHistory.size(), 400);
    // The fresh slots hold silence and no gain reduction, so columns without data draw at the
    // bottom of the level scale and at the top of the other.
    EXPECT_FLOAT_EQ (graph.inputHistory[7], -60.0f);
    EXPECT_FLOAT_EQ (graph.gainHistory[7], 0.0f);
}

TEST_F (CompressorGraphs, HistoryPaintsSeparatorAndAFrozenReadoutUnderTheMouse)
{
    GraphOnScreen on (*compressor);
    auto& graph = on.graph;
    graph.infoButton.setToggleState (true, juce::dontSendNotification);
    for (int i = 0; i < 500; ++i)
    {
        // Every slot gets the same levels, so the readout has the same content and height wherever
        // the mouse stands.
        graph.inputHistory.set (i, -12.0f);
        graph.outputHistory.set (i, -18.0f);
    }
    // While stopped the graph neither reads nor scrolls, so pictures taken one after another
    // differ only through the mouse.
    setPlaying (false);

    // The separator band in the track colour at y = H * s, across the graph.
    auto image = paintOnly (graph);
    const auto track = graph.findColour (StyleSheet::trackColourId);
    const auto sy = (int) std::round (400.0f * 0.33f);
    for (const auto x : { 100, 250, 400 })
        EXPECT_LE (channelDistance (image.getPixelAt (x, sy), track), 3) << x;

    // The readout box follows the mouse over the frozen history.
    auto boxPixels = [&graph] (int mouseX) {
        juce::Desktop::setMousePosition (graph.localPointToGlobal (juce::Point<int> (mouseX, 20)));
        // The move reaches the graph with a delay, so painting waits until the graph itself
        // reports the new position, for a limited time.
        pumpUntil ([&] { return graph.getMouseXYRelative().x == mouseX; }, 2000);
        const auto painted = paintOnly (graph);
        const auto y = (int) graph.dbToY (-12.0f) + 10;
        // One probe lies 40 pixels right of the mouse, inside the box, and one 120 pixels right,
        // beyond it.
        return std::pair{ painted.getPixelAt (mouseX + 40, y), painted.getPixelAt (mouseX + 120, y) };
    };
    // With the mouse left of the graph no box is drawn, which gives the reference picture for both
    // positions.
    juce::Desktop::setMousePosition (graph.localPointToGlobal (juce::Point<int> (-50, 20)));
    pumpUntil ([&] { return graph.getMouseXYRelative().x == -50; }, 2000);
    const auto noMouse = paintOnly (graph);
    const auto at200 = boxPixels (200);
    const auto y = (int) graph.dbToY (-12.0f) + 10;
    EXPECT_GT (channelDistance (at200.first, noMouse.getPixelAt (240, y)), 3);
    EXPECT_LE (channelDistance (at200.second, noMouse.getPixelAt (320, y)), 3);
    const auto at300 = boxPixels (300);
    EXPECT_GT (channelDistance (at300.first, noMouse.getPixelAt (340, y)), 3);
}

TEST_F (CompressorGraphs, HistorySettingsRoundTripAndDamagedValuesAreHeld)
{
    {
        CompHistGraph graph (compressor.get());
        EXPECT_TRUE (graph.infoButton.getToggleState());
        // No notification is sent and the separator is written directly, so the values can reach
        // the settings only when the graph is destroyed at the end of this block.
        graph.infoButton.setToggleState (false, juce::dontSendNotification);
        graph.separator = 0.5f;
    }
    EXPECT_FALSE ((bool) compressor->settings.getProperty ("infoEnabled"));
    EXPECT_FLOAT_EQ ((float) compressor->settings.getProperty ("graph_separator_prop"), 0.5f);
    {
        CompHistGraph graph (compressor.get());
        EXPECT_FALSE (graph.infoButton.getToggleState());
        EXPECT_FLOAT_EQ (graph.separator, 0.5f);
    }

    // Numbers out of range are held at the nearest limit, but text and NaN give the default 0.33.
    // Text read as a number would be 0 and end at 0.1, and NaN fails every comparison, so a range
    // check alone handles neither.
    for (const auto& [stored, expected] : { std::pair{ juce::var (5.0), 0.7f }, std::pair{ juce::var ("abc"), 0.33f },
                                            std::pair{ juce::var (-1), 0.1f },
                                            std::pair{ juce::var (std::numeric_limits<double>::quiet_NaN()), 0.33f } })
    {
        compressor->settings.setProperty ("graph_separator_prop", stored, nullptr);
        // The setting is read while the graph is built, so each value needs a new one. The
        // property is set first, since the graph before it has written its own separator on the
        // way out.
        CompHistGraph graph (compressor.get());
        EXPECT_FLOAT_EQ (graph.separator, expected) << stored.toString();
    }
}
