// The overdrive's panel reached from the instrument's main window: loaded into the deck's first effect slot and
// embedded in the deck's effect row, its drive strip dragged through the window's peer raises the distortion in
// the instrument's output, with no allocation on the audio path, and its scope shows the output.
#include "MainWindowTestSupport.h"

#include "editors/OverdriveUI.h"
#include "effects/time/OverdriveProcessor.h"
#include "framework/MidiParam.h"
#include "rack/EffectRowUI.h"
#include "rack/PadDetailsRow.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorTestHelpers.h"

#include <gtest/gtest.h>

using namespace ql::test;

namespace
{
// Levels of the 1 kHz and 3 kHz components of 16 blocks rendered through the main processor, and the most
// allocations any of those blocks made.
struct Harmonics
{
    double fundamental = 0.0, third = 0.0;
    std::size_t allocations = 0;
};

Harmonics renderHarmonics (Instrument& instrument)
{
    constexpr int blocks = 16;
    juce::AudioBuffer<float> out (1, blocks * Instrument::block);
    Harmonics h;
    for (int b = 0; b < blocks + 8; ++b)
    {
        instrument.buffer.clear();
        instrument.midi.clear();
        {
            AllocationCounter counter;
            instrument.processor->processBlock (instrument.buffer, instrument.midi);
            h.allocations = std::max (h.allocations, counter.allocations());
        }
        instrument.head.advance (Instrument::block, Instrument::rate);
        if (b >= 8)
            out.copyFrom (0, (b - 8) * Instrument::block, instrument.buffer, 0, 0, Instrument::block);
        pump (1);
    }
    h.fundamental = measureTone (out.getReadPointer (0), out.getNumSamples(), 1000.0, Instrument::rate).magnitude;
    h.third = measureTone (out.getReadPointer (0), out.getNumSamples(), 3000.0, Instrument::rate).magnitude;
    return h;
}

// True when the image holds drawn pixels away from its middle row: a line that moves, not the silent one.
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

TEST (EffectEditorsEndToEnd, DISABLED_OverdriveDriveStripDraggedFromTheDeckRowRaisesTheHarmonics)
{
    Instrument instrument;
    EditorOnScreen screen (*instrument.processor);
    ASSERT_NE (screen.content, nullptr);
    auto& details = screen.content->detailRow;

    screen.click (screen.content->waveform);
    ASSERT_TRUE (pumpUntil ([&] { return details.getComponentID() == "PadDetailsRowTurntable1"; }));
    auto* host = instrument.processor->getDeck().getEffectsHost();
    ASSERT_NE (host, nullptr);
    auto slot = host->getSlot (0);
    ASSERT_TRUE (slot != nullptr);
    rack::loadBuiltIn (*slot, OverdriveProcessor::typeId);
    auto* overdrive = dynamic_cast<OverdriveProcessor*> (slot->getProcessor());
    ASSERT_NE (overdrive, nullptr);

    auto& strip = details.getStrip();
    ASSERT_GE (strip.getNumRows(), 3);
    auto* row = dynamic_cast<EffectRowUI*> (strip.getRow (2));
    ASSERT_NE (row, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return dynamic_cast<OverdriveUI*> (row->getEmbeddedEditor()) != nullptr; }));
    auto* panel = dynamic_cast<OverdriveUI*> (row->getEmbeddedEditor());
    ASSERT_TRUE (pumpUntil ([&] { return panel->isShowing() && panel->sliders[2]->getHeight() > 20; }));

    auto* preGain = overdrive->params[2];
    preGain->setPlainValue (0.0f);
    pump (50);
    const auto before = renderHarmonics (instrument);
    ASSERT_GT (before.fundamental, 0.01) << "the deck plays the tone through the overdrive";

    // Drag the drive strip (the panel's left edge) from its bottom upwards until "Pre Gain" is at the top.
    auto& drive = *panel->sliders[2];
    const auto bottom = screen.editor->getLocalPoint (&drive, juce::Point<float> ((float)drive.getWidth() / 2.0f,
                                                                                    (float)drive.getHeight() - 2.0f));
    screen.mouse.press (bottom.x, bottom.y);
    for (int step = 1; step <= 60 && preGain->getPlainValue() < 23.99f; ++step)
    {
        screen.mouse.drag (bottom.x, bottom.y - (float)step * ((float)drive.getHeight() / 30.0f));
        pump (5);
    }
    screen.mouse.release (bottom.x, bottom.y - 2.0f * (float)drive.getHeight());
    EXPECT_NEAR (preGain->getPlainValue(), 24.0f, 0.01f);

    const auto after = renderHarmonics (instrument);
    const double rise = 20.0 * std::log10 ((after.third / after.fundamental) / juce::jmax (1e-12, before.third / before.fundamental));
    EXPECT_GE (rise, 6.0) << "3 kHz against 1 kHz";
    EXPECT_EQ (before.allocations, 0u);
    EXPECT_EQ (after.allocations, 0u);

    // The embedded scope draws the output.
    EXPECT_TRUE (pumpUntil ([&] {
        renderHarmonics (instrument);
        panel->scope.repaint();
        pump (30);
        return showsMoreThanTheSilentLine (panel->scope.getImage (0)) || showsMoreThanTheSilentLine (panel->scope.getImage (1));
    }, 20000));
}
