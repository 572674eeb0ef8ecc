// The effect row of one slot: its empty look, a built-in effect's embedded editor, a hosted plug-in's slider grid,
// its buttons and keys, and the effect chooser it shares with the rack.
#include "RackTestSupport.h"
#include "RackViewTestSupport.h"
#include "../deck/DeckViewTestSupport.h"

#include "ui/Screen.h"
#include "rack/EffectPanel.h"
#include "rack/EffectRowUI.h"
#include "ui/SettingsWindow.h"

using namespace ql::test;
using namespace ql::test::rack;

namespace
{
// A built-in effect whose own editor is 600 x 300.
struct BigEditorEffect : public PlainProcessor
{
    // The natural size of 600 x 300 is what the row's numbers in BuiltInEffectIsShownInsideTheRow
    // are worked out from.
    ColorShiftingComponent* createUI() override
    {
        auto* editor = new ColorShiftingComponent();
        editor->setSize (600, 300);
        return editor;
    }
};

// An effect row on a desktop window at a size.
struct RowWindow
{
    RowWindow (PluginReferencer* slot, int w, int h)
    {
        // By now the window, onScreen and mouse exist, because members are built before the
        // constructor's body runs. The row therefore joins a window that already has its place on
        // the desktop.
        row = std::make_unique<EffectRowUI> (slot);
        window.addAndMakeVisible (*row);
        row->setBounds (0, 0, w, h);
    }
    ~RowWindow()
    {
        // The row goes first, while the window and the other members are still there. The Screens
        // deleted after it sit on the desktop rather than in the window, so a test that stopped at
        // a failed ASSERT would otherwise leave its Screen to be counted by the next test.
        row.reset();
        for (auto* screen : onDesktop<Screen>())
            delete screen;
    }

    // The order of these members matters: onScreen and mouse are built from window, so window has
    // to be declared above them and is destroyed after them.
    EditorShowing showing;
    juce::Component window;
    std::unique_ptr<EffectRowUI> row;
    OnScreen onScreen{ window, { 40, 40, 1300, 700 } };
    PeerMouse mouse{ window };

    void click (juce::Component& c)
    {
        // The mouse works in the window's coordinates, so the centre of the target is translated
        // first. A 15 x 15 button at (433, 2) in a row at the window's origin has its local centre
        // at (7, 7) and is clicked at (440, 9).
        const auto at = window.getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
        mouse.click (at.x, at.y);
    }
};

void pressKey (juce::Component& c, int keyCode)
{
    // The key is handed to the native window's peer rather than to the component, so it takes the
    // usual route through the keyboard focus. The focus has to be grabbed and given a moment to
    // arrive beforehand. A failed ASSERT here leaves only this helper; the calling test carries
    // on.
    c.grabKeyboardFocus();
    pump (30);
    ASSERT_NE (c.getPeer(), nullptr);
    c.getPeer()->handleKeyPress (juce::KeyPress (keyCode));
}

std::vector<Screen*> screens()
{
    return onDesktop<Screen>();
}
} // namespace

TEST (EffectRow, EmptySlotShowsOneCentredLoadButton)
{
    HostOwner owner;
    auto slot = owner.host->getSlot (0);
    RowWindow w (slot.get(), 250, 150);
    auto& row = *w.row;
    EXPECT_EQ (row.getName(), "Effect");
    EXPECT_EQ (row.getComponentID(), "Effect0");
    // Across, the button is centred exactly: (250 - 30) / 2 = 110. Down, it sits at 58, two pixels
    // above the exact middle of 60.
    EXPECT_EQ (row.getLoadButton().getBounds(), juce::Rectangle<int> (110, 58, 30, 30));
    EXPECT_TRUE (row.getLoadButton().isVisible());
    EXPECT_FALSE (row.getViewButton().isVisible());
    EXPECT_FALSE (row.getPresetBox().isVisible());
    // The meter keeps to the lower right corner: 235 + 10 leaves 5 px to the right edge, 100 + 40
    // leaves 10 px to the bottom.
    EXPECT_EQ (row.getLevelMeter().getBounds(), juce::Rectangle<int> (235, 100, 10, 40));
    ASSERT_NE (row.getEnableButton(), nullptr);
    // Addresses are compared, so the button has to drive the slot's own parameter and not one that
    // merely has the same value.
    EXPECT_EQ (row.getEnableButton()->getParam(), &slot->getEffect()->getEnabledParam());
    // Settled: the mix slider stays zero-sized.
    EXPECT_TRUE (row.getMixSlider().getBounds().isEmpty());
    EXPECT_EQ (row.getSavedWidth(), 250);

    // Collapsed, the row hides both buttons.
    row.setSize (20, 150);
    EXPECT_FALSE (row.getLoadButton().isVisible());
    EXPECT_FALSE (row.getViewButton().isVisible());
}

TEST (EffectRow, BuiltInEffectIsShownInsideTheRow)
{
    HostOwner owner;
    auto slot = owner.host->getSlot (0);
    RowWindow w (slot.get(), 250, 150);
    auto& row = *w.row;
    // The row was built on an empty slot and learns of the processor later, through the message
    // loop, hence the wait before the editor is touched.
    slot->getEffect()->setProcessor (new BigEditorEffect());
    ASSERT_TRUE (pumpUntil ([&] { return row.getEmbeddedEditor() != nullptr; }));

    auto* editor = row.getEmbeddedEditor();
    // The row has grown from 250 x 150 to make room for the editor. The editor gets the row less
    // 40 px in width (20 on either side) and 30 px in height (22 above, 8 below): 450 - 40 = 410
    // and 320 - 30 = 290.
    EXPECT_EQ (row.getBounds(), juce::Rectangle<int> (0, 0, 450, 320));
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (20, 22, 410, 290));
    auto& limits = row.getConstrainer();
    // The limits follow from the editor's natural 600 x 300: the minimum is 0.7 times that, 420 x
    // 210, and the maximum twice that, 1200 x 600.
    EXPECT_EQ (limits.getMinimumWidth(), 420);
    EXPECT_EQ (limits.getMaximumWidth(), 1200);
    EXPECT_EQ (limits.getMinimumHeight(), 210);
    EXPECT_EQ (limits.getMaximumHeight(), 600);
    EXPECT_EQ (row.getSavedWidth(), 450);
    EXPECT_TRUE (EffectRowUI::getRowsWithEditors().contains (&row));
    EXPECT_EQ (row.getName(), slot->getEffect()->getName());

    // Top-right: the cross that empties the slot, the view button left of it; the preset box at the top.
    EXPECT_EQ (row.getLoadButton().getBounds(), juce::Rectangle<int> (433, 2, 15, 15));
    EXPECT_TRUE (row.getLoadButton().getToggleState());
    EXPECT_EQ (row.getViewButton().getBounds(), juce::Rectangle<int> (418, 2, 15, 15));
    EXPECT_EQ (row.getPresetBox().getBounds(), juce::Rectangle<int> (175, 3, 100, 17));
    EXPECT_FALSE (row.getAutomationButton().isVisible());

    // The editor follows the row.
    row.setSize (500, 200);
    // The same margins hold at the new size: 500 - 40 = 460 and 200 - 30 = 170.
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (20, 22, 460, 170));
}

TEST (EffectRow, HostedPluginGetsASliderGridWithShortNames)
{
    // The listing goes into the shared state the host's processor holds: listed before it, it would go with the
    // state nothing holds yet.
    HostOwner owner;
    auto description = listTestPlugin();
    ASSERT_NE (description, nullptr);
    auto slot = owner.host->getSlot (0);
    loadHosted (*slot, *description);
    ASSERT_TRUE (slot->isLoaded());
    const int n = slot->getProcessor()->getParameters().size();
    // With at least 12 parameters, n / 2 + 1 is 7 or more, so in the sizes below it is the row's
    // width and not the parameter count that limits the columns.
    ASSERT_GE (n, 12);

    RowWindow w (slot.get(), 250, 148);
    auto& row = *w.row;
    // Half the height is g = 74, a column takes g - 25 = 49 px, and 220 / 49 gives 4 columns, so
    // two lines of four make 8 sliders.
    ASSERT_EQ (row.getNumAutomationSliders(), 8);
    for (int i = 0; i < 8; ++i)
    {
        const auto* slider = row.getAutomationSlider (i);
        EXPECT_TRUE (slider->isVisible()) << i;
        // Slider 5, for example, is the second of the lower line: x = 25 + 49 * 1 = 74, y = 94.
        EXPECT_EQ (slider->getBounds(), juce::Rectangle<int> (25 + 49 * (i % 4), i < 4 ? 35 : 94, 44, 34)) << i;
        EXPECT_EQ (slider->getParam(), slot->getEffect()->getParam (i)) << i;
        EXPECT_LE (slider->getName().length(), 10) << i;
    }
    // The name is cut after ten characters and not trimmed, so the space behind the nine letters
    // of "Resonance" stays.
    EXPECT_EQ (row.getAutomationSlider (2)->getName(), "Resonance ");
    EXPECT_EQ (row.getEmbeddedEditor(), nullptr);

    // Lower rows than 52 px have no grid and no division by zero; sliders are only ever hidden.
    for (int h : { 51, 50, 30 })
    {
        row.setSize (250, h);
        EXPECT_EQ (row.getNumAutomationSliders(), 8) << h;
    }
    row.setSize (250, 300);
    // g = 150: c = min (n / 2 + 1, 220 / 125) = 1, two shown; the rest hidden.
    EXPECT_EQ (row.getNumAutomationSliders(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (row.getAutomationSlider (i)->isVisible(), i < 2) << i;

    // A hosted plug-in opens neither a save panel nor a preset browser.
    row.setSize (250, 148);
    w.click (row.getSaveButton());
    w.click (row.getBrowseButton());
    // The pause gives a screen time to appear, so that finding none means none was opened.
    pump (50);
    EXPECT_TRUE (screens().empty());
}

TEST (EffectRow, LoadButtonOfALoadedSlotEmptiesItWithoutAMenu)
{
    ChooserMenus menus;
    HostOwner owner;
    auto slot = owner.host->getSlot (0);
    loadBuiltIn (*slot, GainProcessor::typeId);
    RowWindow w (slot.get(), 250, 150);
    auto& row = *w.row;
    ASSERT_TRUE (pumpUntil ([&] { return row.getEmbeddedEditor() != nullptr; }));

    w.click (row.getLoadButton());
    // The slot and the row are waited for together, as the row follows the slot's change through
    // the message loop and may lag behind it.
    ASSERT_TRUE (pumpUntil ([&] { return !slot->isLoaded() && row.getName() == "Effect"; }));
    EXPECT_TRUE (menus.menus.empty());
    EXPECT_EQ (row.getEmbeddedEditor(), nullptr);
    EXPECT_FALSE (EffectRowUI::getRowsWithEditors().contains (&row));
    EXPECT_FALSE (row.getLoadButton().getToggleState());

    // On the empty slot the same button opens the chooser, at the button.
    w.click (row.getLoadButton());
    // Two clicks have been made but one menu recorded, so the first click asked for none.
    ASSERT_EQ (menus.menus.size(), 1u);
    EXPECT_EQ (menus.targets[0], &row.getLoadButton());
}

TEST (EffectRow, DeleteWithFocusUnloadsAndTheRowStays)
{
    HostOwner owner;
    auto slot = owner.host->getSlot (0);
    loadBuiltIn (*slot, GainProcessor::typeId);
    RowWindow w (slot.get(), 250, 150);
    // The pointer turns null if handling the key deletes the row, so the check below can tell a
    // lost row without touching freed memory.
    juce::Component::SafePointer<EffectRowUI> row (w.row.get());
    ASSERT_TRUE (pumpUntil ([&] { return row->getEmbeddedEditor() != nullptr; }));

    pressKey (*row, juce::KeyPress::deleteKey);
    ASSERT_TRUE (pumpUntil ([&] { return !slot->isLoaded(); }));
    ASSERT_NE (row.getComponent(), nullptr);
    EXPECT_EQ (row->getParentComponent(), &w.window);
    EXPECT_TRUE (pumpUntil ([&] { return row->getName() == "Effect"; }));
}

TEST (EffectRow, SaveAndBrowseOfABuiltInOpenScreens)
{
    HostOwner owner;
    auto slot = owner.host->getSlot (0);
    loadBuiltIn (*slot, GainProcessor::typeId);
    RowWindow w (slot.get(), 250, 150);
    auto& row = *w.row;
    ASSERT_TRUE (pumpUntil ([&] { return row.getEmbeddedEditor() != nullptr; }));

    struct Case
    {
        juce::Button* button;
        juce::String title;
    };
    for (const auto& c : { Case{ &row.getSaveButton(), "Save Preset" },
                           Case{ &row.getBrowseButton(), slot->getProcessor()->getName() + " Presets" } })
    {
        SCOPED_TRACE (c.title);
        w.click (*c.button);
        pump (50);
        const auto shown = screens();
        // Exactly one screen is expected in either round, which is why the loop deletes it at the
        // end. After a failed ASSERT, RowWindow's destructor removes it instead.
        ASSERT_EQ (shown.size(), 1u);
        auto* settings = dynamic_cast<SettingsWindow*> (shown[0]->getContent());
        ASSERT_NE (settings, nullptr);
        EXPECT_EQ (settings->getTitle(), c.title);
        EXPECT_FLOAT_EQ (settings->getScale(), 1.25f * juce::Desktop::getInstance().getGlobalScaleFactor());
        EXPECT_NE (settings->getContent(), nullptr);
        delete shown[0];
    }
}

TEST (EffectRow, SortOrderChosenInOneMenuOrdersEveryNextMenu)
{
    // The sort order is shared by the menus of rows and selectors, not held by one of them.
    // kept.previous is the order in force when the test began.
    SortOrderKept kept;
    ChooserMenus menus;
    listTestPlugin();
    HostOwner owner;
    auto slot = owner.host->getSlot (0);
    RowWindow w (slot.get(), 250, 150);
    EffectPanel panel (owner.host->getSlot (1).get());
    w.window.addAndMakeVisible (panel);
    panel.setBounds (300, 0, 200, 200);

    w.click (w.row->getLoadButton());
    ASSERT_EQ (menus.menus.size(), 1u);
    // This is a copy, because later clicks add to menus.menus and may move its elements, while
    // sortBy points into this menu.
    const auto first = menus.menus[0];
    EXPECT_NE (ChooserMenus::idOf (first, "Gain"), 0);
    EXPECT_EQ (ChooserMenus::idOf (first, "Manage Plugins"), 204);
    const auto* sortBy = findSubMenu (first, "Sort By");
    ASSERT_NE (sortBy, nullptr);
    const auto sortEntries = entriesOf (*sortBy);
    ASSERT_EQ (sortEntries.size(), 4u);
    const std::vector<std::pair<int, juce::String>> expected{ { 1001, "ABC" }, { 1002, "Category" }, { 1003, "Manufacturer" }, { 1005, "Folder" } };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (sortEntries[i].id, expected[i].first);
        EXPECT_EQ (sortEntries[i].text, expected[i].second);
        // An entry's id is 1000 plus its sort method, so with method 2 in force only 1002,
        // "Category", is ticked.
        EXPECT_EQ (sortEntries[i].ticked, expected[i].first == 1000 + kept.previous);
    }

    // 0 and 204 do nothing here.
    for (int result : { 0, 204 })
    {
        menus.callbacks[0] (result);
        EXPECT_EQ (getPluginMenuSortMethod(), kept.previous);
        EXPECT_EQ (slot->getPendingDescription().name, juce::String());
    }

    menus.callbacks[0] (1001);
    EXPECT_EQ (getPluginMenuSortMethod(), 1);

    // The next menus of the row and of a selector are alphabetical, with "ABC" ticked.
    w.click (w.row->getLoadButton());
    w.click (panel.getSelector());
    ASSERT_EQ (menus.menus.size(), 3u);
    for (size_t m = 1; m < 3; ++m)
    {
        juce::StringArray plugins;
        // The iterator stays on the top level, and the filter drops separators, "Manage Plugins"
        // and submenus, which leaves the plug-ins in the order shown.
        juce::PopupMenu::MenuItemIterator it (menus.menus[m]);
        while (it.next())
            if (it.getItem().itemID > 0 && it.getItem().itemID != 204 && it.getItem().subMenu == nullptr)
                plugins.add (it.getItem().text);
        auto sorted = plugins;
        sorted.sortNatural();
        // An empty or tiny list would count as sorted whatever the order, so a few entries are
        // required.
        EXPECT_GT (plugins.size(), 3);
        EXPECT_EQ (plugins, sorted) << m;
        const auto entries = entriesOf (*findSubMenu (menus.menus[m], "Sort By"));
        EXPECT_TRUE (entries[0].ticked);
        EXPECT_FALSE (entries[2].ticked);
    }
    w.window.removeChildComponent (&panel);
}

TEST (EffectRow, ReplacingAShownBuiltInKeepsTheSlotAndShowsTheNewEffect)
{
    // One shared state for both cases, so the listing outlives each case's host.
    const auto shared = MySharedData::getInstance();
    auto hosted = listTestPlugin();
    ASSERT_NE (hosted, nullptr);
    struct Case
    {
        juce::String pick;
        bool expectEditor;
    };
    for (const auto& c : { Case{ hosted->name, false }, Case{ "Gain", true } })
    {
        SCOPED_TRACE (c.pick);
        ChooserMenus menus;
        HostOwner owner;
        auto slot = owner.host->getSlot (0);
        // Another built-in first (Tremolo), so each case really replaces a shown editor.
        loadBuiltIn (*slot, 37);
        ASSERT_TRUE (slot->isLoaded());
        RowWindow w (slot.get(), 250, 150);
        auto& row = *w.row;
        // The panel and the row show the same slot. The choice is made in the panel, and the row
        // has to follow it unprompted.
        EffectPanel panel (slot.get());
        w.window.addAndMakeVisible (panel);
        panel.setBounds (600, 0, 200, 200);
        ASSERT_TRUE (pumpUntil ([&] { return row.getEmbeddedEditor() != nullptr; }));
        // This pointer serves only for comparison and is not followed, since the old processor may
        // be gone after the replacement.
        auto* before = slot->getProcessor();

        w.click (panel.getSelector());
        ASSERT_EQ (menus.menus.size(), 1u);
        menus.pick (c.pick);
        ASSERT_TRUE (pumpUntil ([&] { return slot->isLoaded() && slot->getProcessor() != before; }, 20000));
        // The extra time lets a late clearing of the old effect come through, which would show as
        // an empty slot in the next check.
        pump (100);
        EXPECT_TRUE (slot->isLoaded()) << "the replacement must not empty the slot";
        EXPECT_EQ (slot->getEffect()->getName(), c.expectEditor ? juce::String ("Gain") : hosted->name);
        if (c.expectEditor)
            EXPECT_TRUE (pumpUntil ([&] { return row.getEmbeddedEditor() != nullptr; }));
        else
            EXPECT_TRUE (pumpUntil ([&] { return row.getEmbeddedEditor() == nullptr && row.getNumAutomationSliders() > 0; }));
        w.window.removeChildComponent (&panel);
    }
}
