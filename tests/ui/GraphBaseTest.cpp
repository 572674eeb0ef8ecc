// The graph base: its buffers, when it redraws, the drag, the markers and trail; and the stereo scope.
#include "ControlTestSupport.h"

#include "framework/ParameterValueObject.h"
#include "ui/Goniometer.h"
#include "ui/XY_Graph.h"

using namespace ql::test;

namespace
{
// A graph that fills the image it draws into with one colour and counts its redraws.
struct CountingGraph : public XY_Graph
{
    // Paints only when a test asks: the display's vertical blank never repaints it.
    CountingGraph (InternalPlugin* p, int xIndex, int yIndex) : XY_Graph (p, xIndex, yIndex)
    {
        // Set in the constructor, before a test can put the graph on screen. Direct calls to the
        // canvas's paint still draw, and those are the ones the tests count.
        canvas->maxRepaintRate = 1e-9f;
    }
    void drawGraph() override
    {
        ++draws;
        // Only the buffer picked by the flag is written. This graph never flips the flag itself,
        // so a change seen by a test comes from the paint path around this call.
        juce::Graphics g (images[bufferFlag ? 1 : 0]);
        g.fillAll (juce::Colour (0xff203040));
    }
    int draws = 0;
};

class GraphBase : public ::testing::Test
{
protected:
    GraphBase()
    {
        // The size before adding is the index of the first new parameter: with five already there,
        // X becomes 5 and Y becomes 6. The two must stay next to each other, since y() looks at
        // xIndex + 1.
        xIndex = processor.params.size();
        processor.params.add (new MidiParam ("Graph X", juce::NormalisableRange<float> (0.0f, 1.0f)));
        processor.params.add (new MidiParam ("Graph Y", juce::NormalisableRange<float> (0.0f, 1.0f)));
        x().setEnabled (true);
        y().setEnabled (true);
        // Both start in the middle, which is pixel 100, 100 in a 200 x 200 graph; the marker test
        // relies on this.
        x().setNormalisedValue (0.5f, false, 0.0);
        y().setNormalisedValue (0.5f, false, 0.0);
    }

    MidiParam& x() { return *processor.params[xIndex]; }
    MidiParam& y() { return *processor.params[xIndex + 1]; }

    // Runs the canvas's paint into an image of the graph's size.
    static juce::Image paintCanvas (XY_Graph& graph)
    {
        // The graph needs a size before this call. The image starts out transparent, so its
        // contents come from this one paint.
        juce::Image image (juce::Image::ARGB, graph.getWidth(), graph.getHeight(), true);
        juce::Graphics g (image);
        graph.canvas->paint (g);
        return image;
    }

    // The window's first paint fills the buffer; on a loaded machine it can come later than OnScreen's pump.
    static bool waitForFirstPaint (XY_Graph& graph)
    {
        // Gives up after 500 rounds and returns the flag as it stands, so the calling test can
        // report the failure.
        for (int i = 0; i < 500 && ! graph.imageValid; ++i)
            pump (10);
        return graph.imageValid;
    }

    // Declared first, so it is built before the processor and outlives it.
    EditorShowing showing;
    PlainProcessor processor;
    int xIndex = 0;
};
} // namespace

TEST_F (GraphBase, BuffersAreCappedAndKeptForTinyGraphs)
{
    CountingGraph graph (nullptr, -1, -1);
    // Both sides are over the limit and each is cut on its own: 2000 to 1280 and 1000 to 720,
    // which does not keep the 2:1 shape.
    graph.setSize (2000, 1000);
    for (auto& image : graph.images)
    {
        EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 1280, 720));
        EXPECT_EQ (image.getPixelAt (640, 360), graph.findColour (StyleSheet::panelColourId));
    }
    // A tiny size leaves the old buffers in place, while the canvas still follows the graph's
    // bounds.
    graph.setSize (40, 10);
    for (auto& image : graph.images)
        EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 1280, 720));
    EXPECT_EQ (graph.canvas->getBounds(), graph.getLocalBounds());
}

TEST_F (GraphBase, CanvasPaintsOnlyWithAPeer)
{
    CountingGraph graph (nullptr, -1, -1);
    graph.setSize (100, 100);
    // The graph was never put on screen, so it has no native window; the paint runs but neither
    // draws nor marks the buffer as valid.
    paintCanvas (graph);
    EXPECT_EQ (graph.draws, 0);
    EXPECT_FALSE (graph.imageValid);
}

TEST_F (GraphBase, DisabledProcessorFreezesThePicture)
{
    CountingGraph graph (&processor, xIndex, xIndex + 1);
    OnScreen screen (graph, { 100, 100, 200, 200 });
    // There must be a finished picture before it can be frozen, so the processor is disabled only
    // after this wait.
    EXPECT_TRUE (waitForFirstPaint (graph)) << "the window's first paint filled the buffer";
    // Drops the redraws made while the window opened, so that the count below belongs to the
    // paints in this test alone.
    graph.draws = 0;
    processor.getEnabledParam().setValueNotifyingHost (0.0f);

    const auto first = paintCanvas (graph);
    EXPECT_EQ (graph.draws, 0);
    EXPECT_TRUE (samePixels (first, paintCanvas (graph))) << "the last picture stays";
    processor.getEnabledParam().setValueNotifyingHost (1.0f);
}

TEST_F (GraphBase, LinkedGraphRedrawsOnlyWhileBothParametersAreEnabled)
{
    CountingGraph graph (&processor, xIndex, xIndex + 1);
    OnScreen screen (graph, { 100, 100, 200, 200 });
    ASSERT_TRUE (graph.isLinked());
    ASSERT_TRUE (waitForFirstPaint (graph));
    graph.draws = 0;

    // X stays enabled, which shows that one disabled parameter is enough to stop the redraw.
    y().setEnabled (false);
    paintCanvas (graph);
    paintCanvas (graph);
    EXPECT_EQ (graph.draws, 0);

    y().beginChangeGesture();
    paintCanvas (graph);
    EXPECT_EQ (graph.draws, 1) << "an open gesture counts as enabled";
    // The gesture is closed before Y is enabled again, so neither state is left behind.
    y().endChangeGesture();
    y().setEnabled (true);
}

TEST_F (GraphBase, UnlinkedGraphRedrawsEveryPaintAndAlternatesBuffers)
{
    // A processor is given but both indices are -1, so the graph has no parameters to follow and
    // every paint draws.
    CountingGraph graph (&processor, -1, -1);
    OnScreen screen (graph, { 100, 100, 200, 200 });
    graph.draws = 0;
    for (int i = 0; i < 4; ++i)
    {
        // Read afresh in each round, since the flag must differ from one paint to the next and not
        // just from its starting value.
        const auto before = graph.bufferFlag;
        paintCanvas (graph);
        EXPECT_NE (graph.bufferFlag, before);
    }
    EXPECT_EQ (graph.draws, 4);
}

TEST_F (GraphBase, DragMovesBothParametersInOneGesture)
{
    CountingGraph graph (&processor, xIndex, xIndex + 1);
    graph.setSize (200, 200);

    // X is 50 / 200 = 0.25. Y counts upwards from the bottom edge, so 150 pixels down gives 1 -
    // 150 / 200 = 0.25.
    graph.mouseDown (mouseAt (graph, { 50.0f, 150.0f }, { 50.0f, 150.0f }));
    EXPECT_FLOAT_EQ (x().getValue(), 0.25f);
    EXPECT_FLOAT_EQ (y().getValue(), 0.25f);
    EXPECT_TRUE (x().isInGesture());
    EXPECT_TRUE (y().isInGesture());

    // The pointer has left the graph: -20 / 200 is -0.1 and 1 - 260 / 200 is -0.3, and both are
    // clamped to 0. The gesture stays open until the button is released.
    graph.mouseDrag (mouseAt (graph, { -20.0f, 260.0f }, { 50.0f, 150.0f }, {}, true));
    EXPECT_FLOAT_EQ (x().getValue(), 0.0f);
    EXPECT_FLOAT_EQ (y().getValue(), 0.0f);
    EXPECT_TRUE (x().isInGesture());

    graph.mouseUp (mouseAt (graph, { -20.0f, 260.0f }, { 50.0f, 150.0f }));
    EXPECT_FALSE (x().isInGesture());
    EXPECT_FALSE (y().isInGesture());
}

TEST_F (GraphBase, OneLinkIsNotEnoughToDrag)
{
    CountingGraph graph (&processor, xIndex, xIndex + 1);
    graph.setSize (200, 200);
    // Takes away one link after construction. X is still linked but must not move or open a
    // gesture on its own.
    graph.yParam = nullptr;
    graph.mouseDown (mouseAt (graph, { 50.0f, 150.0f }, { 50.0f, 150.0f }));
    graph.mouseDrag (mouseAt (graph, { 10.0f, 10.0f }, { 50.0f, 150.0f }, {}, true));
    graph.mouseUp (mouseAt (graph, { 10.0f, 10.0f }, { 50.0f, 150.0f }));
    EXPECT_FLOAT_EQ (x().getValue(), 0.5f);
    EXPECT_FALSE (x().isInGesture());
}

TEST_F (GraphBase, ModulatedMarkerAndLineAppearWithDistance)
{
    CountingGraph graph (&processor, xIndex, xIndex + 1);
    OnScreen screen (graph, { 100, 100, 200, 200 });
    auto* vo = x().getValueObject();
    ASSERT_NE (vo, nullptr);

    vo->publishedModOffset = 0.0f;
    // The reference picture without modulation; the later pictures are compared with it at single
    // pixels.
    const auto plain = paintCanvas (graph);

    // An offset is a share of the graph's width: 0.03 * 200 = 6 pixels, too close to the main
    // marker for a second one to be drawn.
    vo->publishedModOffset = 0.03f; // 6 px
    EXPECT_TRUE (samePixels (paintCanvas (graph), plain));

    // The marker centre lands on 100 + 13 = 113. Pixel 106 lies between the two markers and would
    // change if a line were drawn.
    vo->publishedModOffset = 0.065f; // 13 px: marker, no line
    auto image = paintCanvas (graph);
    EXPECT_NE (image.getPixelAt (113, 100), plain.getPixelAt (113, 100));
    EXPECT_EQ (image.getPixelAt (106, 100), plain.getPixelAt (106, 100));

    // The marker is now at 120, and pixel 110, halfway between, is reached by the line.
    vo->publishedModOffset = 0.1f; // 20 px: marker and line
    image = paintCanvas (graph);
    EXPECT_NE (image.getPixelAt (110, 100), plain.getPixelAt (110, 100));
    vo->publishedModOffset = 0.0f;
}

TEST_F (GraphBase, TrailShowsTheNewest48EntriesOldestFaintest)
{
    CountingGraph graph (&processor, xIndex, xIndex + 1);
    graph.setSize (200, 200);
    auto* xo = x().getValueObject();
    auto* yo = y().getValueObject();
    // Each entry gets its own value, rising for X and falling for Y.
    for (size_t i = 0; i < ParameterValueObject::historySize; ++i)
    {
        xo->modHistory[i] = 0.001f * (float) (i + 1);
        yo->modHistory[i] = -0.001f * (float) (i + 1);
    }
    // The count is the number of entries written so far, and the slot is its remainder by 64. The
    // newest entry is number 99 in slot 35, and the 48 newest run from 52 to 99.
    xo->modHistoryIndex = 100;

    const auto dots = graph.trailDots (0.5f, 0.5f);
    ASSERT_EQ (dots.size(), 48u);
    std::vector<int> rings;
    for (const auto& d : dots)
        rings.push_back (d.ringIndex);
    std::vector<int> expected;
    // Entries 52 to 63 sit at the end of the ring and 64 to 99 wrap round to slots 0 to 35: 12 +
    // 36 = 48, oldest first.
    for (int r = 52; r < 64; ++r)
        expected.push_back (r);
    for (int r = 0; r <= 35; ++r)
        expected.push_back (r);
    EXPECT_EQ (rings, expected);
    // Strictly greater, so no two neighbouring dots may share the same opacity.
    for (size_t i = 1; i < dots.size(); ++i)
        EXPECT_GT (dots[i].alpha, dots[i - 1].alpha);

    // The ring still holds its values, but a count of 0 means that nothing has been written yet.
    xo->modHistoryIndex = 0;
    EXPECT_TRUE (graph.trailDots (0.5f, 0.5f).empty());
}

TEST (ParameterValueObjectHistory, CountKeepsGrowingAndNeverFallsBelowARing)
{
    EXPECT_EQ (ParameterValueObject::nextHistoryCount (0), 1);
    EXPECT_EQ (ParameterValueObject::nextHistoryCount (63), 64);
    // The count runs on past the ring's 64 slots, because it tells both how full the ring is and
    // where the next entry goes.
    EXPECT_EQ (ParameterValueObject::nextHistoryCount (64), 65);
    const auto wrapped = ParameterValueObject::nextHistoryCount (ParameterValueObject::historyCountWrap - 1);
    // Wrapping to 0 would make a full ring look empty and the trail would vanish, so the count
    // must come back to at least 64.
    EXPECT_GE (wrapped, 64);
    EXPECT_EQ (wrapped % 64, 0) << "the ring position goes on where it was";
}

TEST_F (GraphBase, FpsReadoutSkipsAPaintWithoutElapsedTime)
{
    CountingGraph graph (nullptr, -1, -1);
    OnScreen screen (graph, { 100, 100, 200, 200 });
    showing.shared->showDebug = true;
    double now = 10.0;
    // The clock reads the local variable by reference, so changing it moves time by an exact
    // amount.
    graph.clock = [&now] { return now; };
    juce::Image image (juce::Image::ARGB, 200, 200, true);
    juce::Graphics g (image);
    // The first call only gives the time from which the next one is measured.
    graph.paintOverChildren (g);
    now = 10.05;
    graph.paintOverChildren (g);
    // 0.05 seconds between two paints makes 1 / 0.05 = 20 frames per second.
    EXPECT_NEAR (graph.fps, 20.0f, 0.01f);
    // The clock has not moved, so a new reading would mean dividing by zero.
    graph.paintOverChildren (g);
    EXPECT_NEAR (graph.fps, 20.0f, 0.01f) << "no time passed: the reading stays";
    showing.shared->showDebug = false;
}

//==============================================================================
namespace
{
class GoniometerTest : public ::testing::Test
{
protected:
    GoniometerTest()
    {
        left->setSize (4096);
        right->setSize (4096);
        // Set before the scope becomes visible, so that screen repaints do not use up the samples
        // a test has fed.
        scope.canvas->maxRepaintRate = 1e-9f;
        scope.setSize (500, 500);
        // Gives the scope a native window, without which it would not be ready to paint.
        scope.addToDesktop (0);
        scope.setVisible (true);
        pump (50);
    }
    ~GoniometerTest() override { scope.removeFromDesktop(); }

    // Pushes both lists the given number of times. Lists of equal length keep the channels paired:
    // four values fed 8 times make 32 samples on each side.
    void feed (std::initializer_list<float> l, std::initializer_list<float> r, int times)
    {
        for (int i = 0; i < times; ++i)
        {
            for (auto v : l)
                left->push (v);
            for (auto v : r)
                right->push (v);
        }
    }

    EditorShowing showing;
    // The queues are declared before the scope because the scope's initialiser uses them.
    LockFreeQueue::Ptr left { new LockFreeQueue() }, right { new LockFreeQueue() };
    Goniometer scope { left, right };
};

// A transport standing at a fixed quarter-note position in 4/4.
struct FixedPlayHead : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setBpm (120.0);
        info.setPpqPosition (ppq);
        return info;
    }
    double ppq = 0.0;
};
} // namespace

TEST_F (GoniometerTest, FewerThan20SamplesDrawNothing)
{
    ASSERT_TRUE (scope.isReadyToPaint());
    feed ({ 0.5f }, { 0.5f }, 19);
    // A plain copy of a juce::Image shares its pixels, so the comparison below would hold even
    // after drawing. createCopy makes separate pixels.
    const auto a = scope.images[0].createCopy(), b = scope.images[1].createCopy();
    scope.drawGraph();
    EXPECT_TRUE (samePixels (a, scope.images[0]));
    EXPECT_TRUE (samePixels (b, scope.images[1]));
    EXPECT_EQ (scope.level, 0.0f);
}

TEST_F (GoniometerTest, PlotsSamplesAndFollowsTheLevel)
{
    struct Case
    {
        float sample;
        juce::Point<int> point;
        float level;
    };
    for (auto c : { Case { 0.0f, { 250, 250 }, 0.0f }, Case { 0.5f, { 312, 312 }, 0.113125f } })
    {
        // The level carries over from one draw to the next, so each case starts from zero. With
        // the flag at false, the flip sends the drawing to images[1].
        scope.level = 0.0f;
        scope.bufferFlag = false;
        // Both buffers are emptied so that nothing left from the case before is counted as a dot.
        for (auto& image : scope.images)
            image.clear (image.getBounds(), juce::Colours::transparentBlack);
        feed ({ c.sample }, { c.sample }, 32);
        scope.drawGraph();

        EXPECT_NEAR (scope.level, c.level, 1e-5f) << c.sample;
        EXPECT_TRUE (scope.bufferFlag) << "the scope flips the buffer itself";
        const auto& target = scope.images[1];
        EXPECT_EQ (target.getPixelAt (c.point.x, c.point.y).getAlpha(), 255) << c.sample;
        // every plotted point sits at the one place: only the dot's pixel is set
        int opaque = 0;
        for (int y = 0; y < target.getHeight(); ++y)
            for (int x = 0; x < target.getWidth(); ++x)
                opaque += target.getPixelAt (x, y).getAlpha() == 255 ? 1 : 0;
        EXPECT_EQ (opaque, 1) << c.sample;
    }
}

TEST_F (GoniometerTest, NonFiniteAndHugeSamplesCountAsSilenceAndAreClamped)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    // The sets pair NaN with a huge value, infinity with its negative, and two huge opposites.
    // Adding the infinities would give NaN, which would then stay in any running level.
    feed ({ nan, 1e30f, inf, -1e30f }, { 1e30f, nan, -inf, 1e30f }, 8);
    scope.drawGraph();
    EXPECT_TRUE (std::isfinite (scope.level));
    EXPECT_TRUE (std::isfinite (scope.feedback));
}

TEST_F (GoniometerTest, SmallScopeKeepsItsBuffers)
{
    scope.setSize (99, 99);
    for (auto& image : scope.images)
        EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 500, 500));
}

TEST_F (GoniometerTest, DriftOnlyOnTheFirstBeatAndWithinBounds)
{
    FixedPlayHead transport;
    // The scope normally follows the shared play head; here it gets one whose position the test
    // controls.
    scope.playHead = &transport;

    transport.ppq = 1.5; // second beat
    for (int i = 0; i < 20; ++i)
    {
        // 20 samples are just enough for a draw; with fewer the loop would test nothing.
        feed ({ 0.1f }, { 0.1f }, 20);
        scope.drawGraph();
    }
    // Exact comparison is right here, because outside the first beat the values must not be
    // touched at all.
    EXPECT_EQ (scope.rotation, 0.0f);
    EXPECT_EQ (scope.zoom, 1.05f);
    EXPECT_EQ (scope.feedback, 0.75f);

    transport.ppq = 4.5; // first beat of the second bar
    for (int i = 0; i < 300; ++i)
    {
        feed ({ 0.1f }, { 0.1f }, 20);
        scope.drawGraph();
        ASSERT_TRUE (scope.rotation >= -0.05f && scope.rotation <= 0.05f);
        ASSERT_TRUE (scope.zoom >= 0.95f && scope.zoom <= 1.5f);
        ASSERT_TRUE (scope.feedback >= 0.5f && scope.feedback <= 0.99f);
    }
    // Shows that the drift really ran; without movement the bounds above would hold trivially.
    EXPECT_NE (scope.zoom, 1.05f);
    // The local transport ends with this function while the scope lives on in the fixture, so the
    // pointer must be moved off it.
    scope.playHead = &showing.shared->playHead;
}
