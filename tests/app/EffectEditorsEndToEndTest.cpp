// The effect editors reached from the instrument's own window: an effect chosen into the deck's chain through the
// effects rack, its editor embedded in the details row, a press on its graph, and the sound that follows.
#include "MainWindowRig.h"

#include "editors/AudioVisualUI.h"
#include "editors/CompressorUI.h"
#include "editors/EchoThiefUI.h"
#include "editors/EnvFollowerUI.h"
#include "editors/FIRImpulseFilterUI.h"
#include "editors/FilterGraph.h"
#include "editors/OverdriveUI.h"
#include "editors/TransferCurve.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/EnvFollowerProcessor.h"
#include "effects/time/AudioVisualAP.h"
#include "effects/time/ConvolutionProcessor.h"
#include "effects/time/EchoThiefProcessor.h"
#include "effects/time/KestroProcessor.h"
#include "effects/time/OverdriveProcessor.h"
#include "framework/MidiParam.h"
#include "rack/ControlsContainer.h"
#include "rack/EffectRowUI.h"
#include "rack/EffectsHost.h"
#include "rack/EffectsRack.h"
#include "rack/PadDetailsRow.h"
#include "rack/RackViewTestSupport.h"

#include "support/ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ql::test;

namespace
{
// The playing instrument with its window on screen and the effect chooser's menus caught.
struct DeckEffectScreen
{
    DeckEffectScreen (double hz, float dBFS) : instrument (hz, dBFS) { setPluginMenuSortMethod (3); }

    // Focuses the deck by a click on its waveform and opens the effects rack in the Control row.
    EffectsRack* openDeckRack()
    {
        if (screen.content == nullptr)
            return nullptr;
        auto& details = screen.content->detailRow;
        screen.click (screen.content->waveform);
        if (! pumpUntil ([&] { return details.getComponentID() == "PadDetailsRowTurntable1"; }))
            return nullptr;
        auto* control = dynamic_cast<ControlsContainer*> (details.getStrip().getRow (1));
        if (control == nullptr)
            return nullptr;
        screen.click (*control->getPanelButton (2));
        rack = dynamic_cast<EffectsRack*> (control->getOpenPanel());
        if (rack == nullptr || ! pumpUntil ([&] { return rack->getPanel (0)->getLayout() == EffectPanel::Layout::square; }))
            return nullptr;
        return rack;
    }

    // The deck's first effect row once it embeds its effect's editor.
    EffectRowUI* deckRowWithEditor()
    {
        auto* row = dynamic_cast<EffectRowUI*> (screen.content->detailRow.getStrip().getRow (2));
        if (row == nullptr || ! pumpUntil ([&] { return row->getEmbeddedEditor() != nullptr && row->getWidth() > 20; }))
            return nullptr;
        pump (100);
        return row;
    }

    // Opens the rack and chooses the named built-in into the deck's first slot through the effect chooser; gives
    // the effect row that then embeds the effect's editor.
    EffectRowUI* chooseIntoDeckSlot (const juce::String& name)
    {
        auto* rack = openDeckRack();
        if (rack == nullptr)
            return nullptr;
        screen.click (rack->getPanel (0)->getSelector());
        if (menus.menus.empty())
            return nullptr;
        menus.pick (name);
        return deckRowWithEditor();
    }

    // Opens the rack and puts a built-in that the chooser does not offer into the deck's first slot, as a restored
    // chain puts it there (its "Native" description through the slot's load path), or, for an effect the factory
    // does not make, as the effect `make` gives; gives the effect row that then embeds the effect's editor.
    EffectRowUI* restoreIntoDeckSlot (int typeId, std::function<InternalPlugin*()> make = {})
    {
        if (openDeckRack() == nullptr)
            return nullptr;
        auto slot = instrument.processor->getDeck().getEffectsHost()->getSlot (0);
        if (make != nullptr)
            slot->getEffect()->setProcessor (make());
        else
            rack::loadNative (*slot, typeId);
        return deckRowWithEditor();
    }

    // The processor in the deck's first slot.
    template <typename T> T* slotEffect()
    {
        return dynamic_cast<T*> (instrument.processor->getDeck().getEffectsHost()->getExistingSlot (0)->getProcessor());
    }

    // Presses on the component's centre through the window's peer and drags it straight down by d pixels in steps.
    void dragDown (juce::Component& c, float d)
    {
        const auto from = screen.editor->getLocalPoint (&c, c.getLocalBounds().getCentre().toFloat());
        screen.mouse.press (from.x, from.y);
        for (int step = 1; step <= 10; ++step)
        {
            screen.mouse.drag (from.x, from.y + d * (float) step / 10.0f);
            pump (5);
        }
        screen.mouse.release (from.x, from.y + d);
        pump (30);
    }

    // Levels of the 1 kHz and 3 kHz components of 16 blocks rendered through the main processor.
    std::pair<double, double> fundamentalAndThird()
    {
        const auto out = instrument.run (24, 16);
        const auto* samples = out.getReadPointer (0);
        return { measureTone (samples, out.getNumSamples(), 1000.0, Instrument::rate).magnitude,
                 measureTone (samples, out.getNumSamples(), 3000.0, Instrument::rate).magnitude };
    }

    SortOrderKept kept;
    ChooserMenus menus;
    Instrument instrument;
    EditorOnScreen screen { *instrument.processor };
    EffectsRack* rack = nullptr;
};

// True when a scope image holds drawn pixels away from its middle row: a line that moves, not the silent one.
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

// Plays blocks and repaints the scope on screen until it draws the output, not the silent line.
bool scopeShowsTheOutput (Instrument& instrument, OscScope& scope)
{
    return pumpUntil (
        [&]
        {
            instrument.run (4, 1);
            scope.repaint();
            pump (30);
            return showsMoreThanTheSilentLine (scope.getImage (0)) || showsMoreThanTheSilentLine (scope.getImage (1));
        },
        20000);
}
} // namespace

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

// The visualiser, which the chooser does not offer, restored into the deck's slot: its panel in the details row shows
// the scope and not the spectrogram, the scope draws the deck's tone, the sound passes unchanged with no allocation,
// and the selector's items switch the views.
TEST (EffectEditorsEndToEnd, DISABLED_VisualiserInTheDetailsRowDrawsTheDeckAndSwitchesViews)
{
    DeckEffectScreen rig (1000.0, -12.0f);
    auto& instrument = rig.instrument;
    const float dry = instrument.levelDb();
    ASSERT_GT (dry, -40.0f);

    auto* row = rig.restoreIntoDeckSlot (AudioVisualAP::typeId);
    ASSERT_NE (row, nullptr);
    auto* panel = dynamic_cast<AudioVisualUI*> (row->getEmbeddedEditor());
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return panel->scope.isShowing(); }));
    EXPECT_FALSE (panel->spectrogram->isVisible());

    instrument.allocations = 0;
    EXPECT_NEAR (instrument.levelDb(), dry, 0.5f);
    EXPECT_TRUE (scopeShowsTheOutput (instrument, panel->scope));
    EXPECT_EQ (instrument.allocations, 0u);

    // The selector's items as its menu hands them over (a menu cannot be clicked headless).
    panel->viewSelector.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_FALSE (panel->scope.isVisible());
    EXPECT_TRUE (panel->spectrogram->isShowing());
    panel->viewSelector.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FALSE (panel->scope.isVisible());
    EXPECT_FALSE (panel->spectrogram->isVisible());
}

// The envelope follower restored into the deck's slot: a click on its graph at three quarters of the height sets
// the threshold to a quarter of its travel, and the graph then holds the deck's level while the sound passes as it
// was.
TEST (EffectEditorsEndToEnd, DISABLED_EnvelopeFollowerGraphClickSetsTheThresholdAndTheGraphFollowsTheDeck)
{
    DeckEffectScreen rig (1000.0, -12.0f);
    auto& instrument = rig.instrument;
    const float dry = instrument.levelDb();

    auto* row = rig.restoreIntoDeckSlot (EnvFollowerProcessor::typeId);
    ASSERT_NE (row, nullptr);
    auto* follower = rig.slotEffect<EnvFollowerProcessor>();
    ASSERT_NE (follower, nullptr);
    auto* panel = dynamic_cast<EnvFollowerUI*> (row->getEmbeddedEditor());
    ASSERT_NE (panel, nullptr);
    auto& graph = panel->graph;
    ASSERT_TRUE (graph.isShowing());

    rig.screen.clickAt (graph, { (float) graph.getWidth() / 2.0f, 0.75f * (float) graph.getHeight() });
    EXPECT_NEAR (follower->params[EnvFollowerProcessor::thresholdIndex]->getValue(), 0.25f, 0.02f);

    instrument.allocations = 0;
    EXPECT_NEAR (instrument.levelDb(), dry, 0.5f);
    EXPECT_EQ (instrument.allocations, 0u);
    graph.readQueues();
    float loudest = -200.0f;
    for (float level : graph.levels)
        loudest = juce::jmax (loudest, level);
    EXPECT_NEAR (loudest, dry, 3.0f) << "the graph holds the deck's level in dB";
}

// The convolution reverb restored into the deck's slot: a click through the window on the controls toggle shows
// its controls, a drag down on "Mix" lowers it; feedback silences the slot and raises the alert, and the first
// click then only hides the alert, after which the sound is back.
TEST (EffectEditorsEndToEnd, DISABLED_ConvolutionReverbControlsAndFeedbackAlertFromTheDetailsRow)
{
    DeckEffectScreen rig (1000.0, -12.0f);
    auto& instrument = rig.instrument;
    auto* row = rig.restoreIntoDeckSlot (EchoThiefProcessor::typeId);
    ASSERT_NE (row, nullptr);
    auto* reverb = rig.slotEffect<EchoThiefProcessor>();
    ASSERT_NE (reverb, nullptr);
    auto* panel = dynamic_cast<EchoThiefUI*> (row->getEmbeddedEditor());
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return panel->controlsToggle.isShowing(); }));

    rig.screen.click (panel->controlsToggle);
    EXPECT_TRUE (panel->controlsToggle.getToggleState());
    ASSERT_TRUE (panel->paramPanel.isShowing());
    auto& mix = *reverb->params[EchoThiefProcessor::mixIndex];
    const float mixBefore = mix.getValue();
    rig.dragDown (*panel->paramPanel.sliders[0], 60.0f);
    EXPECT_LT (mix.getValue(), mixBefore);

    const float playing = instrument.levelDb();
    ASSERT_GT (playing, -60.0f);
    reverb->feedbackDetected = true;
    ASSERT_TRUE (pumpUntil ([&] { return panel->alert.isVisible(); }));
    EXPECT_LT (instrument.levelDb(), playing - 40.0f) << "the reverb outputs silence while feedback is flagged";

    rig.screen.click (panel->controlsToggle);
    EXPECT_FALSE (panel->alert.isVisible());
    EXPECT_FALSE (reverb->feedbackDetected.load());
    EXPECT_TRUE (panel->controlsToggle.getToggleState()) << "the first click only hid the alert";
    instrument.allocations = 0;
    EXPECT_NEAR (instrument.levelDb(), playing, 3.0f);
    EXPECT_EQ (instrument.allocations, 0u);
}

// The impulse tester, which the factory does not make (it lives inside the convolution reverb), given to the deck's
// slot: its panel in the details row, where a drag down on its mix knob lowers "Mix".
TEST (EffectEditorsEndToEnd, DISABLED_ImpulseTesterPanelInTheDetailsRowMixKnobDrag)
{
    DeckEffectScreen rig (1000.0, -12.0f);
    auto* row = rig.restoreIntoDeckSlot (ConvolutionProcessor::typeId, [] { return new ConvolutionProcessor(); });
    ASSERT_NE (row, nullptr);
    auto* tester = rig.slotEffect<ConvolutionProcessor>();
    ASSERT_NE (tester, nullptr);
    auto* panel = dynamic_cast<FIRImpulseFilterUI*> (row->getEmbeddedEditor());
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (panel->loadButton.isShowing());
    ASSERT_EQ (panel->sliders.size(), 1u);
    auto& mix = *tester->params[0];
    mix.setValueNotifyingHost (1.0f);
    pump (30);
    rig.dragDown (*panel->sliders[0], 60.0f);
    EXPECT_LT (mix.getValue(), 1.0f);
}

// The overdrive chosen into the deck's slot and switched on at its rack panel: a drag through the window up the
// drive strip (the embedded panel's left edge) from its bottom takes "Pre Gain" to 24 dB, the 3 kHz component of
// the deck's 1 kHz tone rises by at least 6 dB against the fundamental, no block allocates, and the embedded scope
// draws the output.
TEST (EffectEditorsEndToEnd, DISABLED_OverdriveDriveStripDraggedUpRaisesTheHarmonics)
{
    DeckEffectScreen rig (1000.0, -12.0f);
    auto& instrument = rig.instrument;
    auto& screen = rig.screen;
    auto* row = rig.chooseIntoDeckSlot ("Mulgrave");
    ASSERT_NE (row, nullptr);
    auto* overdrive = rig.slotEffect<OverdriveProcessor>();
    ASSERT_NE (overdrive, nullptr);
    auto* panel = dynamic_cast<OverdriveUI*> (row->getEmbeddedEditor());
    ASSERT_NE (panel, nullptr);
    auto& drive = *panel->sliders[2];
    ASSERT_TRUE (pumpUntil ([&] { return drive.isShowing() && drive.getHeight() > 20; }));

    // A new overdrive starts switched off; the rack panel's enable button switches it on.
    auto& enable = rig.rack->getPanel (0)->getEnableButton();
    screen.click (enable);
    ASSERT_TRUE (pumpUntil ([&] { return overdrive->getEnabledParam().getPlainValue() != 0.0f; }));

    auto& preGain = *overdrive->params[2];
    ASSERT_NEAR (preGain.getPlainValue(), 0.0f, 0.01f);
    instrument.allocations = 0;
    const auto [fundamentalBefore, thirdBefore] = rig.fundamentalAndThird();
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
    EXPECT_NEAR (preGain.getPlainValue(), 24.0f, 0.01f);

    const auto [fundamentalAfter, thirdAfter] = rig.fundamentalAndThird();
    const double rise = 20.0 * std::log10 ((thirdAfter / fundamentalAfter) / juce::jmax (1e-12, thirdBefore / fundamentalBefore));
    EXPECT_GE (rise, 6.0) << "3 kHz against 1 kHz";
    EXPECT_EQ (instrument.allocations, 0u);
    EXPECT_TRUE (scopeShowsTheOutput (instrument, panel->scope));
}
