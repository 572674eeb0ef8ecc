// The modulation rack of the running standalone master: shown from the top bar, a knob's link viewer opened with a
// ctrl-click, links made and their amounts set by mouse through the window while the blocks run.
#include "deck/Turntable.h"
#include "framework/MetaMod.h"
#include "framework/ModulatorHost.h"
#include "modulation/AutoModUI.h"
#include "modulation/ModLinkViewer.h"
#include "modulation/ModRow.h"
#include "ui/AP_Editor.h"
#include "ui/AP_Layout.h"
#include "ui/PeerPressSupport.h"
#include "RunningMaster.h"

#include <gtest/gtest.h>

using namespace ql::test;

namespace
{
// The first slider of a tree whose parameter is the given one or mirrors it.
QL_Slider* sliderOf (juce::Component& root, const MidiParam& param)
{
    if (auto* slider = dynamic_cast<QL_Slider*> (&root); slider != nullptr && slider->getParam() != nullptr
        && (slider->getParam() == &param || slider->getParam()->getMirrorSource() == &param))
        return slider;
    for (auto* child : root.getChildren())
        if (auto* found = sliderOf (*child, param))
            return found;
    return nullptr;
}

juce::Point<float> centreOf (juce::Component& window, juce::Component& c)
{
    return window.getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
}
} // namespace

TEST (ModulationRackEndToEnd, LinksAndAmountsSetByMouseMoveTheSound)
{
    EditorShowing showing;
    RunningMaster master;
    master.amplitude = juce::Decibels::decibelsToGain (-30.0f);
    auto& processor = *master.processor;
    auto& metaList = processor.getModulatorHost().getModulators (ModulatorHost::meta);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    OnScreen screen (*frame, {0, 0, frame->getWidth(), frame->getHeight()});
    auto& layout = frame->getLayout();
    auto& row = layout.getModRow();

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

    // A ctrl-click on the gain knob opens its viewer: nothing moves "Volume" yet.
    const auto viewersBefore = onDesktop<ModLinkViewer>().size();
    pressThroughPeer (*frame, centreOf (*frame, *gainKnob), juce::ModifierKeys::ctrlModifier);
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
        const auto at = centreOf (*viewer, amount);
        mouse.press (at.x, at.y);
        for (int step = 1; step <= 8; ++step)
            mouse.drag (at.x, at.y - 20.0f * (float) step);
        mouse.release (at.x, at.y - 160.0f);
    }
    EXPECT_EQ (meta1->getLink (0).amount, 1.0f);

    const auto base = volume.getNormalisedValue();
    const auto levelAtBase = master.levelAgainstInputDb (16);

    // "Meta 1" at +50 %: "Volume" reads base + 0.5 after the next block.
    meta1->metaParam.setPlainValue (50.0f);
    master.run (2, 1);
    const auto modulated = juce::jmin (1.0f, base + 0.5f);
    const auto& range = volume.getValueObject()->getMaxRange();
    EXPECT_NEAR (range.convertTo0to1 (volume.getValueObject()->getValue()), modulated, 1e-3f);
    master.run (16, 1);

    // A double-click on the amount: 0, the link kept, "Volume" and the sound back at their base.
    {
        PeerMouse mouse (*viewer);
        const auto at = centreOf (*viewer, amount);
        mouse.click (at.x, at.y);
        mouse.click (at.x, at.y);
    }
    ASSERT_NE (viewer.getComponent(), nullptr);
    EXPECT_EQ (meta1->getNumLinks(), 1);
    EXPECT_EQ (meta1->getLink (0).amount, 0.0f);
    master.run (2, 1);
    EXPECT_NEAR (range.convertTo0to1 (volume.getValueObject()->getValue()), base, 1e-3f);
    EXPECT_NEAR (master.levelAgainstInputDb (16), levelAtBase, 0.1f);
    delete viewer.getComponent();

    // "+", the new slot's "lfo" and its link button.
    clickThroughPeer (*frame, row.getAddButton());
    ASSERT_TRUE (pumpUntil ([&] { return row.getNumSlots() == 2; }));
    auto* slot = row.getSlot (1);
    ASSERT_TRUE (pumpUntil ([&] { return ! juce::Desktop::getInstance().getAnimator().isAnimating (row.getSlot (0)); }));
    auto* chooser = dynamic_cast<BlankModUI*> (slot->getEditor());
    ASSERT_NE (chooser, nullptr);
    BlankModUI::ModTypeSelector* lfoButton = nullptr;
    for (auto* button : chooser->buttons)
        if (button->modType == modTypeLfo)
            lfoButton = button;
    ASSERT_NE (lfoButton, nullptr);
    clickThroughPeer (*frame, *lfoButton);
    AutoMod::Ptr lfo = processor.getModulatorHost().getModulators()[1];
    ASSERT_EQ (lfo->getModType(), modTypeLfo);
    ASSERT_TRUE (pumpUntil ([&] { return row.getSlot (1)->getModulator() == lfo.get(); }));
    slot = row.getSlot (1);

    // The slot's link button, switched as its click switches it (its hover buttons are covered elsewhere).
    slot->linkButton.setToggleState (true, juce::sendNotificationSync);
    ASSERT_TRUE (showing.shared->linkMode);
    EXPECT_EQ (showing.shared->getSelectedMod(), lfo.get());

    slot->linkButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (showing.shared->linkMode);

    master.run (4, 1);
    EXPECT_EQ (master.allocations, 0u);
}
