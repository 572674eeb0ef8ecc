// The strip of rack rows and its "Control" row, on a desktop window, driven through the window's peer.
#include "RackTestSupport.h"
#include "RackViewTestSupport.h"
#include "../deck/DeckTestSupport.h"
#include "../deck/DeckViewTestSupport.h"
#include "../ui/ControlTestSupport.h"

#include "effects/time/TremoloProcessor.h"
#include "rack/CollapsingRowUI.h"
#include "rack/ControlsContainer.h"
#include "rack/EffectRowUI.h"
#include "rack/PluginWindow.h"
#include "ui/AudioNodeUI.h"
#include "ui/SettingsWindow.h"

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace row_strip_test
{

using namespace ql::test;
using ql::test::rack::loadBuiltIn;

namespace
{
// A host whose panels are plain components named after the panel, 200 x 100; "None" makes no panel.
struct PanelHost : public EffectsHost
{
    // The names are fixed at construction, and a name's position in the list is also the index
    // createPanel is called with. The host keeps no pointer to the panels it makes, so each one
    // belongs to whoever asked for it.
    PanelHost (InternalPlugin* owner, juce::StringArray panelNames) : EffectsHost (owner), names (std::move (panelNames)) {}
    juce::StringArray getPanelNames() override { return names; }
    juce::Component* createPanel (int index) override
    {
        // "None" stays in the list of names, so it still gets a button, but there is no component
        // behind it. The index is checked first, so names[index] is read only within the list.
        if (!juce::isPositiveAndBelow (index, names.size()) || names[index] == "None")
            return nullptr;
        auto* panel = new juce::Component (names[index]);
        panel->setSize (200, 100);
        return panel;
    }
    juce::StringArray names;
};

// Declare it before the StripWindow that shows its host: locals are destroyed in reverse order, so
// the strip goes while the host is still alive.
struct PanelHostOwner
{
    explicit PanelHostOwner (juce::StringArray names = { "Alpha", "Beta", "None" }, int slots = 1)
    {
        processor.setEffectsHost (std::make_unique<PanelHost> (&processor, std::move (names)));
        host = processor.getEffectsHostIfCreated();
        // Asking for the last index also makes the slots below it, so slots = 4 asks for index 3
        // and leaves four. With 0 the host is not asked for a slot.
        if (slots > 0)
            host->getSlot (slots - 1);
    }
    PlainProcessor processor;
    // The processor owns the host, so this pointer is valid as long as the processor is.
    EffectsHost* host = nullptr;
};

// A strip on a desktop window, 160 high.
struct StripWindow
{
    // The members are built before this body runs, so the window is already on screen with its
    // mouse when the strip is added. The width of 900 set below is only a start: the strip's
    // layout gives it its own width, ending 14 pixels after the add button.
    explicit StripWindow (EffectsHost* host, int height = 160)
    {
        model = new EffectsReferencer (host);
        strip = std::make_unique<CollapsingRowUI> (model);
        window.addAndMakeVisible (*strip);
        strip->setBounds (0, 0, 900, height);
    }
    // The strip goes first, while its window and model still exist. Closing the plug-in windows
    // afterwards keeps one opened by a test from being counted in the next.
    ~StripWindow()
    {
        strip.reset();
        PluginWindow::closeAll();
    }

    // The rows are in a fixed order: the "Control" row is at index 1 and the effect rows start at
    // 2, so slot n is shown in row n + 2. The cast gives null if row 1 is of another kind, which
    // is why the tests check it.
    ControlsContainer* controlRow() const { return dynamic_cast<ControlsContainer*> (strip->getRow (1)); }
    // The centre of a component in window coordinates.
    juce::Point<float> centreOf (juce::Component& c) const
    {
        return window.getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
    }
    void click (juce::Component& c) { mouse.click (centreOf (c).x, centreOf (c).y); }

    EditorShowing showing;
    EffectsReferencer::Ptr model;
    juce::Component window;
    std::unique_ptr<CollapsingRowUI> strip;
    // Its height of 400 is what makes a drag to y = 600 end outside the window.
    OnScreen onScreen{ window, { 40, 40, 1400, 400 } };
    PeerMouse mouse{ window };
};

// Keys go in through the peer, which passes them to the focused component, so focus is taken first
// and the loop is pumped to let it settle. A failed assertion here leaves only this helper; the
// calling test goes on.
void pressKey (juce::Component& c, int keyCode)
{
    c.grabKeyboardFocus();
    pump (30);
    ASSERT_NE (c.getPeer(), nullptr);
    c.getPeer()->handleKeyPress (juce::KeyPress (keyCode));
}

// Rows that are not a DynamicControl cannot animate and are skipped, so a strip without such rows
// counts as idle. Tests poll this before reading widths, which change while a row is opening or
// closing.
bool idle (const CollapsingRowUI& strip)
{
    for (int i = 0; i < strip.getNumRows(); ++i)
        if (auto* row = dynamic_cast<DynamicControl*> (strip.getRow (i)); row != nullptr && row->isAnimating())
            return false;
    return true;
}
} // namespace

TEST (RowStrip, RowsSitSideBySideAndTheAddButtonEndsTheStrip)
{
    // Two slots give four rows: the first row, "Control" and two effect rows.
    PanelHostOwner owner ({ "Alpha" }, 2);
    StripWindow w (owner.host);
    auto& strip = *w.strip;
    ASSERT_EQ (strip.getNumRows(), 4);
    EXPECT_EQ (strip.getName(), "collapsing row");

    // Row height depends on the parent's width: in a strip 160 high the rows are 158 high, but 150
    // when the parent is narrower than the strip. The window is therefore resized before the
    // strip's bounds are set again.
    for (const bool narrowParent : { false, true })
    {
        SCOPED_TRACE (narrowParent ? "parent narrower than the strip" : "parent as wide");
        w.window.setSize (narrowParent ? 100 : 1400, 400);
        strip.setBounds (0, 0, 900, 160);
        const int rowHeight = narrowParent ? 150 : 158;
        EXPECT_EQ (strip.getRow (0)->getPosition(), juce::Point<int> (2, 2));
        EXPECT_EQ (strip.getRow (1)->getPosition(), juce::Point<int> (strip.getRow (0)->getRight() + 4, 0));
        for (int i = 2; i < strip.getNumRows(); ++i)
            EXPECT_EQ (strip.getRow (i)->getPosition(), juce::Point<int> (strip.getRow (i - 1)->getRight() + 2, 0)) << i;
        for (int i = 0; i < strip.getNumRows(); ++i)
            EXPECT_EQ (strip.getRow (i)->getHeight(), rowHeight) << i;
        const auto add = strip.getAddButton().getBounds();
        // The button is 20 pixels square and centred in the full strip height, (160 - 20) / 2 =
        // 70, whichever height the rows have.
        EXPECT_EQ (add, juce::Rectangle<int> (strip.getRow (3)->getRight() + 14, 70, 20, 20));
        EXPECT_EQ (strip.getWidth(), add.getRight() + 14);
    }
    // Effect rows start collapsed.
    EXPECT_EQ (strip.getRow (2)->getWidth(), 20);
    EXPECT_EQ (strip.getRow (2)->getName(), "Effect");
}

// The buttons share the row height less 24 pixels. At 150 that leaves 126, or 25.2 for each of
// five, so the tops 20, 45.2, 70.4, 95.6 and 120.8 are cut to whole pixels and the sixth button
// starts a second column. The width is 20 on either side plus 70 per column: 180 for two columns,
// 250 for three.
TEST (RowStrip, ControlRowButtonGeometry)
{
    struct Case
    {
        int height, names;
        std::vector<juce::Rectangle<int>> expected;
        int width;
    };
    const std::vector<Case> cases{
        { 150, 6, { { 20, 20, 70, 25 }, { 20, 45, 70, 25 }, { 20, 70, 70, 25 }, { 20, 95, 70, 25 }, { 20, 120, 70, 25 }, { 90, 20, 70, 25 } }, 180 },
        // e = 22 from 180 / 8, seven per column, height 156 / 7 = 22.29.
        { 180, 8, { { 20, 20, 70, 22 }, { 20, 42, 70, 22 }, { 20, 64, 70, 22 }, { 20, 86, 70, 22 }, { 20, 109, 70, 22 }, { 20, 131, 70, 22 }, { 20, 153, 70, 22 }, { 90, 20, 70, 22 } }, 180 },
        // Too low for one button per column by the formula: one per column.
        { 40, 3, { { 20, 20, 70, 16 }, { 90, 20, 70, 16 }, { 160, 20, 70, 16 } }, 250 },
    };
    defaultStyleSheet();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        juce::StringArray names;
        for (int i = 0; i < c.names; ++i)
            names.add ("P" + juce::String (i));
        PanelHostOwner owner (names, 0);
        ControlsContainer row (owner.host);
        EXPECT_EQ (row.getName(), "Control");
        // The width of 120 is only a start. Laying out the buttons makes the row set its own
        // width, so the case's width is checked after this call.
        row.setSize (120, c.height);
        ASSERT_EQ (row.getNumPanelButtons(), c.names);
        for (int i = 0; i < c.names; ++i)
        {
            EXPECT_EQ (row.getPanelButton (i)->getBounds(), c.expected[(size_t)i]) << i;
            EXPECT_TRUE (row.getPanelButton (i)->isVisible());
        }
        EXPECT_EQ (row.getWidth(), c.width);
        // With no panel open there is nothing to close, so the close button has no width.
        EXPECT_EQ (row.getCloseButton().getBounds().getWidth(), 0);
    }
}

TEST (RowStrip, PanelButtonsTakeTheirColoursFromTheParentsControlColour)
{
    defaultStyleSheet();
    PanelHostOwner owner ({ "Alpha", "Beta", "Gamma" }, 0);
    ControlsContainer row (owner.host);
    // Saturation is set to 0.2 before the hue is turned, so the buttons differ by hue alone, by
    // 0.02 of the colour circle each: button 2 is 0.04 away from the base. The off colour is the
    // on colour at 80 % brightness.
    const auto base = row.findColour (StyleSheet::controlColourId).withSaturation (0.2f);
    for (int i = 0; i < 3; ++i)
    {
        const auto on = base.withRotatedHue (0.02f * (float)i);
        EXPECT_EQ (row.getPanelButton (i)->findColour (juce::TextButton::buttonOnColourId), on) << i;
        EXPECT_EQ (row.getPanelButton (i)->findColour (juce::TextButton::buttonColourId), on.withMultipliedBrightness (0.8f)) << i;
    }
}

TEST (RowStrip, PanelsOpenCloseAndComeBackWithARebuild)
{
    PanelHostOwner owner;
    StripWindow w (owner.host);
    auto* row = w.controlRow();
    ASSERT_NE (row, nullptr);
    // A ValueTree refers to shared data, so this copy shows what the row stores later, and a
    // property set on it below is seen by the host.
    auto state = owner.host->getUIState();

    // A click on a panel button opens the panel inside the row.
    w.click (*row->getPanelButton (1));
    ASSERT_NE (row->getOpenPanel(), nullptr);
    EXPECT_EQ (row->getName(), "Beta");
    EXPECT_EQ (row->getComponentID(), "Beta");
    // The row is the panel's 200 pixels plus 25. The panel is then fitted to 225 - 30 = 195,
    // starting at (20, 20) and leaving 5 pixels below it. The close button's left edge is at 225 -
    // 17 = 208, so it ends 2 pixels before the row does.
    EXPECT_EQ (row->getWidth(), 225);
    EXPECT_EQ (row->getOpenPanel()->getBounds(), juce::Rectangle<int> (20, 20, 195, row->getHeight() - 25));
    EXPECT_EQ (row->getCloseButton().getBounds(), juce::Rectangle<int> (208, 2, 15, 15));
    EXPECT_FALSE (row->getPanelButton (0)->isVisible());
    EXPECT_EQ (state["controlName1"].toString(), "Beta");
    EXPECT_EQ ((int)state["width1"], 225);

    // Names that match only ignoring case, or whose panel is not made, change nothing.
    for (const auto* name : { "beta", "ALPHA", "None" })
    {
        // The first two differ from a listed name only in case, and "None" is listed but
        // createPanel returns null for it. In each case the open panel stays, unlike with a name
        // that matches nothing, which closes it.
        row->openPanelByName (name);
        EXPECT_EQ (row->getName(), "Beta") << name;
    }

    // A rebuilt strip opens the same panel again, in a new row.
    w.strip->rebuildRows();
    // The rebuild replaces the row objects, so the old pointer must not be used again. The new row
    // finds its panel through the name stored in the state.
    row = w.controlRow();
    ASSERT_NE (row, nullptr);
    ASSERT_NE (row->getOpenPanel(), nullptr);
    EXPECT_EQ (row->getName(), "Beta");

    // The close button closes it; the stored "Control" closes a panel on the next restore.
    w.click (row->getCloseButton());
    EXPECT_EQ (row->getOpenPanel(), nullptr);
    EXPECT_EQ (row->getName(), "Control");
    EXPECT_EQ (state["controlName1"].toString(), "Control");
    row->openPanelByName ("Alpha");
    ASSERT_NE (row->getOpenPanel(), nullptr);
    juce::Array<juce::Component*> rows{ row };
    // The number in the property name is the row's index in the array passed in. This array holds
    // just the one row, so the key ends in 0, while the strip stores the same row under 1.
    state.setProperty ("controlName0", "Control", nullptr);
    owner.host->restoreUIState (rows);
    EXPECT_EQ (row->getOpenPanel(), nullptr);

    // A name no panel has closes the panel.
    row->openPanelByName ("Alpha");
    row->openPanelByName ("Nowhere");
    EXPECT_EQ (row->getOpenPanel(), nullptr);
    EXPECT_EQ (row->getName(), "Control");
}

TEST (RowStrip, DeleteOnTheControlRowClosesItsPanelAndKeepsTheRow)
{
    PanelHostOwner owner;
    StripWindow w (owner.host);
    // A SafePointer turns null if the row is deleted, so the checks below can tell a row that was
    // kept from a dangling pointer.
    juce::Component::SafePointer<ControlsContainer> row (w.controlRow());
    row->openPanelByName ("Alpha");
    ASSERT_NE (row->getOpenPanel(), nullptr);
    pressKey (*row, juce::KeyPress::deleteKey);
    pump (30);
    ASSERT_NE (row.getComponent(), nullptr);
    EXPECT_EQ (row->getOpenPanel(), nullptr);
    EXPECT_EQ (row->getName(), "Control");

    // No panel is open by now, so this key has nothing to close, and the row must still stay in
    // the strip. The pump afterwards gives a delayed removal time to happen before the check.
    pressKey (*row, juce::KeyPress::backspaceKey);
    pump (30);
    ASSERT_NE (row.getComponent(), nullptr);
    EXPECT_EQ (row->getParentComponent(), w.strip.get());
    EXPECT_TRUE (row->isVisible());
}

TEST (RowStrip, AddButtonAppendsOneCollapsedEffectRowUpToTwelveSlots)
{
    PanelHostOwner owner ({ "Alpha" }, 1);
    StripWindow w (owner.host);
    auto& strip = *w.strip;
    // The pointers are kept to show that adding a row leaves the existing row objects in place
    // instead of rebuilding them all.
    std::vector<juce::Component*> before;
    for (int i = 0; i < strip.getNumRows(); ++i)
        before.push_back (strip.getRow (i));

    w.click (strip.getAddButton());
    EXPECT_EQ (owner.host->getNumSlots(), 2);
    ASSERT_EQ (strip.getNumRows(), (int)before.size() + 1);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ (strip.getRow ((int)i), before[i]) << i;
    auto* added = dynamic_cast<EffectRowUI*> (strip.getRow (strip.getNumRows() - 1));
    ASSERT_NE (added, nullptr);
    EXPECT_EQ (added->getSlot(), owner.host->getExistingSlot (1).get());
    EXPECT_EQ (added->getName(), "Effect");
    EXPECT_EQ (added->getWidth(), 20);
    EXPECT_EQ (strip.getAddButton().getX(), added->getRight() + 14);

    // This fills the host to its limit directly, past the button, so the strip is rebuilt before
    // its rows are counted. The click that follows must then add neither a slot nor a row.
    owner.host->getSlot (CollapsingRowUI::maxSlots - 1);
    strip.rebuildRows();
    const int rows = strip.getNumRows();
    w.click (strip.getAddButton());
    EXPECT_EQ (owner.host->getNumSlots(), CollapsingRowUI::maxSlots);
    EXPECT_EQ (strip.getNumRows(), rows);
}

// A chain restored into the host shown grows it: the strip shows a row for every slot of the restored chain, and the
// effect in the last one is in its row.
TEST (RowStrip, RowsFollowARestoredChain)
{
    // Filling slots 0 and 5 makes a chain of six with empty slots between. The host shown has
    // four, so it must grow by two while the strip is on screen.
    ql::test::rack::HostOwner source;
    for (int i : { 0, 5 })
        loadBuiltIn (*source.host->getSlot (i), i == 0 ? GainProcessor::typeId : TremoloProcessor::typeId);
    juce::ValueTree saved ("state");
    source.host->saveEffectsChain (saved);

    PanelHostOwner shown ({ "Alpha" }, 4);
    StripWindow ui (shown.host);
    // The rows are looked up anew on each call, as restoring a chain may replace them; a list kept
    // from before could dangle.
    const auto effectRows = [&]
    {
        juce::Array<EffectRowUI*> found;
        for (int i = 0; i < ui.strip->getNumRows(); ++i)
            if (auto* row = dynamic_cast<EffectRowUI*> (ui.strip->getRow (i)))
                found.add (row);
        return found;
    };
    ASSERT_EQ (effectRows().size(), 4);

    shown.host->loadEffectsChain (saved);
    // Loading runs through the message loop, so the slot is awaited first and then the rows. The
    // null check comes first because slot 5 does not exist until the host has grown.
    ASSERT_TRUE (pumpUntil ([&] { return shown.host->getExistingSlot (5) != nullptr && shown.host->getExistingSlot (5)->isLoaded(); }));
    ASSERT_TRUE (pumpUntil ([&] { return effectRows().size() == 6; }));
    EXPECT_EQ (effectRows()[5]->getSlot(), shown.host->getExistingSlot (5).get());
    EXPECT_GT (ui.strip->getAddButton().getX(), effectRows()[5]->getRight());
}

TEST (RowStrip, AnEmptyEffectRowExpandsTo250AndCollapsesAgain)
{
    PanelHostOwner owner ({ "Alpha" }, 1);
    StripWindow w (owner.host);
    auto* row = dynamic_cast<EffectRowUI*> (w.strip->getRow (2));
    ASSERT_NE (row, nullptr);
    // The point is taken while the row is still 20 pixels wide. The click starts an animation, so
    // the width of 250 is checked only once the strip is idle.
    const auto at = w.centreOf (*row);
    w.mouse.click (at.x, at.y);
    EXPECT_TRUE (row->isAnimating());
    ASSERT_TRUE (pumpUntil ([&] { return idle (*w.strip); }));
    EXPECT_EQ (row->getWidth(), 250);
    EXPECT_EQ ((int)owner.host->getUIState()["width2"], 250);
    // The add button follows the row.
    EXPECT_EQ (w.strip->getAddButton().getX(), row->getRight() + 14);

    // At x = 8 the click falls within the 20 pixels that remain when the row is collapsed, not in
    // the part that opened.
    const auto left = w.window.getLocalPoint (row, juce::Point<int> (8, 60)).toFloat();
    w.mouse.click (left.x, left.y);
    ASSERT_TRUE (pumpUntil ([&] { return idle (*w.strip); }));
    EXPECT_EQ (row->getWidth(), 20);
    EXPECT_EQ (row->getHeight(), 158);
}

TEST (RowStrip, DraggingARowOutOfTheWindowPopsOutACopyOfTheSameKind)
{
    DeckRig rig (1);
    auto* host = rig.deck->getEffectsHost();
    ASSERT_NE (host, nullptr);
    host->getSlot (0);
    StripWindow w (host);
    ASSERT_NE (dynamic_cast<AudioNodeUI*> (w.strip->getRow (0)), nullptr);

    struct Case
    {
        int row;
        bool outside;
        int travel;
        bool popsOut;
    };
    // The first case ends 40 pixels below its start, still inside the window, and must open
    // nothing. The other two leave the window, one from the first row and one from the "Control"
    // row.
    for (const auto& c : { Case{ 0, false, 40, false }, Case{ 0, true, 300, true }, Case{ 1, true, 300, true } })
    {
        SCOPED_TRACE (juce::String (c.row) + (c.outside ? " outside" : " inside"));
        // Windows are counted afresh for each case, so the check is on the one this drag adds,
        // whatever is open already.
        const auto before = onDesktop<SettingsWindow>().size();
        auto* row = w.strip->getRow (c.row);
        const auto start = w.window.getLocalPoint (row, pointOnItself (*row)).toFloat();
        const float endY = c.outside ? 600.0f : start.y + (float)c.travel;
        w.mouse.press (start.x, start.y);
        // A short move inside the window comes first, so the drag is under way before the pointer
        // leaves.
        w.mouse.drag (start.x, start.y + 20.0f);
        w.mouse.drag (start.x, endY);
        w.mouse.release (start.x, endY);
        pump (50);
        const auto windows = onDesktop<SettingsWindow>();
        if (!c.popsOut)
        {
            EXPECT_EQ (windows.size(), before);
            continue;
        }
        ASSERT_EQ (windows.size(), before + 1);
        auto* popped = windows.back();
        EXPECT_FLOAT_EQ (popped->getScale(), 1.25f * juce::Desktop::getInstance().getGlobalScaleFactor());
        ASSERT_NE (popped->getContent(), nullptr);
        EXPECT_NE (popped->getContent(), row);
        // typeid on the dereferenced pointers compares the real classes, so the popped-out content
        // must be of the row's own kind, while the check above makes sure it is another object.
        EXPECT_EQ (typeid (*popped->getContent()), typeid (*row));
        EXPECT_EQ (w.strip->getRow (c.row), row) << "the row in the strip stays";

        // Delete on the copy: the window goes, and the row with it, once.
        juce::Component::SafePointer<SettingsWindow> windowAlive (popped);
        juce::Component::SafePointer<juce::Component> contentAlive (popped->getContent());
        // In a window of its own the "Control" row answers Delete by taking the window with it,
        // while in the strip the same key leaves the row in place. Both go through the message
        // loop, hence the wait on the two SafePointers.
        if (auto* copyRow = dynamic_cast<ControlsContainer*> (popped->getContent()))
        {
            pressKey (*copyRow, juce::KeyPress::deleteKey);
            EXPECT_TRUE (pumpUntil ([&] { return windowAlive == nullptr && contentAlive == nullptr; }));
        }
        else
        {
            // The copy of the first row is not tested with the key, so its window is deleted here
            // and does not stay on the desktop.
            delete popped;
        }
    }
}

TEST (RowStrip, ALoadedEffectRowReleasedOutsideOpensItsPluginWindow)
{
    PanelHostOwner owner ({ "Alpha" }, 1);
    auto slot = owner.host->getSlot (0);
    // The effect is loaded before the strip is built, so the row finds a filled slot from the
    // start.
    loadBuiltIn (*slot, GainProcessor::typeId);
    ASSERT_TRUE (slot->isLoaded());
    StripWindow w (owner.host);
    auto* row = dynamic_cast<EffectRowUI*> (w.strip->getRow (2));
    ASSERT_NE (row, nullptr);
    // A loaded row opens by itself. The wait is needed because pointOnItself searches from x = 24,
    // where a collapsed row of 20 pixels has no point to offer.
    ASSERT_TRUE (pumpUntil ([&] { return row->getWidth() > 20; }));

    const auto start = w.window.getLocalPoint (row, pointOnItself (*row)).toFloat();
    w.mouse.press (start.x, start.y);
    w.mouse.drag (start.x, 600.0f);
    w.mouse.release (start.x, 600.0f);
    pump (50);
    // A loaded effect row opens the effect's plug-in window rather than popping out a copy of
    // itself. StripWindow's destructor closes it again.
    EXPECT_EQ (PluginWindow::activeWindows.size(), 1);
}
} // namespace row_strip_test
