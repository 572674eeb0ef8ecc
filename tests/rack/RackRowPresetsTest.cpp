// The rack row's preset selector follows whatever processor its slot holds: a hosted plug-in lists its own
// programs, an unnamed one as "program", and a choice sets the plug-in's program.
#include "rack/RackTestSupport.h"
#include "ui/ControlTestSupport.h"
#include "ui/PresetsComboBox.h"

using namespace ql::test::rack;

TEST (RackRowPresets, AHostedPluginListsItsProgramsAndUnnamedOnesAsProgram)
{
    ql::test::EditorShowing editor;
    HostOwner owner;
    owner.host->prepareToPlay (48000.0, 512);
    auto slot = owner.host->getSlot (1);
    ASSERT_NE (slot, nullptr);

    auto description = listDragonfly();
    if (description == nullptr)
        GTEST_SKIP() << "no VST host in this build";
    loadHosted (*slot, *description);
    ASSERT_TRUE (slot->isLoaded());
    auto* hosted = slot->getProcessor();
    ASSERT_NE (hosted, nullptr);
    ASSERT_EQ (dynamic_cast<InternalPlugin*> (hosted), nullptr);
    ASSERT_GE (hosted->getNumPrograms(), 1);

    PresetsComboBox box (slot.get());
    ql::test::OnScreen screen (box, {0, 0, 200, 100});
    box.rebuild();

    // One item per program, id = index + 1, the current one ticked, unnamed ones as "program".
    const auto& menu = box.getMenu();
    ASSERT_EQ (menu.getNumItems(), hosted->getNumPrograms());
    juce::PopupMenu::MenuItemIterator it (menu);
    for (int i = 0; i < hosted->getNumPrograms(); ++i)
    {
        ASSERT_TRUE (it.next());
        const auto name = hosted->getProgramName (i);
        EXPECT_EQ (it.getItem().itemID, i + 1);
        EXPECT_EQ (it.getItem().text, name.isEmpty() ? juce::String ("program") : name) << i;
        EXPECT_EQ (it.getItem().isTicked, i == hosted->getCurrentProgram()) << i;
    }

    // A choice sets the plug-in's program; result 0 changes nothing.
    const int last = hosted->getNumPrograms() - 1;
    box.handleMenuResult (last + 1);
    EXPECT_EQ (hosted->getCurrentProgram(), last);
    box.handleMenuResult (0);
    EXPECT_EQ (hosted->getCurrentProgram(), last);
}
