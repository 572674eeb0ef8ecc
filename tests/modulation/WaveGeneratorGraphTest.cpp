// The LFO's graph, headless on the X server: its picture in shape and scope mode, the selector and the drag.
#include "ui/ControlTestSupport.h"

#include "effects/time/WaveGenProcessor.h"
#include "modulation/WaveGenerator.h"
#include "modulation/WaveGeneratorGraph.h"

#include <cmath>

using namespace ql::test;

namespace
{
constexpr int width = 400, height = 116;

struct WaveGraph : public ::testing::Test
{
    WaveGraph()
    {
        for (const auto* name : {"Graph X", "Graph Y"})
            processor.params.add (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
        graph.xParam = processor.params[0];
        graph.yParam = processor.params[1];
        graph.canvas->maxRepaintRate = 1e-9f;
    }

    // Draws once and returns the picture the graph now shows.
    juce::Image draw()
    {
        graph.drawGraph();
        return graph.images[graph.bufferFlag ? 1 : 0];
    }

    static bool painted (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getAlpha() > 0; }

    // The painted rows of a column, top first.
    static std::vector<int> paintedRows (const juce::Image& image, int x)
    {
        std::vector<int> rows;
        for (int y = 0; y < image.getHeight(); ++y)
            if (painted (image, x, y))
                rows.push_back (y);
        return rows;
    }

    EditorShowing showing;
    PlainProcessor processor;
    std::shared_ptr<WaveGenerator> generator = std::make_shared<WaveGenerator>();
    WaveGeneratorGraph graph { generator };
};
} // namespace

TEST_F (WaveGraph, LayoutKeepsTheRingAsWideAsTheGraph)
{
    graph.setSize (width, height);
    EXPECT_EQ (graph.ringLength, width);
    EXPECT_EQ (graph.ring.size(), width);
    // The selector sits at the top right corner (the combo box keeps its own height).
    EXPECT_EQ (graph.waveSelector.getPosition(), juce::Point<int> (width - 32, 2));
    EXPECT_EQ (graph.waveSelector.getWidth(), 30);
    graph.writeIndex = 7;
    graph.setSize (10, 50);
    EXPECT_EQ (graph.ringLength, width);
    EXPECT_EQ (graph.writeIndex, 7);
    EXPECT_FALSE (graph.waveSelector.isVisible());
}

TEST_F (WaveGraph, ShapeModeDrawsOneCycleScaledByTheYLink)
{
    OnScreen screen (graph, {0, 0, width, height});
    ASSERT_TRUE (pumpUntil ([&] { return graph.isReadyToPaint(); }, 3000));
    generator->phase.store (juce::MathConstants<float>::pi);
    generator->displayIncrement.store (juce::MathConstants<float>::twoPi / (100.0f * (float) width));

    // y-link 0: a flat trace on the middle row.
    processor.params[1]->setNormalisedValue (0.0f, false, 0.0);
    auto image = draw();
    const auto midRow = height / 2;
    int paintedPixels = 0;
    for (int x = 0; x < image.getWidth(); ++x)
        for (const auto y : paintedRows (image, x))
        {
            ++paintedPixels;
            ASSERT_LE (std::abs (y - midRow), 1.5) << x;
        }
    EXPECT_GT (paintedPixels, width / 2);

    // y-link 1: the peak a quarter across, near the top margin, the trough three quarters across, near the bottom.
    processor.params[1]->setNormalisedValue (1.0f, false, 0.0);
    image = draw();
    const auto peakColumn = (int) std::lround ((width - 1) / 4.0);
    const auto troughColumn = (int) std::lround (3.0 * (width - 1) / 4.0);
    const auto peakRows = paintedRows (image, peakColumn);
    ASSERT_FALSE (peakRows.empty());
    EXPECT_GE (peakRows.front(), 14.3);
    EXPECT_TRUE (std::any_of (peakRows.begin(), peakRows.end(), [] (int y) { return std::abs (y - 16) <= 2; }));
    const auto troughRows = paintedRows (image, troughColumn);
    EXPECT_TRUE (std::any_of (troughRows.begin(), troughRows.end(), [] (int y) { return std::abs (y - 99.7) <= 2.0; }));
}

TEST_F (WaveGraph, ScopeModeKeepsTheNewestSamples)
{
    OnScreen screen (graph, {0, 0, width, height});
    ASSERT_TRUE (pumpUntil ([&] { return graph.isReadyToPaint(); }, 3000));
    graph.scopeQueue = new LockFreeQueue();
    graph.scopeQueue->setSize (1024);
    for (int i = 0; i < 1000; ++i)
        graph.scopeQueue->push ((float) i);
    draw();
    EXPECT_EQ (graph.scopeQueue->getNumReady(), 0);
    EXPECT_EQ (graph.writeIndex, 0);
    for (int k = 0; k < width; ++k)
        ASSERT_EQ (graph.ring[k], (float) (600 + k)) << k;
}

TEST_F (WaveGraph, SelectorAndGeneratorFollowEachOther)
{
    OnScreen screen (graph, {0, 0, width, height});
    ASSERT_TRUE (pumpUntil ([&] { return graph.isReadyToPaint(); }, 3000));
    graph.waveSelector.handleMenuResult (5);
    EXPECT_EQ (generator->waveType.load(), 4);

    generator->waveType.store (2);
    graph.refreshIfShapeChanged();
    EXPECT_EQ (graph.waveSelector.getSelectedId(), 3);
    pump (50);
    EXPECT_EQ (generator->waveType.load(), 2);
}

// A wave type the generator announces itself (a preset load, another editor) shows without a timer's refresh.
TEST_F (WaveGraph, TheGeneratorsOwnChangeMessageShowsItsWaveType)
{
    OnScreen screen (graph, {0, 0, width, height});
    ASSERT_TRUE (pumpUntil ([&] { return graph.isReadyToPaint(); }, 3000));
    for (const int type : {3, 1})
    {
        generator->waveType.store (type);
        generator->sendChangeMessage();
        EXPECT_TRUE (pumpUntil ([&] { return graph.waveSelector.getSelectedIndex() == type; }, 3000)) << type;
        EXPECT_FALSE (graph.updating);
        pump (50);
        EXPECT_EQ (generator->waveType.load(), type);
    }
}

// The graph of an LFO effect drags its "Freq" across and its "Amp" up.
TEST_F (WaveGraph, TheLfoGraphDragsFreqAndAmp)
{
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
    WaveGenProcessor lfo;
    std::unique_ptr<WaveGeneratorGraph> lfoGraph (lfo.createWaveGeneratorGraph());
    EXPECT_EQ (lfoGraph->generator, lfo.generator);
    EXPECT_EQ (lfoGraph->scopeQueue, lfo.scopeQueue);
    OnScreen screen (*lfoGraph, {0, 0, width, height});
    const juce::Point<float> at (width / 2.0f, height / 4.0f);
    lfoGraph->mouseDown (mouseAt (*lfoGraph, at, at));
    lfoGraph->mouseUp (mouseAt (*lfoGraph, at, at));
    EXPECT_NEAR (lfo.params[WaveGenProcessor::freqIndex]->getNormalisedValue(), 0.5f, 1e-3);
    EXPECT_NEAR (lfo.params[WaveGenProcessor::ampIndex]->getNormalisedValue(), 0.75f, 1e-3);
}
