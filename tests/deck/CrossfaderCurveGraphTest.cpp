// The crossfader's curve graph: a drag shapes the law (vertical distance to "CrossfadeCurve" from 20 px, horizontal
// distance to "CrossfadeOffset"), the highlight follows the fader and its inversion, and a change from another
// thread repaints the graph without touching one that is gone.
#include "DeckViewTestSupport.h"

#include "deck/CrossfaderCurveGraph.h"
#include "deck/TurntableManager.h"

#include <thread>

using namespace ql::test;

namespace
{
struct GraphRig
{
    GraphRig()
        : graph (&manager.getCrossfaderParam(), &manager.getCurveParam(), &manager.getOffsetParam())
    {
    }

    // The column's light over black, summed down the graph.
    float columnLight (const juce::Image& image, int x)
    {
        float sum = 0.0f;
        for (int y = 0; y < image.getHeight(); ++y)
            sum += juce::Colours::black.overlaidWith (image.getPixelAt (x, y)).getPerceivedBrightness();
        return sum;
    }

    int brightestColumn()
    {
        const auto image = render (graph);
        int best = 0;
        for (int x = 1; x < image.getWidth(); ++x)
            if (columnLight (image, x) > columnLight (image, best))
                best = x;
        return best;
    }

    EditorShowing editor;
    TurntableManager manager;
    CrossfaderCurveGraph graph;
};

struct CountingGraph : public CrossfaderCurveGraph
{
    using CrossfaderCurveGraph::CrossfaderCurveGraph;
    void paint (juce::Graphics& g) override
    {
        ++paints;
        CrossfaderCurveGraph::paint (g);
    }
    void changeListenerCallback (juce::ChangeBroadcaster* source) override
    {
        ++changes;
        CrossfaderCurveGraph::changeListenerCallback (source);
    }
    int paints = 0, changes = 0;
};
} // namespace

TEST (CrossfaderCurveGraph, DragDistancesSetCurveAndOffset)
{
    GraphRig rig;
    OnScreen screen (rig.graph, { 100, 100, 145, 40 });
    PeerMouse mouse (rig.graph);

    struct Case
    {
        int dx, dy;
        float curve, offset;
    };
    const Case cases[] = {
        { 250, 10, 4.5f, 0.5f },   // under 20 px down: the curve stays
        { 0, 30, 1.0f, 0.0f },     // 0.6 asked for, the range holds 1
        { 0, -100, 2.0f, 0.0f },   // the direction does not matter
        { -250, 150, 3.0f, 0.5f },
        { 600, 400, 6.0f, 1.0f },  // both limited
    };
    for (const auto& c : cases)
    {
        mouse.press (72.0f, 6.0f);
        mouse.drag (72.0f + (float) c.dx, 6.0f + (float) c.dy);
        mouse.release (72.0f + (float) c.dx, 6.0f + (float) c.dy);
        EXPECT_FLOAT_EQ (rig.manager.getCurveParam().getPlainValue(), c.curve) << c.dx << ", " << c.dy;
        EXPECT_FLOAT_EQ (rig.manager.getOffsetParam().getPlainValue(), c.offset) << c.dx << ", " << c.dy;
    }
}

TEST (CrossfaderCurveGraph, HighlightFollowsTheFaderAndItsInversion)
{
    GraphRig rig;
    rig.graph.setSize (145, 40);
    auto& fader = rig.manager.getCrossfaderParam();

    fader.setPlainValue (0.5f);
    const auto centred = render (rig.graph);
    fader.setPlainValue (0.9f);
    const auto right = render (rig.graph);
    EXPECT_GT (rig.columnLight (centred, 72), rig.columnLight (right, 72));
    EXPECT_LT (rig.columnLight (centred, 130), rig.columnLight (right, 130));
    EXPECT_NEAR (rig.brightestColumn(), 0.9 * 145.0, 2.0);

    fader.setPlainValue (0.0f);
    EXPECT_NEAR (rig.brightestColumn(), 0.01 * 145.0, 2.0);
    fader.setInverted (true);
    EXPECT_NEAR (rig.brightestColumn(), 0.99 * 145.0, 2.0);
}

TEST (CrossfaderCurveGraph, OffsetFlattensBothCurves)
{
    GraphRig rig;
    rig.graph.setSize (145, 40);
    // Offset 1 (the whole width): both curves lie along the top, so the lower rows hold only their fills' edges.
    rig.manager.getOffsetParam().setPlainValue (1.0f);
    const auto flat = render (rig.graph);
    rig.manager.getOffsetParam().setPlainValue (0.0f);
    const auto rising = render (rig.graph);
    // With offset 0 the first deck's curve starts rising at the left edge: its stroke crosses the middle row.
    float flatMiddle = 0.0f, risingMiddle = 0.0f;
    for (int x = 0; x < 145; ++x)
    {
        flatMiddle = juce::jmax (flatMiddle, (float) flat.getPixelAt (x, 20).getAlpha());
        risingMiddle = juce::jmax (risingMiddle, (float) rising.getPixelAt (x, 20).getAlpha());
    }
    EXPECT_GT (risingMiddle, flatMiddle);
}

TEST (CrossfaderCurveGraph, ChangesFromOtherThreadsRepaintOnlyALiveGraph)
{
    EditorShowing editor;
    TurntableManager manager;
    auto graph = std::make_unique<CountingGraph> (&manager.getCrossfaderParam(), &manager.getCurveParam(),
                                                  &manager.getOffsetParam());
    graph->setBounds (100, 100, 145, 40);
    graph->addToDesktop (0);
    graph->setVisible (true);
    // The deck's timer turns the deferred change into the broadcast, the loop runs the posted repaint, and the
    // peer then paints what was marked.
    auto paintedAfterLoop = [&]
    {
        manager.flushDeferredChanges();
        if (auto* peer = graph->getPeer())
            peer->performAnyPendingRepaintsNow();
        return graph->paints;
    };
    pump (200);
    const auto before = paintedAfterLoop();

    std::thread ([&] { manager.getCurveParam().setPlainValue (2.0f); }).join();
    EXPECT_TRUE (pumpUntil ([&] { return paintedAfterLoop() > before; }, 5000));
    EXPECT_GE (graph->changes, 1);

    // A repaint posted for a graph that is deleted before the loop runs is dropped.
    graph->changeListenerCallback (&manager.getCurveParam());
    graph->removeFromDesktop();
    graph.reset();
    pump (100);
}
