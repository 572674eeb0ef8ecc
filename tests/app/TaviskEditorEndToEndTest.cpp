// Tavisk's editor reached from the running instrument: the effect in a slot of the master's chain, its panel in a
// row-sized parent and in its plug-in window, where a drag in the band strip and the audition button change what
// is heard; and the whole road from the instrument's window through the details row.
#include "MainWindowRig.h"
#include "RunningMaster.h"

#include "effects/dynamics/TaviskAP.h"
#include "editors/TaviskUI.h"
#include "framework/CommonConstants.h"
#include "framework/MidiParam.h"
#include "rack/ControlsContainer.h"
#include "rack/EffectRowUI.h"
#include "rack/EffectsHost.h"
#include "rack/PadDetailsRow.h"
#include "rack/InternalEffectFactory.h"
#include "rack/PluginReferencer.h"
#include "rack/PluginWindow.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ql::test;

namespace
{

// Tavisk as a restored chain gets it: the slot loads the "Native" description with type id 19.
TaviskAP* putTaviskIntoSlot (EffectsHost& chain, int slotIndex)
{
    juce::PluginDescription description;
    {
        std::unique_ptr<InternalPlugin> fromFactory (createInternalEffect (TaviskAP::typeId));
        fromFactory->fillInPluginDescription (description);
    }
    auto* host = &chain;
    auto slot = host->getSlot (slotIndex);
    slot->loadDescription (description, true);
    if (! pumpUntil ([&] { return slot->isLoaded(); }, 10000))
        return nullptr;
    pump (50);
    return dynamic_cast<TaviskAP*> (host->getEffectProcessor (slotIndex));
}

// The output level of the running master after half a second, in dB against its input.
float levelAfterHalfASecond (RunningMaster& master)
{
    return master.levelAgainstInputDb ((int) (0.5 * RunningMaster::rate / RunningMaster::blockSize) + 8);
}
// The panel in a plug-in window put at (60, 60): the full 700 x 450 layout once on screen, or null.
TaviskUI* fullPanelIn (PluginWindow& window, TaviskAP& tavisk)
{
    window.setTopLeftPosition (60, 60);
    pump (50);
    auto* ui = findChild<TaviskUI> (window);
    if (ui == nullptr)
        return nullptr;
    EXPECT_EQ (ui->getWidth(), 700);
    EXPECT_EQ (ui->getHeight(), 450);
    tavisk.sendChangeMessage();
    return pumpUntil ([&] { return ui->fftBand.getWidth() == 636 && ui->historyGraph.isShowing(); }) ? ui : nullptr;
}

// In Tavisk's plug-in window: a move to x 5 of the band strip and a drag of +416 px set the low crossover to
// 2004.1 Hz; then the sound, measured by `level` with the window hidden (the sanitized build paints its graphs far
// slower than real time between the blocks), passes as `reference` does, falls by more than `auditionDrop` dB
// while the audition button is on and comes back when it is off again.
void dragBandThenAudition (PluginWindow& window, TaviskUI& ui, TaviskAP& tavisk, const std::function<float()>& level,
                           float reference, float auditionDrop)
{
    auto& lo = *tavisk.params[TaviskAP::loCrossoverIndex];
    PeerMouse mouse (window);
    const auto from = window.getLocalPoint (&ui.fftBand, juce::Point<float> (5.0f, 15.0f));
    const auto to = window.getLocalPoint (&ui.fftBand, juce::Point<float> (5.0f + 416.0f, 15.0f));
    mouse.move (from.x, from.y);
    mouse.press (from.x, from.y);
    mouse.drag (to.x, to.y);
    mouse.release (to.x, to.y);
    EXPECT_NEAR (lo.getPlainValue(), 2004.1f, 0.1f);
    EXPECT_FALSE (lo.isInGesture());

    const auto measure = [&]
    {
        window.setVisible (false);
        const auto measured = level();
        window.setVisible (true);
        pump (50);
        return measured;
    };

    // The tone lies below the band now: it passes as without the effect.
    EXPECT_NEAR (measure(), reference, 0.2f);

    const auto audition = window.getLocalPoint (&ui.auditionButton, ui.auditionButton.getLocalBounds().getCentre().toFloat());
    mouse.click (audition.x, audition.y);
    ASSERT_TRUE (tavisk.bandOnly.load());
    EXPECT_LT (measure(), reference - auditionDrop);

    mouse.time += 1000; // a separate click, not a double-click
    mouse.click (audition.x, audition.y);
    ASSERT_FALSE (tavisk.bandOnly.load());
    EXPECT_NEAR (measure(), reference, 0.2f);
}
} // namespace

TEST (TaviskEditor, PanelInARowSizedParentStartsCompactAndWidensToTheFullLayout)
{
    EditorShowing showing;
    RunningMaster master;
    auto* tavisk = putTaviskIntoSlot (*master.processor->getEffectsHost(), 0);
    ASSERT_NE (tavisk, nullptr);

    // The row sizes the panel to (row width - 40, row height - 30), 450 wide at first.
    juce::Component row;
    std::unique_ptr<ColorShiftingComponent> panel (tavisk->createUI());
    auto* ui = dynamic_cast<TaviskUI*> (panel.get());
    ASSERT_NE (ui, nullptr);
    row.addAndMakeVisible (*panel);
    const auto layOut = [&] { panel->setBounds (20, 15, row.getWidth() - 40, row.getHeight() - 30); };
    row.setSize (450, 470);
    layOut();
    OnScreen screen (row, { 40, 40, 450, 470 });
    layOut();
    tavisk->sendChangeMessage();
    pump (50);

    EXPECT_EQ (ui->historyGraph.getBounds(), juce::Rectangle<int> (-17, 0, 427, 440));
    EXPECT_EQ (ui->curveGraph.getBounds().getX(), 0);
    EXPECT_EQ (ui->curveGraph.getWidth(), 410);
    EXPECT_EQ (ui->curveGraph.getBottom(), 440);
    EXPECT_GT (ui->getIndexOfChildComponent (&ui->historyGraph), ui->getIndexOfChildComponent (&ui->fftBand));

    row.setSize (740, 470);
    layOut();
    EXPECT_EQ (ui->fftBand.getBounds(), juce::Rectangle<int> (0, 0, 636, 30));
    EXPECT_EQ (ui->historyGraph.getBounds(), juce::Rectangle<int> (0, 38, 636, 406));
    EXPECT_EQ (ui->curveGraph.getX(), 20);
    EXPECT_EQ (ui->curveGraph.getWidth(), 424);
}

TEST (TaviskEditor, PluginWindowBandDragAndAuditionChangeTheSound)
{
    EditorShowing showing;
    RunningMaster master;
    master.frequency = 200.0;
    master.amplitude = juce::Decibels::decibelsToGain (-20.0f);

    std::unique_ptr<juce::AudioProcessorEditor> mainEditor (master.processor->createEditor());
    ASSERT_NE (mainEditor, nullptr);
    OnScreen mainScreen (*mainEditor, { 0, 0, mainEditor->getWidth(), mainEditor->getHeight() });

    // The instrument switched off passes its input dry into the effects chain.
    master.processor->getEnabledParam().setPlainValue (0.0f);
    const auto reference = levelAfterHalfASecond (master);
    ASSERT_NEAR (reference, 0.0f, 1.0f);

    auto* tavisk = putTaviskIntoSlot (*master.processor->getEffectsHost(), 0);
    ASSERT_NE (tavisk, nullptr);
    const std::unique_ptr<PluginWindow, void (*) (PluginWindow*)> window (
        PluginWindow::openFor (tavisk, PluginWindow::normal), [] (PluginWindow* w) { delete w; });
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isAlwaysOnTop());
    auto* ui = fullPanelIn (*window, *tavisk);
    ASSERT_NE (ui, nullptr);

    // 200 Hz, far below the band's lower edge: 80 dB down with the band alone.
    master.allocations = 0;
    dragBandThenAudition (*window, *ui, *tavisk, [&] { return levelAfterHalfASecond (master); }, reference, 60.0f);
    EXPECT_EQ (master.allocations, 0u);
}

// The whole road of a user: the instrument's window from createEditor, the deck focused by a click on its waveform,
// Tavisk in the deck's first slot as a restored chain puts it, and the details row's effect row showing it. The
// row's view button opens the plug-in window with the full panel; there a drag in the band strip moves the low
// crossover, and the audition button takes a 200 Hz tone below the band away and gives it back.
TEST (TaviskEditor, DetailsRowViewButtonOpensThePanelWhoseBandAndAuditionChangeTheSound)
{
    Instrument instrument (200.0, -20.0f);
    EditorOnScreen screen (*instrument.processor);
    ASSERT_NE (screen.content, nullptr);
    // The output level after half a second, in dB.
    const auto halfASecond = [&]
    {
        const auto blocks = (int) (0.5 * Instrument::rate / Instrument::block) + 8;
        const auto out = instrument.run (blocks, 8);
        return juce::Decibels::gainToDecibels (out.getRMSLevel (0, 0, out.getNumSamples()), -200.0f);
    };
    const auto reference = halfASecond();
    ASSERT_GT (reference, -40.0f);

    // The deck's strip in the details row, its effects rack open.
    auto& details = screen.content->detailRow;
    screen.click (screen.content->waveform);
    ASSERT_TRUE (pumpUntil ([&] { return details.getComponentID() == "PadDetailsRowTurntable1"; }));
    auto& strip = details.getStrip();
    auto* control = dynamic_cast<ControlsContainer*> (strip.getRow (1));
    ASSERT_NE (control, nullptr);
    screen.click (*control->getPanelButton (2));

    auto* tavisk = putTaviskIntoSlot (*instrument.processor->getDeck().getEffectsHost(), 0);
    ASSERT_NE (tavisk, nullptr);
    EffectRowUI* row = nullptr;
    ASSERT_TRUE (pumpUntil ([&]
    {
        row = dynamic_cast<EffectRowUI*> (strip.getRow (2));
        return row != nullptr && row->getViewButton().isShowing()
               && dynamic_cast<TaviskUI*> (row->getEmbeddedEditor()) != nullptr;
    }));

    PluginWindow::closeAll();
    screen.click (row->getViewButton());
    ASSERT_TRUE (pumpUntil ([&] { return PluginWindow::activeWindows.size() == 1; }));
    const std::unique_ptr<PluginWindow> window (PluginWindow::activeWindows[0]);
    auto* ui = fullPanelIn (*window, *tavisk);
    ASSERT_NE (ui, nullptr);

    // Through the deck the clip's tone arrives near 370 Hz, not at 200 Hz (the deck runs the clip faster once the
    // window is open), where the band's high-pass at 2004 Hz takes about 58 dB; at 200 Hz it takes 80 dB (the
    // master-chain case above).
    instrument.allocations = 0;
    dragBandThenAudition (*window, *ui, *tavisk, halfASecond, reference, 50.0f);
    EXPECT_EQ (instrument.allocations, 0u);
}

// A lone Tavisk restored with bank B chosen, whether its panel is open or not (a new effect whose morph switch no
// session has set yet), plays bank B afterwards and its open panel shows bank B.
TEST (TaviskEditor, ALoneTaviskRestoredWithBankBKeepsBankBWithItsPanelOpen)
{
    EditorShowing showing;
    RunningMaster master;
    std::unique_ptr<juce::AudioProcessorEditor> mainEditor (master.processor->createEditor());
    ASSERT_NE (mainEditor, nullptr);
    OnScreen mainScreen (*mainEditor, { 0, 0, mainEditor->getWidth(), mainEditor->getHeight() });

    for (const bool morph : { true, false })
    {
        SCOPED_TRACE (morph);
        juce::MemoryBlock saved;
        {
            TaviskAP source;
            source.setMorphEnabled (morph);
            source.selectBank (true);
            source.getStateInformation (saved);
        }
        auto* tavisk = putTaviskIntoSlot (*master.processor->getEffectsHost(), 0);
        ASSERT_NE (tavisk, nullptr);
        {
            const std::unique_ptr<PluginWindow, void (*) (PluginWindow*)> window (
                PluginWindow::openFor (tavisk, PluginWindow::normal), [] (PluginWindow* w) { delete w; });
            ASSERT_NE (window, nullptr);
            auto* ui = fullPanelIn (*window, *tavisk);
            ASSERT_NE (ui, nullptr);

            tavisk->setStateInformation (saved.getData(), (int) saved.getSize());
            ASSERT_TRUE (pumpUntil ([&] { return ! tavisk->isBusy(); }));
            tavisk->sendChangeMessage();
            pump (200);
            EXPECT_TRUE (tavisk->bankBSelected.load());
            EXPECT_TRUE ((bool) tavisk->getStateProperty ("bankB", false));
            EXPECT_EQ (tavisk->isMorphSwitchedOn(), morph);
            EXPECT_TRUE (ui->morph.bankBButton.getToggleState());
        }
        master.processor->getEffectsHost()->getSlot (0)->clear();
        pump (50);
    }
}
