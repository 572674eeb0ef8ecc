// The effect editors reached from the instrument's own window: an effect chosen into the deck's chain through the
// effects rack, its editor embedded in the details row, a press on its graph, and the sound that follows.
#include "DeckEffectScreen.h"

#include "editors/CompressorUI.h"
#include "editors/FilterGraph.h"
#include "editors/OverdriveUI.h"
#include "editors/TransferCurve.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/time/KestroProcessor.h"
#include "effects/time/OverdriveProcessor.h"
#include "support/ProcessorTestHelpers.h"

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

namespace
{
// Levels of the tone's fundamental and its third harmonic in 16 blocks rendered through the main processor.
std::pair<double, double> fundamentalAndThird (Instrument& instrument, double tone)
{
    const auto out = instrument.run (24, 16);
    const auto* samples = out.getReadPointer (0);
    return { measureTone (samples, out.getNumSamples(), tone, Instrument::rate).magnitude,
             measureTone (samples, out.getNumSamples(), 3.0 * tone, Instrument::rate).magnitude };
}

// True when a scope image holds drawn pixels away from its middle rows: a line that moves, not the silent one.
bool showsMoreThanTheSilentLine (const juce::Image& image)
{
    const int middle = image.getHeight() / 2, margin = juce::jmax (3, image.getHeight() / 10);
    for (int y = 0; y < image.getHeight(); ++y)
        if (std::abs (y - middle) > margin)
            for (int x = 0; x < image.getWidth(); x += 2)
                if (image.getPixelAt (x, y).getAlpha() > 40)
                    return true;
    return false;
}
} // namespace

// The overdrive chosen into the deck's slot and switched on at its rack panel: a drag through the window up the
// drive strip (the embedded panel's left edge) from its bottom takes "Pre Gain" to 24 dB, the third harmonic of
// the deck's tone rises by at least 6 dB against the fundamental, no block allocates, and the embedded scope
// draws the output.
TEST (EffectEditorsEndToEnd, OverdriveDriveStripDraggedUpRaisesTheHarmonics)
{
    DeckEffectScreen rig (1000.0, -12.0f);
    auto& instrument = rig.instrument;
    auto& screen = rig.screen;
    auto* row = rig.chooseIntoDeckSlot ("Mulgrave");
    ASSERT_NE (row, nullptr);
    auto* overdrive = rig.slotEffect<OverdriveProcessor>();
    ASSERT_NE (overdrive, nullptr);
    auto* panel = findChild<OverdriveUI> (*row->getEmbeddedEditor());
    ASSERT_NE (panel, nullptr);
    ASSERT_GT (panel->sliders.size(), 2u);
    auto& drive = *panel->sliders[2];
    ASSERT_TRUE (pumpUntil ([&] { return drive.isShowing() && drive.getHeight() > 20; }));

    // A chosen overdrive comes up switched on; the rack panel's enable button switches it off for the dry tone.
    ASSERT_NE (rig.rack, nullptr);
    if (overdrive->getEnabledParam().getPlainValue() != 0.0f)
    {
        screen.click (rig.rack->getPanel (0)->getEnableButton());
        ASSERT_TRUE (pumpUntil ([&] { return overdrive->getEnabledParam().getPlainValue() == 0.0f; }));
    }

    // The rig writes its clip at the master's rate while the player holds clips at its own (oversampled) rate,
    // so the deck sounds the clip's 1 kHz at that ratio. Once the deck's motor has brought the platter up to
    // speed, the tone passes the switched-off overdrive at that pitch and its own level.
    const double tone = 1000.0 * instrument.processor->getSamplePlayer (0).getSampleRate() / Instrument::rate;
    double dry = 0.0;
    for (int i = 0; i < 100 && dry < 0.24; ++i)
        dry = fundamentalAndThird (instrument, tone).first;
    ASSERT_NEAR (dry, juce::Decibels::decibelsToGain (-12.0), 0.02);

    // The rack panel's enable button switches it on again.
    if (overdrive->getEnabledParam().getPlainValue() == 0.0f)
    {
        ASSERT_NE (rig.rack, nullptr);
        screen.click (rig.rack->getPanel (0)->getEnableButton());
    }
    ASSERT_TRUE (pumpUntil ([&] { return overdrive->getEnabledParam().getPlainValue() != 0.0f; }));

    // Drive alone only makes the tone louder (the curve and the harmonic stages start at 0): with "Fatten" at a
    // quarter of its travel (k = 3) the saturating curve is there for the drive to push into. The knob is dragged
    // up through the window as a user would: 75 pixels of upward travel are a quarter of its range.
    auto& fatten = *overdrive->params[OverdriveProcessor::fattenIndex];
    ASSERT_GT (panel->sliders.size(), (size_t) OverdriveProcessor::fattenIndex);
    auto& fattenKnob = *panel->sliders[(size_t) OverdriveProcessor::fattenIndex];
    ASSERT_EQ (fattenKnob.getParam(), &fatten);
    // The click that switched the overdrive on made its parameters active at once; the knob shows it as soon as
    // its repaint comes round.
    ASSERT_TRUE (fatten.isEnabled());
    ASSERT_TRUE (pumpUntil ([&] { return fattenKnob.isEnabled(); }));
    const auto knob = screen.editor->getLocalPoint (&fattenKnob, fattenKnob.getLocalBounds().getCentre().toFloat());
    screen.mouse.press (knob.x, knob.y);
    for (int step = 1; step <= 15; ++step)
    {
        screen.mouse.drag (knob.x, knob.y - 5.0f * (float) step);
        pump (2);
    }
    screen.mouse.release (knob.x, knob.y - 75.0f);
    pump (10);
    instrument.run (4, 1);
    ASSERT_NEAR (fatten.getValue(), 0.25f, 0.005f);

    auto& preGain = *overdrive->params[OverdriveProcessor::preGainIndex];
    const float startGain = preGain.getPlainValue();
    ASSERT_LT (startGain, 12.0f);
    instrument.allocations = 0;
    const auto [fundamentalBefore, thirdBefore] = fundamentalAndThird (instrument, tone);
    ASSERT_GT (fundamentalBefore, 0.01) << "the deck plays the tone through the overdrive";

    const auto bottom = screen.editor->getLocalPoint (&drive, juce::Point<float> ((float) drive.getWidth() / 2.0f,
                                                                                   (float) drive.getHeight() - 2.0f));
    screen.mouse.press (bottom.x, bottom.y);
    for (int step = 1; step <= 60 && preGain.getPlainValue() < 23.99f; ++step)
    {
        screen.mouse.drag (bottom.x, bottom.y - (float) step * ((float) drive.getHeight() / 30.0f));
        pump (5);
    }
    screen.mouse.release (bottom.x, bottom.y - 2.0f * (float) drive.getHeight());
    pump (20);
    EXPECT_NEAR (preGain.getPlainValue(), 24.0f, 0.01f);

    const auto [fundamentalAfter, thirdAfter] = fundamentalAndThird (instrument, tone);
    const double rise = 20.0 * std::log10 ((thirdAfter / juce::jmax (1e-12, fundamentalAfter))
                                           / juce::jmax (1e-12, thirdBefore / fundamentalBefore));
    EXPECT_GE (rise, 6.0) << "third against fundamental: " << thirdBefore << " / " << fundamentalBefore << " -> "
                          << thirdAfter << " / " << fundamentalAfter;
    EXPECT_EQ (instrument.allocations, 0u);

    // The embedded scope draws the output once its repaints have drained the output's queue.
    EXPECT_TRUE (pumpUntil (
        [&]
        {
            instrument.run (4, 1);
            panel->scope.repaint();
            pump (30);
            return showsMoreThanTheSilentLine (panel->scope.getImage (0))
                   || showsMoreThanTheSilentLine (panel->scope.getImage (1));
        },
        20000));
}
