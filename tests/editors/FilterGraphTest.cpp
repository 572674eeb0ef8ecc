/*
 * Exercises the filter graph against a real Kestro processor: repainting, mapping between pixels
 * and values, the easing range, the selectors, the grid and the drawn curve, followed by the
 * layout of the editor that embeds it. Many tests use a fixture that shows the graph and runs the
 * message loop until its model matches the processor's. They then change either side and read the
 * other, pumping messages where the effect of a change arrives asynchronously. Picture tests find
 * the curve and grid lines by colour contrast, so they don't depend on particular colours.
 */
#include "../ui/ControlTestSupport.h"

#include "editors/FilterGraph.h"
#include "editors/KestroUI.h"
#include "effects/time/KestroProcessor.h"
#include "framework/CommonConstants.h"
#include "ui/QL_Slider.h"

using namespace ql::test;

namespace
{
// A Kestro graph on screen at a size, its selectors synchronised, the pointer parked away from it.
struct GraphOnScreen
{
    GraphOnScreen (int w, int h) : graph (createFilterGraph (processor)), screen (*graph, { 60, 60, w, h })
    {
        // A pointer resting over the graph could trigger its hover behaviour and change which
        // selectors are visible.
        juce::Desktop::setMousePosition ({ 1500, 1100 });
        // The graph takes over the processor's model asynchronously, so a test that began earlier
        // would see the state of the first fill.
        pumpUntil ([this] { return graph->shownTopology == processor.getTopology(); });
    }
    // The order of these members matters: the graph is built from the processor and the screen
    // from the graph, and destruction runs the other way, so neither outlives what it refers to.
    KestroProcessor processor;
    std::unique_ptr<FilterGraph> graph;
    OnScreen screen;
};

// Sums the differences of the three channels, so the result runs from 0 to 765; alpha is ignored.
int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}

// The row of the most prominent pixel of a column of the graph's own picture (the curve's stroke).
int curveRowAt (const juce::Image& image, int x)
{
    // Row 2 serves as the column's background, so the curve must not pass through it. Ties keep
    // the upper row, and a column of one colour gives -1.
    const auto background = image.getPixelAt (x, 2);
    int best = -1, bestDistance = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        if (const auto d = colourDistance (image.getPixelAt (x, y), background); d > bestDistance)
        {
            bestDistance = d;
            best = y;
        }
    return best;
}

// Counts the repaints asked of a component as a whole (its own repaint(), not a child's), and paints it as usual.
struct WholeRepaints : juce::CachedComponentImage
{
    explicit WholeRepaints (juce::Component& c) : owner (c) {}
    void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }
    // JUCE calls this when the whole component is repainted and invalidate() when just an area is.
    // Returning true lets the repaint go on as usual.
    bool invalidateAll() override
    {
        ++count;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>&) override { return true; }
    void releaseResources() override {}

    juce::Component& owner;
    int count = 0;
};
} // namespace

TEST (FilterGraph, ProcessorUpdatesRepaintOnlyWhileTheEffectIsOn)
{
    EditorShowing editor;
    GraphOnScreen shown (300, 200);
    auto& graph = *shown.graph;
    // The component takes ownership of the cached image, so this raw pointer is good for reading
    // the count only while the graph keeps it.
    auto* repaints = new WholeRepaints (graph);
    graph.setCachedComponentImage (repaints);

    auto& enabled = shown.processor.getEnabledParam();
    enabled.setPlainValue (0.0f);
    // Lets repaints caused by the parameter change itself arrive before the baseline is read, so
    // that the next difference belongs to updateFromProcessor() alone.
    pump (50);
    int before = repaints->count;
    graph.updateFromProcessor();
    EXPECT_EQ (repaints->count, before) << "\"intPlugEnabled\" 0: no repaint";

    enabled.setPlainValue (1.0f);
    pump (50);
    before = repaints->count;
    graph.updateFromProcessor();
    EXPECT_EQ (repaints->count, before + 1);
}

TEST (FilterGraph, HandleMapsTheLevelAxisAndTheSharedFrequencyAxis)
{
    EditorShowing editor;
    GraphOnScreen shown (300, 200);
    auto& graph = *shown.graph;

    // The graph is 200 pixels high with 1 at the top: (1 - 0.75) * 200 = 50. Going back, -10 would
    // give 1.05 and is limited to 1.
    EXPECT_FLOAT_EQ (graph.valueToY (0.75f), 50.0f);
    EXPECT_FLOAT_EQ (graph.yToValue (50.0f), 0.75f);
    EXPECT_FLOAT_EQ (graph.yToValue (-10.0f), 1.0f);

    // A press at mid-width means the grid's middle, 800 Hz, and the handle is drawn where the press was.
    auto& freq = shown.processor.param (KestroProcessor::freqIndex);
    auto& res = shown.processor.param (KestroProcessor::resIndex);
    GestureCounter gestures (freq);
    graph.mouseDown (mouseAt (graph, { 150.0f, 50.0f }, { 150.0f, 50.0f }));
    EXPECT_NEAR (freq.getPlainValue(), 800.0f, 1.0f);
    EXPECT_NEAR (graph.valueToX (freq.getValue()), 150.0f, 0.5f);
    EXPECT_NEAR (res.getValue(), 0.75f, 1.0e-4f);
    graph.mouseDrag (mouseAt (graph, { 270.0f, 50.0f }, { 150.0f, 50.0f }, juce::ModifierKeys::leftButtonModifier, true));
    // 270 of 300 pixels is 0.9 of the frequency range. The tolerance is one percent of the
    // expected frequency.
    EXPECT_NEAR (freq.getPlainValue(), melFrequencyRange.convertFrom0to1 (0.9f), 0.01f * melFrequencyRange.convertFrom0to1 (0.9f));
    graph.mouseUp (mouseAt (graph, { 270.0f, 50.0f }, { 150.0f, 50.0f }, juce::ModifierKeys()));
    // Press, drag and release must form a single gesture, with one begin matched by one end.
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
}

TEST (FilterGraph, RangeTopWaitsThenEasesTowardsTheCurvePeak)
{
    EditorShowing editor;
    GraphOnScreen shown (300, 200);
    auto& graph = *shown.graph;
    auto& processor = shown.processor;
    processor.param (KestroProcessor::resIndex).setNormalisedValue (0.5f, false, 0.0); // handle at 0 dB

    processor.refreshResponseCurve (150);
    // Both flags are lowered before the points are written by hand, so the draws start with
    // neither a switch nor a display refresh marked as waiting.
    processor.engine.switchPending.store (false);
    processor.engine.displayDirty.store (false);
    auto& curve = processor.engine.responseCurve;
    ASSERT_EQ (curve.size(), 150);
    for (int i = 0; i < curve.size(); ++i)
        curve.set (i, 0.0);
    curve.set (75, -30.0); // a +30 dB peak
    graph.rangeTop = 24.0f;
    graph.rangeHold = 10;

    for (int redraw = 1; redraw <= 5; ++redraw)
    {
        graph.drawGraph();
        // The target is known from the first redraw, 5.4 above the 30 dB peak, while the visible
        // top stays at 24 for five redraws.
        EXPECT_NEAR (graph.targetTop, 35.4f, 1.0e-3f);
        EXPECT_FLOAT_EQ (graph.rangeTop, 24.0f) << redraw;
    }
    graph.drawGraph();
    // The sixth redraw covers a tenth of the distance: 24 + 0.1 * (35.4 - 24) = 25.14. The bottom
    // doesn't move, since the peak lies above.
    EXPECT_NEAR (graph.rangeTop, 25.14f, 1.0e-3f);
    EXPECT_FLOAT_EQ (graph.rangeBottom, -24.0f);
    for (int redraw = 0; redraw < 200; ++redraw)
        graph.drawGraph();
    EXPECT_FLOAT_EQ (graph.rangeTop, 35.4f);
    EXPECT_FLOAT_EQ (graph.rangeBottom, -24.0f);
}

TEST (FilterGraph, ModelChoiceRefillsTheModesAndKeepsTheFilterInAnOfferedMode)
{
    EditorShowing editor;
    GraphOnScreen shown (300, 200);
    auto& graph = *shown.graph;
    auto& processor = shown.processor;

    // The first fill of the modes names the shelves in full; the async notification synchronised the model.
    EXPECT_EQ (graph.topologySelector.getSelectedId(), processor.getTopology() + 1);

    processor.setFilterMode (1);
    graph.topologySelector.setSelectedId (14, juce::sendNotificationSync); // "Clean"
    graph.topologySelector.setSelectedId (19, juce::sendNotificationSync); // "Morph"
    ASSERT_EQ (graph.modeSelector.getNumItems(), 3);
    EXPECT_EQ (graph.modeSelector.getItemId (0), 9);
    EXPECT_EQ (graph.modeSelector.getItemId (1), 10);
    EXPECT_EQ (graph.modeSelector.getItemId (2), 11);
    // Mode 1 isn't among ids 9 to 11, so the first offered mode is selected and also written to
    // the processor.
    EXPECT_EQ (graph.modeSelector.getSelectedId(), 9);
    EXPECT_EQ (graph.modeSelector.getItemName (0), "LP-BP-HP");
    EXPECT_EQ (processor.getFilterMode(), 9);

    graph.topologySelector.setSelectedId (14, juce::sendNotificationSync);
    ASSERT_EQ (graph.modeSelector.getNumItems(), 7);
    // The same rule in the other direction: mode 9 isn't offered here, so the choice becomes 1.
    // The refilled list uses the short names, such as "LS" where the first fill has "LShelf".
    EXPECT_EQ (graph.modeSelector.getSelectedId(), 1);
    EXPECT_EQ (graph.modeSelector.getItemName (0), "LP");
    EXPECT_EQ (graph.modeSelector.getItemName (5), "LS");
    EXPECT_EQ (processor.getFilterMode(), 1);

    // A mode picked while another model is pending is ignored.
    processor.setTopology (2);
    ASSERT_NE (graph.shownTopology, 2);
    graph.modeSelector.setSelectedIndex (1);
    EXPECT_EQ (processor.getFilterMode(), 1);
}

TEST (FilterGraph, FirstFillNamesTheShelvesInFull)
{
    EditorShowing editor;
    KestroProcessor processor;
    // Built without the fixture and without pumping messages, so the list is still the one filled
    // by the constructor path.
    std::unique_ptr<FilterGraph> graph (createFilterGraph (processor));
    ASSERT_EQ (graph->modeSelector.getNumItems(), 7);
    EXPECT_EQ (graph->modeSelector.getItemName (5), "LShelf");
    EXPECT_EQ (graph->modeSelector.getItemName (6), "HShelf");
    EXPECT_FALSE (graph->modeSelector.isVisible());
}

TEST (FilterGraph, GridOnlyOnLargeGraphsWithTheInfoButtonOn)
{
    EditorShowing editor;
    GraphOnScreen shown (300, 200);
    auto& graph = *shown.graph;
    EXPECT_TRUE (graph.gridShown);
    EXPECT_TRUE (graph.infoButton.isVisible());

    // The height of 400 is ample, so it is the width of 149 that removes the grid.
    graph.setSize (149, 400);
    EXPECT_FALSE (graph.gridShown);
    graph.setSize (300, 200);
    EXPECT_TRUE (graph.gridShown);
    graph.infoButton.setToggleState (false, juce::sendNotificationSync);
    // Toggling the button is followed by a new size because JUCE skips resized() when the size is
    // unchanged; one extra pixel is enough to have the layout worked out again.
    graph.setSize (300, 201);
    EXPECT_FALSE (graph.gridShown);
    graph.infoButton.setToggleState (true, juce::sendNotificationSync);

    graph.showInfoButton = false; // the bit crusher's setting
    for (auto [w, h] : { std::pair { 300, 200 }, { 800, 600 } })
    {
        graph.setSize (w, h);
        EXPECT_FALSE (graph.gridShown);
        EXPECT_FALSE (graph.infoButton.isVisible());
    }
}

TEST (FilterGraph, PaintsTheGridOnTheSharedAxisAndALowPassCurve)
{
    EditorShowing editor;
    GraphOnScreen shown (300, 200);
    auto& graph = *shown.graph;
    auto& processor = shown.processor;
    processor.setFilterMode (1);
    processor.param (KestroProcessor::freqIndex).setPlainValue (1000.0f);
    processor.param (KestroProcessor::resIndex).setNormalisedValue (0.0f, false, 0.0);
    processor.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    // Silent blocks let the processor carry out the pending mode change, and pumping in between
    // gives the message thread its turn. The assertion below confirms the switch is done before
    // the curve is judged.
    for (int i = 0; i < 20; ++i)
    {
        block.clear();
        processor.processBlock (block, midi);
        pump (5);
    }
    ASSERT_FALSE (processor.engine.switchPending.load());

    graph.drawGraph();
    const auto& picture = graph.images[graph.bufferFlag ? 1 : 0];
    ASSERT_EQ (picture.getWidth(), 300);
    // The row of 0 dB in a picture 200 pixels high; a range from -24 to 24, for example, puts it
    // at row 100. It is derived from the current range because that range can move.
    const float zeroDb = (1.0f - (0.0f - graph.rangeBottom) / (graph.rangeTop - graph.rangeBottom)) * 200.0f;
    // With the cutoff at 1000 Hz, the curve below 200 Hz must lie within 2 rows of 0 dB, and above
    // 5000 Hz at least 40 rows lower.
    for (int x = 5; x < (int)(300 * melFrequencyRange.convertTo0to1 (200.0f)); x += 5)
        EXPECT_NEAR (curveRowAt (picture, x), zeroDb, 2.0f) << x;
    for (int x = (int)(300 * melFrequencyRange.convertTo0to1 (5000.0f)) + 1; x < 300; x += 5)
        EXPECT_GE (curveRowAt (picture, x), zeroDb + 40.0f) << x;

    const auto image = render (graph);
    const int row = 36;
    std::vector<int> lines;
    // The scan stays 2 pixels inside the image because each pixel is compared with those 2 to its
    // left and right.
    for (int x = 2; x < 298; ++x)
    {
        const auto c = image.getPixelAt (x, row);
        // Contrast with both sides picks out narrow vertical lines; a step between two areas
        // differs from one side alone and isn't counted.
        if (colourDistance (c, image.getPixelAt (x - 2, row)) > 6 && colourDistance (c, image.getPixelAt (x + 2, row)) > 6)
            lines.push_back (x);
    }
    const int expected[] = { 40, 87, 127, 161, 196, 241, 272, 289 };
    // The first loop demands a line at each expected column, the second allows no others. One
    // pixel of rounding is accepted both ways.
    for (const int x : expected)
        EXPECT_TRUE (std::any_of (lines.begin(), lines.end(), [x] (int found) { return std::abs (found - x) <= 1; })) << x;
    for (const int found : lines)
        EXPECT_TRUE (std::any_of (std::begin (expected), std::end (expected), [found] (int x) { return std::abs (found - x) <= 1; }))
            << found;
}

TEST (FilterEditor, KnobsGraphAndMixOrOnlyTheGraph)
{
    EditorShowing editor;
    KestroProcessor processor;
    KestroUI panel (processor);
    ASSERT_EQ (panel.getWidth(), 720);
    ASSERT_EQ (panel.getHeight(), 400);
    EXPECT_EQ (panel.getName(), "filter control");
    EXPECT_TRUE ((bool)panel.getProperties()["miniview"]);

    const auto& sliders = panel.getSliders();
    // One slider per parameter, so parameter indices can be used to address the sliders below.
    ASSERT_EQ ((int)sliders.size(), processor.getNumParameters());
    const int ys[] = { 4, 102, 200, 298 };
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (sliders[(size_t)(2 + k)]->getBounds(), juce::Rectangle<int> (4, ys[k], 90, 90)) << k;
        EXPECT_TRUE (sliders[(size_t)(2 + k)]->nameFollowsParameter);
    }
    // The graph spans 96 to 692, leaving 4 pixels before the mix slider at 696, which ends 4 short
    // of the panel's 720.
    EXPECT_EQ (panel.getGraph().getBounds(), juce::Rectangle<int> (96, 0, 596, 400));
    EXPECT_EQ (sliders[1]->getBounds(), juce::Rectangle<int> (696, 0, 20, 400));
    EXPECT_TRUE (panel.getGraph().modeSelector.isVisible());
    EXPECT_EQ (panel.getGraph().topologySelector.getItemText (2), "Warm");
    EXPECT_EQ (panel.getGraph().topologySelector.getSelectedId(), processor.getTopology() + 1);

    // Compact: the graph over a strip of the filter's knobs and its mix; every other knob hidden.
    panel.setSize (699, 400);
    // One pixel below 700 switches to the compact layout. The strip takes 56 of the 400 rows,
    // leaving 344, and each of its five cells is 699 / 5 = 139 wide, rounded down.
    EXPECT_EQ (panel.getGraph().getBounds(), juce::Rectangle<int> (0, 0, 699, 344));
    const int strip[] = { 2, 3, 4, 5, 1 };
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ (sliders[(size_t) strip[k]]->getBounds(), juce::Rectangle<int> (139 * k, 344, 139, 56)) << k;
    for (size_t i = 0; i < sliders.size(); ++i)
        EXPECT_EQ (sliders[i]->isVisible(), std::find (std::begin (strip), std::end (strip), (int) i) != std::end (strip)) << i;
    // Returning to 700 must also bring back the knobs that the compact layout hid.
    panel.setSize (700, 400);
    for (auto& s : sliders)
        EXPECT_TRUE (s->isVisible());
}

// The model and mode selectors come in while the pointer is over the graph and go when it leaves; a graph that
// keeps them leaves them as they are.
TEST (FilterGraph, SelectorsFadeInUnderThePointerAndOutWhenItLeaves)
{
    EditorShowing editor;
    for (const bool fades : { true, false })
    {
        SCOPED_TRACE (fades ? "fading" : "kept");
        GraphOnScreen shown (300, 200);
        auto& graph = *shown.graph;
        graph.fadeSelectorsOnHover = fades;
        // The selectors start in opposite states, so the pass that keeps them can show that
        // neither was shown nor hidden by the pointer.
        graph.topologySelector.setVisible (false);
        graph.modeSelector.setVisible (true);
        PeerMouse mouse (graph);

        mouse.move (150.0f, 100.0f);
        pump (50);
        EXPECT_TRUE (graph.topologySelector.isVisible() == fades);
        EXPECT_TRUE (graph.modeSelector.isVisible());

        // This point lies outside the 300 by 200 graph, so the pointer has left it.
        mouse.move (400.0f, 300.0f);
        pump (50);
        EXPECT_FALSE (graph.topologySelector.isVisible());
        // The mode selector began visible, so it is hidden after fading and still visible when
        // kept.
        EXPECT_EQ (graph.modeSelector.isVisible(), ! fades);
    }
}
