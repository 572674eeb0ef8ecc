// The effect editors reached from the instrument's own window: an effect chosen into the deck's chain through the
// effects rack, its editor embedded in the details row, a press on its graph, and the sound that follows.
#include "DeckEffectScreen.h"

#include "editors/CompressorUI.h"
#include "editors/FilterGraph.h"
#include "editors/TransferCurve.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/time/KestroProcessor.h"

#include <gtest/gtest.h>

using namespace ql::test;

// Kestro in the deck's slot: presses on its embedded graph at 0.9 and 0.25 of the width, at the height of value 0.5,
// set the cutoff on the graph's frequency axis, and a 2 kHz tone passes, then falls away.
TEST (EffectEditorsEndToEnd, FilterGraphInTheDetailsRowSetsTheCutoffAndTheToneFollows)
{
    DeckEffectScreen rig (2000.0, -12.0f);
    auto& instrument = rig.instrument;
    auto& screen = rig.screen;
    const float dry = instrument.levelDb();
    ASSERT_GT (dry, -40.0f);

    auto* row = rig.chooseIntoDeckSlot ("Kestro");
    ASSERT_NE (row, nullptr);
    auto* kestro = rig.slotEffect<KestroProcessor>();
    ASSERT_NE (kestro, nullptr);
    auto* graph = findChild<FilterGraph> (*row->getEmbeddedEditor());
    ASSERT_NE (graph, nullptr);
    ASSERT_TRUE (graph->isShowing());
    ASSERT_GT (graph->getWidth(), 100);

    const auto& freq = kestro->param (KestroProcessor::freqIndex);
    const float y = graph->valueToY (0.5f);
    instrument.allocations = 0;

    screen.clickAt (*graph, { 0.9f * (float) graph->getWidth(), y });
    EXPECT_NEAR (freq.getPlainValue(), 9649.0f, 96.5f);
    EXPECT_NEAR (instrument.levelDb(), dry, 3.0f);

    screen.clickAt (*graph, { 0.25f * (float) graph->getWidth(), y });
    EXPECT_NEAR (freq.getPlainValue(), 145.3f, 1.453f);
    EXPECT_LE (instrument.levelDb(), dry - 30.0f);
    EXPECT_EQ (instrument.allocations, 0u);
}

// The compressor in the deck's slot, its panel in the row's small layout: a press on the transfer curve at its right
// edge and half its height lowers the threshold and raises the ratio, and a 1 kHz tone that met -9 dBFS RMS comes
// out at least 6 dB lower.
TEST (EffectEditorsEndToEnd, TransferCurveInTheDetailsRowLowersTheThresholdAndTheToneFollows)
{
    DeckEffectScreen rig (1000.0, -6.0f);
    auto& instrument = rig.instrument;
    auto& screen = rig.screen;
    ASSERT_NEAR (instrument.levelDb(), -9.0f, 1.0f);

    auto* row = rig.chooseIntoDeckSlot ("Compressor");
    ASSERT_NE (row, nullptr);
    auto* compressor = rig.slotEffect<CompressorProcessor>();
    ASSERT_NE (compressor, nullptr);
    auto* panel = findChild<CompressorUI> (*row->getEmbeddedEditor());
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (panel->getWidth() < 715 || panel->getHeight() < 520);
    auto& curve = *panel->transferCurve;
    ASSERT_TRUE (curve.isShowing());

    const float before = instrument.levelDb();
    instrument.allocations = 0;
    const auto w = (float) curve.getWidth();
    screen.clickAt (curve, { w - 1.0f, (float) curve.getHeight() / 2.0f });
    EXPECT_NEAR (compressor->params[CompressorProcessor::thresholdIndex]->getPlainValue(), -21.21f, 0.1f);
    EXPECT_NEAR (compressor->params[CompressorProcessor::ratioIndex]->getValue(), (w - 1.0f) / w, 0.005f);

    // Two seconds of blocks, then the tone's level.
    instrument.run ((int) (2.0 * Instrument::rate / Instrument::block), 1);
    EXPECT_LE (instrument.levelDb(), before - 6.0f);
    EXPECT_EQ (instrument.allocations, 0u);
}
