// The meta knobs in the running standalone master's editor: shown with the rack row, linked to the deck's
// volume by mouse through the window and turned while the blocks run.
#include "modulation/MetaMod.h"
#include "modulation/ModulatorHost.h"
#include "modulation/AutoModUI.h"
#include "modulation/MetaModPanel.h"
#include "modulation/ModRow.h"
#include "modulation/SeqMod.h"
#include "modulation/SeqModUI.h"
#include "deck/Turntable.h"
#include "ui/AP_Editor.h"
#include "ui/AP_Layout.h"
#include "ui/ControlTestSupport.h"
#include "RunningMaster.h"

#include <gtest/gtest.h>


using ql::test::mouseThroughPeer;

namespace
{
void clickThroughPeer (juce::Component& target)
{
    mouseThroughPeer (target, true);
    mouseThroughPeer (target, false);
    ql::test::pump (30);
}

// The sliders of a tree bound to a parameter.
void slidersOf (juce::Component& root, const MidiParam& param, std::vector<QL_Slider*>& found)
{
    if (auto* slider = dynamic_cast<QL_Slider*> (&root); slider != nullptr && slider->getParam() == &param)
        found.push_back (slider);
    for (auto* child : root.getChildren())
        slidersOf (*child, param, found);
}
} // namespace

TEST (ModulatorEditorsEndToEnd, AMetaKnobLinkedByMouseMovesTheDeckVolume)
{
    ql::test::EditorShowing showing;
    ql::test::RunningMaster master;
    master.amplitude = juce::Decibels::decibelsToGain (-30.0f);
    auto& processor = *master.processor;
    // Sound through the deck.
    ASSERT_NO_FATAL_FAILURE (master.playTone());
    auto& metaList = processor.getModulatorHost().getModulators (ModulatorHost::meta);
    // The master's meta knobs: two when it has none yet.
    if (metaList.isEmpty())
    {
        processor.getOrCreateMetaMod();
        processor.getOrCreateMetaMod();
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    ql::test::OnScreen screen (*frame, {40, 40, frame->getWidth(), frame->getHeight()});
    auto& layout = frame->getLayout();
    auto& row = dynamic_cast<ModRow&> (layout.getModRow());

    clickThroughPeer (layout.getAutomationButton());
    ASSERT_TRUE (row.isShowing());
    auto& panel = row.getMetaPanel();
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 120, row.getHeight()));
    ASSERT_EQ (panel.knobs.size(), metaList.size());
    ASSERT_GE (panel.knobs.size(), 2);
    EXPECT_EQ (panel.knobs[0]->getName(), "Meta 1");
    EXPECT_EQ (panel.knobs[1]->getName(), "Meta 2");
    auto* meta = panel.metaMods[0].get();

    // The deck's gain knob: the "Volume" of the deck's output strip, which the deck's sound passes.
    auto& volume = processor.getDeck().getOutputStrip().getVolume();
    std::vector<QL_Slider*> volumeSliders;
    slidersOf (*frame, volume, volumeSliders);
    ASSERT_EQ (volumeSliders.size(), 1u);
    auto* gainKnob = volumeSliders.front();
    ASSERT_TRUE (gainKnob->isShowing());

    // Its volume below the top, so that modulation has room to raise it.
    volume.setNormalisedValue (0.5f, true, 0.0);

    clickThroughPeer (*panel.knobs[0]);
    EXPECT_EQ (showing.shared->getSelectedMod(), meta);
    clickThroughPeer (panel.linkButton);
    ASSERT_TRUE (showing.shared->linkMode);
    const auto base = volume.getNormalisedValue();
    clickThroughPeer (*gainKnob);
    EXPECT_FALSE (showing.shared->linkMode);
    ASSERT_EQ (meta->getNumLinks(), 1);
    EXPECT_EQ (meta->getLink (0).target.get(), &volume);
    EXPECT_EQ (meta->getLink (0).amount, 0.5f);
    EXPECT_EQ (volume.getNormalisedValue(), base) << "the press made a link, not a value change";

    const auto baseDb = volume.getValueObject()->getValue();
    const auto levelAtBase = master.blockLevelDb (master.run (8, 1));
    ASSERT_GT (levelAtBase, -60.0f) << "the deck's sound is heard";

    // Drag "Meta 1" up through the window until it reads +100 %.
    auto* peer = frame->getPeer();
    const auto centre = frame->getLocalPoint (panel.knobs[0], panel.knobs[0]->getLocalBounds().getCentre()).toFloat();
    auto time = juce::Time::currentTimeMillis();
    const auto send = [&] (juce::Point<float> at, juce::ModifierKeys mods)
    {
        time += 20;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, time);
    };
    const juce::ModifierKeys held (juce::ModifierKeys::leftButtonModifier);
    send (centre, {});
    send (centre, held);
    for (int step = 1; step <= 60 && meta->metaParam.getPlainValue() < 100.0f; ++step)
        send (centre - juce::Point<float> (0.0f, 10.0f * (float) step), held);
    send (centre - juce::Point<float> (0.0f, 600.0f), {});
    EXPECT_EQ (meta->metaParam.getPlainValue(), 100.0f);

    // The next blocks move the deck's volume by half its travel, and the sound by as many decibels.
    const auto& range = volume.getValueObject()->getMaxRange();
    const auto raised = master.run (8, 1);
    EXPECT_NEAR (range.convertTo0to1 (volume.getValueObject()->getValue()), juce::jmin (1.0f, base + 0.5f), 1e-4f);
    const auto raisedDb = volume.getValueObject()->getValue();
    EXPECT_GT (raisedDb, baseDb + 3.0f);
    EXPECT_NEAR (master.blockLevelDb (raised) - levelAtBase, raisedDb - baseDb, 0.1f);

    // "+" and the new slot's "Seq": a sequencer in the list, its editor in the slot.
    clickThroughPeer (row.getAddButton());
    ASSERT_TRUE (ql::test::pumpUntil ([&] { return row.getNumSlots() == 2; }));
    ASSERT_TRUE (ql::test::pumpUntil ([&] { return ! juce::Desktop::getInstance().getAnimator().isAnimating (row.getSlot (0)); }));
    auto* chooser = dynamic_cast<BlankModUI*> (row.getSlot (1)->getEditor());
    ASSERT_NE (chooser, nullptr);
    BlankModUI::ModTypeSelector* seqButton = nullptr;
    for (auto* button : chooser->buttons)
        if (button->getButtonText() == "Seq")
            seqButton = button;
    ASSERT_NE (seqButton, nullptr);
    clickThroughPeer (*seqButton);
    AutoMod::Ptr seq = processor.getModulatorHost().getModulators()[1];
    ASSERT_NE (dynamic_cast<SeqMod*> (seq.get()), nullptr);
    ASSERT_TRUE (ql::test::pumpUntil ([&] { return row.getSlot (1)->getModulator() == seq.get(); }));
    EXPECT_NE (dynamic_cast<SeqModUI*> (row.getSlot (1)->getEditor()), nullptr);

    master.run (4, 1);
    EXPECT_EQ (master.allocations, 0u);
}
