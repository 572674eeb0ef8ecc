// Tavisk's editor reached from the running instrument: the effect in a slot of the master's chain, its panel in a
// row-sized parent and in its plug-in window, where a drag in the band strip and the audition button change what
// is heard.
#include "RunningMaster.h"

#include "effects/dynamics/TaviskAP.h"
#include "effects/dynamics/TaviskUI.h"
#include "framework/CommonConstants.h"
#include "framework/MidiParam.h"
#include "rack/EffectsHost.h"
#include "rack/InternalEffectFactory.h"
#include "rack/PluginReferencer.h"
#include "rack/PluginWindow.h"

#include <gtest/gtest.h>

using namespace ql::test;

namespace
{

// Tavisk as a restored chain gets it: the slot loads the "Native" description with type id 19.
TaviskAP* putTaviskIntoSlot (QuillonProcessor& processor, int slotIndex)
{
    juce::PluginDescription description;
    {
        std::unique_ptr<InternalPlugin> fromFactory (createInternalEffect (TaviskAP::typeId));
        fromFactory->fillInPluginDescription (description);
    }
    auto* host = processor.getEffectsHost();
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
} // namespace

TEST (TaviskEditor, PanelInARowSizedParentStartsCompactAndWidensToTheFullLayout)
{
    EditorShowing showing;
    RunningMaster master;
    auto* tavisk = putTaviskIntoSlot (*master.processor, 0);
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

    auto* tavisk = putTaviskIntoSlot (*master.processor, 0);
    ASSERT_NE (tavisk, nullptr);
    const std::unique_ptr<PluginWindow, void (*) (PluginWindow*)> window (
        PluginWindow::openFor (tavisk, PluginWindow::normal), [] (PluginWindow* w) { delete w; });
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isAlwaysOnTop());
    window->setTopLeftPosition (60, 60);
    pump (50);
    auto* ui = findChild<TaviskUI> (*window);
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getWidth(), 700);
    EXPECT_EQ (ui->getHeight(), 450);
    tavisk->sendChangeMessage();
    ASSERT_TRUE (pumpUntil ([&] { return ui->fftBand.getWidth() == 636 && ui->historyGraph.isShowing(); }));

    // Left band edge from 20 Hz to 2004.1 Hz.
    auto& lo = *tavisk->params[TaviskAP::loCrossoverIndex];
    PeerMouse mouse (*window);
    const auto from = window->getLocalPoint (&ui->fftBand, juce::Point<float> (5.0f, 15.0f));
    const auto to = window->getLocalPoint (&ui->fftBand, juce::Point<float> (5.0f + 416.0f, 15.0f));
    mouse.move (from.x, from.y);
    mouse.press (from.x, from.y);
    mouse.drag (to.x, to.y);
    mouse.release (to.x, to.y);
    EXPECT_NEAR (lo.getPlainValue(), 2004.1f, 0.1f);
    EXPECT_FALSE (lo.isInGesture());

    // The sound is measured with the plug-in window hidden: the sanitized build paints its graphs far slower than
    // real time between the blocks.
    const auto measure = [&]
    {
        window->setVisible (false);
        const auto level = levelAfterHalfASecond (master);
        window->setVisible (true);
        pump (50);
        return level;
    };

    // 200 Hz lies below the band now: it passes as without the effect.
    master.allocations = 0;
    EXPECT_NEAR (measure(), reference, 0.2f);

    const auto audition = window->getLocalPoint (&ui->auditionButton,
                                                 ui->auditionButton.getLocalBounds().getCentre().toFloat());
    mouse.click (audition.x, audition.y);
    ASSERT_TRUE (tavisk->bandOnly.load());
    EXPECT_LT (measure(), reference - 60.0f);

    mouse.time += 1000; // a separate click, not a double-click
    mouse.click (audition.x, audition.y);
    ASSERT_FALSE (tavisk->bandOnly.load());
    EXPECT_NEAR (measure(), reference, 0.2f);
    EXPECT_EQ (master.allocations, 0u);
}
