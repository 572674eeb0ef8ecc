#pragma once

// The playing instrument with its window on screen, a built-in effect chosen into the deck's first slot through
// the effects rack's chooser, and its editor embedded in the details row: the way a user reaches an effect's panel.
#include "MainWindowRig.h"

#include <gtest/gtest.h>

#include "rack/ControlsContainer.h"
#include "rack/EffectRowUI.h"
#include "rack/EffectsHost.h"
#include "rack/EffectsRack.h"
#include "rack/PadDetailsRow.h"
#include "rack/RackViewTestSupport.h"

namespace ql::test
{
struct DeckEffectScreen
{
    DeckEffectScreen (double hz, float dBFS) : instrument (hz, dBFS) { setPluginMenuSortMethod (3); }

    // Focuses the deck by a click on its waveform, opens the effects rack in the Control row and chooses the
    // named built-in into the deck's first slot; gives the effect row that then embeds the effect's editor.
    EffectRowUI* chooseIntoDeckSlot (const juce::String& name)
    {
        if (screen.content == nullptr)
            return nullptr;
        auto& details = screen.content->detailRow;
        screen.click (screen.content->waveform);
        if (! pumpUntil ([&] { return details.getComponentID() == "PadDetailsRowTurntable1"; }))
            return failed ("the click on the waveform did not bring the deck's row");
        auto& strip = details.getStrip();
        auto* control = dynamic_cast<ControlsContainer*> (strip.getRow (1));
        if (control == nullptr)
            return failed ("the deck's row has no Control row");
        screen.click (*control->getPanelButton (2));
        rack = dynamic_cast<EffectsRack*> (control->getOpenPanel());
        if (rack == nullptr || ! pumpUntil ([&] { return rack->getPanel (0)->getLayout() == EffectPanel::Layout::square; }))
            return failed ("the effects rack did not open in the Control row");
        screen.click (rack->getPanel (0)->getSelector());
        if (menus.menus.empty())
            return failed ("the slot's selector opened no chooser");
        menus.pick (name);
        auto* row = dynamic_cast<EffectRowUI*> (strip.getRow (2));
        if (row == nullptr || ! pumpUntil ([&] { return row->getEmbeddedEditor() != nullptr && row->getWidth() > 20; }))
            return failed ("no effect row embeds the chosen effect's editor");
        pump (100);
        return row;
    }

    // Says which step of choosing an effect did not happen.
    static EffectRowUI* failed (const char* what)
    {
        ADD_FAILURE() << what;
        return nullptr;
    }

    // The processor in the deck's first slot.
    template <typename T> T* slotEffect()
    {
        return dynamic_cast<T*> (instrument.processor->getDeck().getEffectsHost()->getExistingSlot (0)->getProcessor());
    }

    SortOrderKept kept;
    ChooserMenus menus;
    Instrument instrument;
    EditorOnScreen screen { *instrument.processor };
    // The deck's effects rack once the chooser has been opened on it.
    EffectsRack* rack = nullptr;
};
} // namespace ql::test
