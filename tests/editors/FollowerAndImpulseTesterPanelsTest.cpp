// The envelope follower's panel with its level and envelope graph, and the impulse tester's panel with its load
// button: layouts, the graph's scale, and both reached through their effects' rack rows.
#include "EditorTestSupport.h"
#include "PanelRowSupport.h"
#include "../effects/time/ImpulseResponseTestSupport.h"

#include "editors/EnvFollowerUI.h"
#include "editors/FIRImpulseFilterUI.h"
#include "effects/dynamics/EnvFollowerProcessor.h"
#include "effects/time/ConvolutionProcessor.h"
#include "ui/DisplayWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ql::test;

namespace
{
// The y of the curve's line ends at x (graph coordinates), averaged.
float yAt (const juce::Path& curve, float x)
{
    // At a width of 400 the points lie 392 / 299 = 1.31 pixels apart, so the 0.7 window, just over
    // half of that, catches one or two of them at any x between the first and the last point.
    float sum = 0.0f;
    int count = 0;
    juce::Path::Iterator it (curve);
    while (it.next())
        if (it.elementType == juce::Path::Iterator::lineTo && std::abs (it.x1 - x) < 0.7f)
        {
            sum += it.y1;
            ++count;
        }
    // With no line end near x the result is NaN, which EXPECT_NEAR rejects, so a gap in the curve
    // fails the test instead of passing for a 0.
    return count > 0 ? sum / (float)count : std::numeric_limits<float>::quiet_NaN();
}

// Pushes 300 equal values, one for each of the points 0 to 299 that the x formula of the tests
// counts, so that the point compared shows this case's value and not one left by the case before.
void fill (LockFreeQueue* queue, float value)
{
    for (int i = 0; i < 300; ++i)
        queue->push (value);
}
} // namespace

// Each case fills both queues, has the graph read them and compares point 150 of the two curves,
// at x = 4 + 150 * 392 / 299 = 200.7. A level of 0.1 is -20 dB, a fifth of the way down its area:
// 33.3 + 0.2 * 58.7 = 45.07. The envelope grows downwards, so 0.5 gives 8 + 0.5 * 33.3 = 24.67.
TEST (EnvGraph, LevelsInDecibelsAndTheEnvelopeUpsideDown)
{
    EnvFollowerProcessor processor;
    EnvGraph graph (&processor, nullptr);
    struct Case
    {
        // Levels of 1.0e-6 (-120 dB), 0 (no finite decibel value) and NaN must all end on the
        // floor of the level area, y = 92.
        float level, levelY, envelope, envelopeY;
    };
    // Level area 33.3 .. 92 (0 dB .. -100 dB), envelope area 8 .. 41.3 (0 .. 1).
    for (auto c : { Case { 0.1f, 45.07f, 1.0f, 41.33f }, Case { 1.0e-6f, 92.0f, 0.0f, 8.0f },
                    Case { 0.0f, 92.0f, 0.5f, 24.67f }, Case { std::numeric_limits<float>::quiet_NaN(), 92.0f, 1.0f, 41.33f } })
    {
        SCOPED_TRACE (c.level);
        fill (processor.levelQueue.get(), c.level);
        fill (processor.envelopeQueue.get(), c.envelope);
        graph.readQueues();
        const auto [level, envelope] = graph.makeCurves (400.0f, 100.0f);
        EXPECT_NEAR (yAt (level, 4.0f + 150.0f * 392.0f / 299.0f), c.levelY, 1.0f);
        EXPECT_NEAR (yAt (envelope, 4.0f + 150.0f * 392.0f / 299.0f), c.envelopeY, 1.0f);
    }
    // The last case fed NaN levels, so the values the graph keeps must be finite too, not just the
    // curve made from them.
    for (float v : graph.levels)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (EnvGraph, MissingQueuesGiveTwoFlatLines)
{
    EnvFollowerProcessor processor;
    // The queues go before the graph is built, so its construction, its reading and its painting
    // all meet null pointers.
    processor.levelQueue.reset();
    processor.envelopeQueue.reset();
    EnvGraph graph (&processor, nullptr);
    graph.setSize (400, 100);
    graph.readQueues();
    const auto [level, envelope] = graph.makeCurves (400.0f, 100.0f);
    for (float x : { 10.0f, 200.0f, 390.0f })
    {
        // Without data the level rests at 0 dB, a third of the way down (100 / 3 = 33.3), and the
        // envelope at 0, the top of its area.
        EXPECT_NEAR (yAt (level, x), 100.0f / 3.0f, 0.5f) << "0 dB";
        EXPECT_NEAR (yAt (envelope, x), 8.0f, 0.5f);
    }
    EXPECT_FALSE (fullyTransparent (render (graph)));
}

TEST (EnvFollowerPanel, LayoutAndReachedFromTheRackRow)
{
    {
        EditorShowing showing;
        EnvFollowerProcessor processor;
        EnvFollowerUI panel (&processor);
        ASSERT_EQ (panel.sliders.size(), 8u);
        panel.setSize (400, 200);
        EXPECT_EQ (panel.graph.getBounds(), juce::Rectangle<int> (0, 0, 400, 100));
        // The eight knobs share the width evenly, 400 / 8 = 50 each, and fill the lower half under
        // the graph.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (panel.sliders[(size_t)i]->getBounds(), juce::Rectangle<int> (50 * i, 100, 50, 100)) << i;
    }

    edtest::PanelRow row (EnvFollowerProcessor::typeId);
    auto* panel = row.panel<EnvFollowerUI>();
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (panel->graph.isShowing());
    // The row sizes the panel from the panel's own size: it shows with its graph and knobs.
    EXPECT_GT (panel->getWidth(), 0);
    EXPECT_GT (panel->graph.getHeight(), 0);
    // The half-and-half split must hold at the row's size as well; the division is in whole
    // pixels, so an odd height rounds down.
    EXPECT_EQ (panel->graph.getHeight(), panel->getHeight() / 2);
}

TEST (ImpulseTesterPanel, Layout)
{
    EditorShowing showing;
    ConvolutionProcessor processor;
    FIRImpulseFilterUI panel (&processor);
    // No setSize comes before this: the panel has its size once it is constructed.
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 300, 120));
    EXPECT_EQ (panel.loadButton.getBounds(), juce::Rectangle<int> (258, 2, 40, 40));
    ASSERT_EQ (panel.sliders.size(), 1u);
    EXPECT_EQ (panel.sliders[0]->getBounds(), juce::Rectangle<int> (10, 10, 20, 100));
    EXPECT_EQ (panel.strip.getBounds(), juce::Rectangle<int> (10, 48, 280, 70));
    EXPECT_FALSE (panel.loadButton.getWantsKeyboardFocus());
    EXPECT_TRUE (panel.strip.isOpaque());
    EXPECT_FALSE (fullyTransparent (render (panel.strip)));
}

TEST (ImpulseTesterPanel, LoadButtonResultLoadsOrTellsWhy)
{
    edtest::PanelRow row (ConvolutionProcessor::typeId, 900, 500, [] { return new ConvolutionProcessor(); });
    auto* panel = row.panel<FIRImpulseFilterUI>();
    ASSERT_NE (panel, nullptr);
    auto* processor = dynamic_cast<ConvolutionProcessor*> (row.processor());
    ASSERT_NE (processor, nullptr);

    // TemporaryFile only picks an unused path, so the folder must be created before the two files
    // can be written into it.
    const juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    const auto good = folder.getFile().getChildFile ("Hall.wav");
    ASSERT_TRUE (irtest::writeImpulseResponse (good, 0.2));
    const auto bad = folder.getFile().getChildFile ("Broken.wav");
    ASSERT_TRUE (bad.replaceWithText ("not audio"));

    panel->loadImpulseResponse ({});
    EXPECT_EQ (processor->getCurrentFile(), juce::File()) << "a cancelled chooser changes nothing";

    // Earlier messages are dropped so that index 0 below is the one this load raises.
    clearShownDisplayMessages();
    panel->loadImpulseResponse (bad);
    EXPECT_NE (processor->getCurrentFile(), bad);
    // The message loop has to run until the message is shown, and the ASSERT keeps the next line
    // from indexing an empty list.
    ASSERT_TRUE (pumpUntil ([] { return !getShownDisplayMessages().isEmpty(); }));
    EXPECT_EQ (getShownDisplayMessages()[0], processor->getLastError());

    panel->loadImpulseResponse (good);
    EXPECT_EQ (processor->getCurrentFile(), good);
    folder.getFile().deleteRecursively();
}
