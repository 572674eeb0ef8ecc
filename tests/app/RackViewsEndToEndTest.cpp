// The effects views reached from the instrument's own window: the details row follows the clicked deck, its
// Control row opens the effects rack, the rack's selector and pad load and drive an effect, and the sound follows.
#include "deck/QuillonEditor.h"
#include "deck/Turntable.h"
#include "effects/dynamics/GainProcessor.h"
#include "app/QuillonProcessor.h"
#include "rack/ControlsContainer.h"
#include "rack/EffectRowUI.h"
#include "rack/EffectsRack.h"
#include "rack/PadDetailsRow.h"
#include "rack/RackTestSupport.h"
#include "rack/RackViewTestSupport.h"
#include "sampler/SamplePlayer.h"
#include "deck/DeckTestSupport.h"
#include "deck/DeckViewTestSupport.h"
#include "MainWindowRig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ql::test;

TEST (RackViewsEndToEnd, DeckChainIsEditedFromTheMainWindow)
{
    SortOrderKept kept;
    setPluginMenuSortMethod (3);
    ChooserMenus menus;
    Instrument instrument;
    EditorOnScreen screen (*instrument.processor);
    ASSERT_NE (screen.content, nullptr);
    auto& details = screen.content->detailRow;
    auto& deck = instrument.processor->getDeck();
    auto* host = deck.getEffectsHost();

    const float dry = instrument.levelDb();
    ASSERT_GT (dry, -40.0f);

    // A click on the deck's waveform strip focuses the deck; the details row follows.
    screen.click (screen.content->waveform);
    ASSERT_TRUE (pumpUntil ([&] { return details.getComponentID() == "PadDetailsRowTurntable1"; }));
    auto& strip = details.getStrip();
    ASSERT_GE (strip.getNumRows(), 3);
    auto* control = dynamic_cast<ControlsContainer*> (strip.getRow (1));
    ASSERT_NE (control, nullptr);
    EXPECT_EQ (control->getName(), "Control");
    EXPECT_EQ (control->getWidth(), control->getPanelButton (control->getNumPanelButtons() - 1)->getRight() + 20);
    EXPECT_EQ (strip.getRow (2)->getName(), "Effect");
    EXPECT_EQ (strip.getRow (2)->getWidth(), 20);

    // "Effects Rack" opens inside the Control row; showing four panels leaves the chain, and what is saved of it, as
    // it was.
    const auto slotsBefore = host->getNumSlots();
    const auto savedSlots = [&]
    {
        juce::MemoryBlock blob;
        instrument.processor->getStateInformation (blob);
        const auto chain = juce::ValueTree::readFromData (blob.getData(), blob.getSize()).getChildWithName ("Quillon")
                               .getChildWithName ("turntableManager").getChildWithName ("Turntable0").getChildWithName ("effectsChain");
        return (int) chain["numOfEffects"];
    };
    ASSERT_EQ (savedSlots(), slotsBefore);
    screen.click (*control->getPanelButton (2));
    EXPECT_EQ (control->getName(), "Effects Rack");
    EXPECT_EQ (control->getWidth(), 425);
    auto* rack = dynamic_cast<EffectsRack*> (control->getOpenPanel());
    ASSERT_NE (rack, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return rack->getPanel (0)->getLayout() == EffectPanel::Layout::square; }));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (rack->getPanel (i)->getLayout(), EffectPanel::Layout::square) << i;
    EXPECT_EQ (host->getNumSlots(), slotsBefore);
    EXPECT_EQ (savedSlots(), slotsBefore);

    // The selector's chooser: the built-ins, "Manage Plugins", "Sort By" with "Manufacturer" ticked; "Gain" loads.
    auto& panel = *rack->getPanel (0);
    screen.click (panel.getSelector());
    ASSERT_EQ (menus.menus.size(), 1u);
    EXPECT_NE (ChooserMenus::idOf (menus.menus[0], "Gain"), 0);
    EXPECT_NE (ChooserMenus::idOf (menus.menus[0], "Compressor"), 0);
    EXPECT_EQ (ChooserMenus::idOf (menus.menus[0], "Manage Plugins"), 204);
    const auto* sortBy = findSubMenu (menus.menus[0], "Sort By");
    ASSERT_NE (sortBy, nullptr);
    for (const auto& entry : entriesOf (*sortBy))
        EXPECT_EQ (entry.ticked, entry.text == "Manufacturer") << entry.text;
    menus.pick ("Gain");
    auto slot = host->getExistingSlot (0);
    ASSERT_TRUE (pumpUntil ([&] { return dynamic_cast<GainProcessor*> (slot->getProcessor()) != nullptr; }));
    EXPECT_TRUE (pumpUntil ([&] { return panel.getSelector().getShownText() == "Gain"; }));

    // A press on the pad at a quarter of its width and height sets "FX1.0" and the effect's "Gain" together.
    auto& pad = panel.getPad();
    ASSERT_TRUE (pad.isVisible());
    // At the exact quarter: the pad is only some 75 px wide, so a whole-pixel stand-in for it would already use
    // most of the tolerance.
    screen.clickAt (pad, { (float) pad.getWidth() / 4.0f, (float) pad.getHeight() / 4.0f });
    auto* gain = dynamic_cast<GainProcessor*> (slot->getProcessor());
    ASSERT_NE (gain, nullptr);
    auto* fx = slot->getParam (0);
    EXPECT_EQ (fx->getName (100), "FX1.0");
    const float tolerance = 1.0f / (float)pad.getWidth();
    EXPECT_NEAR (fx->getValue(), 0.25f, tolerance);
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (gain->params[0]->getValue() - fx->getValue()) < 1.0e-4f; }));
    EXPECT_NEAR (gain->params[0]->getValue(), 0.25f, tolerance);
    gain->params[0]->setValueNotifyingHost (0.25f);
    EXPECT_NEAR (gain->params[0]->getPlainValue(), -19.35f, 0.01f);

    // The sound: the dry level plus the gain.
    const float gainDb = gain->params[0]->getPlainValue();
    EXPECT_NEAR (instrument.levelDb(), dry + gainDb, 0.1f);

    // The effect row grew around the gain editor; its top-right cross empties the slot without a menu.
    auto* row = dynamic_cast<EffectRowUI*> (strip.getRow (2));
    ASSERT_NE (row, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return row->getEmbeddedEditor() != nullptr && row->getWidth() > 20; }));
    screen.click (*row, { row->getWidth() - 17 + 7, 2 + 7 });
    ASSERT_TRUE (pumpUntil ([&] { return !slot->isLoaded() && row->getName() == "Effect"; }));
    EXPECT_EQ (menus.menus.size(), 1u);
    EXPECT_NEAR (instrument.levelDb(), dry, 0.1f);

    // Delete on the Control row closes its panel; the row stays.
    juce::Component::SafePointer<ControlsContainer> controlAlive (control);
    screen.click (*control, { control->getWidth() / 2, 8 });
    ASSERT_TRUE (control->hasKeyboardFocus (true));
    screen.editor->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::deleteKey));
    pump (50);
    ASSERT_NE (controlAlive.getComponent(), nullptr);
    EXPECT_EQ (control->getName(), "Control");
    EXPECT_EQ (control->getOpenPanel(), nullptr);

    // Open the rack again, focus player 0, then the deck again: the deck's rows come back as left.
    screen.click (*control->getPanelButton (2));
    ASSERT_EQ (control->getName(), "Effects Rack");
    instrument.processor->getSamplePlayer (0).makeFocused();
    ASSERT_TRUE (pumpUntil ([&] { return details.getComponentID() == "PadDetailsRowSampler0"; }));
    screen.click (screen.content->waveform);
    ASSERT_TRUE (pumpUntil ([&] { return details.getComponentID() == "PadDetailsRowTurntable1"; }));
    auto* again = dynamic_cast<ControlsContainer*> (details.getStrip().getRow (1));
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->getName(), "Effects Rack");
    auto* shown = dynamic_cast<EffectsRack*> (again->getOpenPanel());
    ASSERT_NE (shown, nullptr);

    // An effect chosen on the last panel, past the chain's end, takes the chain up to that slot; the rack shown
    // again holds it there.
    const auto slotsNow = host->getNumSlots();
    ASSERT_LT (slotsNow, 4);
    screen.click (shown->getPanel (3)->getSelector());
    menus.pick ("Gain");
    ASSERT_TRUE (pumpUntil ([&] { return host->getNumSlots() == 4 && host->getExistingSlot (3)->isLoaded(); }));
    for (int i = slotsNow; i < 3; ++i)
        EXPECT_FALSE (host->getExistingSlot (i)->isLoaded()) << i;
    EXPECT_EQ (savedSlots(), 4);
    EXPECT_TRUE (pumpUntil ([&]
    {
        auto* row = dynamic_cast<ControlsContainer*> (details.getStrip().getRow (1));
        auto* rackNow = row != nullptr ? dynamic_cast<EffectsRack*> (row->getOpenPanel()) : nullptr;
        return rackNow != nullptr && rackNow->getPanel (3)->getSelector().getShownText() == "Gain";
    }));
}
