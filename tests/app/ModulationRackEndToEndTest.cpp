// The modulation rack of the running standalone master: shown from the top bar, a knob's link viewer opened with a
// ctrl-click, links made and their amounts set by mouse through the window while the blocks run.
#include "deck/QuillonEditor.h"
#include "deck/Turntable.h"
#include "deck/TurntableManager.h"
#include "modulation/MetaMod.h"
#include "modulation/ModulatorHost.h"
#include "modulation/AutoModUI.h"
#include "modulation/ModLinkViewer.h"
#include "modulation/ModRow.h"
#include "ui/AP_Editor.h"
#include "ui/AP_Layout.h"
#include "ModulationByMouse.h"
#include "RunningMaster.h"

#include <gtest/gtest.h>

using namespace ql::test;

TEST (ModulationRackEndToEnd, LinksAndAmountsSetByMouseMoveTheSound)
{
    EditorShowing showing;
    RunningMaster master;
    master.amplitude = juce::Decibels::decibelsToGain (-30.0f);
    auto& processor = *master.processor;
    // Sound through the deck.
    ASSERT_NO_FATAL_FAILURE (master.playTone());
    auto& metaList = processor.getModulatorHost().getModulators (ModulatorHost::meta);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    OnScreen screen (*frame, {0, 0, frame->getWidth(), frame->getHeight()});
    auto& layout = frame->getLayout();
    auto& row = dynamic_cast<ModRow&> (layout.getModRow());

    // "Automation Tools": the row under the panel with the master's slot and two meta knobs.
    clickThroughPeer (*frame, layout.getAutomationButton());
    ASSERT_TRUE (row.isShowing());
    EXPECT_EQ (row.getHeight(), 150);
    ASSERT_TRUE (pumpUntil ([&] { return row.getNumSlots() == 1 && row.getMetaPanel().knobs.size() == 2; }));
    EXPECT_EQ (metaList.size(), 2);
    EXPECT_EQ (row.getSlot (0)->getModulator(), processor.getModulatorHost().getModulators()[0].get());
    auto* meta1 = row.getMetaPanel().metaMods[0].get();

    // The deck's gain knob: the "Volume" of the deck's output strip.
    auto& volume = processor.getDeck().getOutputStrip().getVolume();
    auto* gainKnob = sliderOf (*frame, volume);
    ASSERT_NE (gainKnob, nullptr);
    ASSERT_TRUE (gainKnob->isShowing());

    // Its volume below the top, so that modulation has room to raise it.
    volume.setNormalisedValue (0.5f, true, 0.0);

    // A ctrl-click on the gain knob opens its viewer: nothing moves "Volume" yet.
    const auto viewersBefore = onDesktop<ModLinkViewer>().size();
    pressThroughPeer (*frame, centreIn (*frame, *gainKnob), juce::ModifierKeys::ctrlModifier);
    auto viewers = onDesktop<ModLinkViewer>();
    ASSERT_EQ (viewers.size(), viewersBefore + 1);
    const juce::Component::SafePointer<ModLinkViewer> viewer (viewers.back());
    EXPECT_EQ (viewer->getLocalBounds().getBottomRight(), juce::Point<int> (80, 156));
    EXPECT_TRUE (viewer->isParamCentric());

    // Its add menu offers the two meta knobs; the first choice links "Meta 1" at 0.5.
    clickThroughPeer (*viewer, viewer->addButton);
    const auto entries = entriesOf (viewer->lastMenu);
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries[0].text, "META");
    EXPECT_EQ (entries[1].text, "META");
    viewer->lastMenuHandler (1);
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_EQ (meta1->getNumLinks(), 1);
    EXPECT_EQ (meta1->getLink (0).target.get(), &volume);
    EXPECT_EQ (meta1->getLink (0).amount, 0.5f);
    ASSERT_NE (viewer.getComponent(), nullptr);
    ASSERT_EQ (viewer->amountSliders.size(), 1);
    auto& amount = *viewer->amountSliders[0];
    EXPECT_EQ (amount.getValue(), 50.0);

    // Dragged to its top: a full amount.
    {
        PeerMouse mouse (*viewer);
        const auto at = centreIn (*viewer, amount);
        mouse.press (at.x, at.y);
        for (int step = 1; step <= 8; ++step)
            mouse.drag (at.x, at.y - 20.0f * (float) step);
        mouse.release (at.x, at.y - 160.0f);
    }
    EXPECT_EQ (meta1->getLink (0).amount, 1.0f);

    const auto base = volume.getNormalisedValue();
    const auto baseDb = volume.getValueObject()->getValue();
    const auto levelAtBase = master.blockLevelDb (master.run (8, 1));
    ASSERT_GT (levelAtBase, -60.0f) << "the deck's sound is heard";

    // "Meta 1" at +50 %: "Volume" reads base + 0.5 after the next block.
    meta1->metaParam.setPlainValue (50.0f);
    master.run (2, 1);
    const auto modulated = juce::jmin (1.0f, base + 0.5f);
    const auto& range = volume.getValueObject()->getMaxRange();
    EXPECT_NEAR (range.convertTo0to1 (volume.getValueObject()->getValue()), modulated, 1e-3f);
    const auto modulatedDb = volume.getValueObject()->getValue();
    EXPECT_GT (modulatedDb, baseDb + 3.0f);
    EXPECT_NEAR (master.blockLevelDb (master.run (1, 1)) - levelAtBase, modulatedDb - baseDb, 0.1f);
    master.run (16, 1);

    // A double-click on the amount: 0, the link kept, "Volume" and the sound back at their base.
    {
        PeerMouse mouse (*viewer);
        const auto at = centreIn (*viewer, amount);
        mouse.click (at.x, at.y);
        mouse.click (at.x, at.y);
    }
    ASSERT_NE (viewer.getComponent(), nullptr);
    EXPECT_EQ (meta1->getNumLinks(), 1);
    EXPECT_EQ (meta1->getLink (0).amount, 0.0f);
    master.run (2, 1);
    EXPECT_NEAR (range.convertTo0to1 (volume.getValueObject()->getValue()), base, 1e-3f);
    EXPECT_NEAR (master.blockLevelDb (master.run (1, 1)), levelAtBase, 0.1f);
    delete viewer.getComponent();

    // "+", the new slot's "lfo", its link button and a press on the crossfader: the deck manager's crossfader (the
    // source of the "Crossfade" mirror) gets one link of 0.5 from the new LFO.
    auto lfo = addModulatorByMouse (*frame, row, modTypeLfo);
    ASSERT_NE (lfo, nullptr);
    auto* slot = slotOf (row, lfo.get());
    ASSERT_NE (slot, nullptr);
    ASSERT_TRUE (showSlotButtons (*frame, row, *slot)) << slot->getBounds().toString() << " expanded " << slot->isExpanded();
    clickThroughPeer (*frame, slot->linkButton);
    ASSERT_TRUE (showing.shared->linkMode);
    EXPECT_EQ (showing.shared->getSelectedMod(), lfo.get());

    auto* content = findChild<QuillonEditor> (*frame);
    ASSERT_NE (content, nullptr);
    auto& crossfader = processor.getDeckManager().getCrossfaderParam();
    // The crossfader's slider: the host's "Crossfade", which shares the deck manager's crossfader's value.
    ASSERT_NE (content->crossfader.getParam(), nullptr);
    EXPECT_EQ (content->crossfader.getParam()->getValueObject(), crossfader.getValueObject());
    ASSERT_TRUE (content->crossfader.isShowing());
    clickThroughPeer (*frame, content->crossfader);
    EXPECT_FALSE (showing.shared->linkMode);
    ASSERT_EQ (lfo->getNumLinks(), 1);
    ASSERT_NE (lfo->getLink (0).target.get(), nullptr);
    EXPECT_EQ (lfo->getLink (0).target->getValueObject(), crossfader.getValueObject());
    EXPECT_EQ (lfo->getLink (0).amount, 0.5f);

    master.run (4, 1);
    EXPECT_EQ (master.allocations, 0u);
}
