#pragma once

// A built-in effect reached as a user reaches it: loaded into a slot of a rack through the effect chooser's
// path, its panel embedded in the slot's rack row on a desktop window.
#include "../rack/RackTestSupport.h"
#include "ui/ControlTestSupport.h"

#include "rack/EffectRowUI.h"

namespace edtest
{
struct PanelRow
{
    explicit PanelRow (int typeId, int width = 900, int height = 500)
    {
        slot = owner.host->getSlot (0);
        row = std::make_unique<EffectRowUI> (slot.get());
        window.addAndMakeVisible (*row);
        row->setBounds (0, 0, width, height);
        ql::test::rack::loadBuiltIn (*slot, typeId);
        ql::test::pumpUntil ([this] { return row->getEmbeddedEditor() != nullptr; }, 5000);
    }
    ~PanelRow()
    {
        // The panel goes before the processor it draws.
        row.reset();
    }

    template <typename Panel> Panel* panel() const { return dynamic_cast<Panel*> (row->getEmbeddedEditor()); }
    juce::AudioProcessor* processor() const { return slot->getProcessor(); }

    ql::test::EditorShowing showing;
    ql::test::rack::HostOwner owner;
    PluginReferencer::Ptr slot;
    juce::Component window;
    std::unique_ptr<EffectRowUI> row;
    ql::test::OnScreen onScreen { window, { 40, 40, 1300, 700 } };
    ql::test::PeerMouse mouse { window };

    void click (juce::Component& c)
    {
        const auto at = window.getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
        mouse.click (at.x, at.y);
    }
};
} // namespace edtest
