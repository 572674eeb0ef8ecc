#pragma once

// A built-in effect reached as a user reaches it: loaded into a slot of a rack through the slot's own load path
// (the chooser's description for a listed effect, the "Native" description with its type id for one the list does
// not offer), its panel embedded in the slot's rack row on a desktop window. An effect the factory does not make
// (the impulse tester lives inside the convolution reverb) is handed to the slot by `make`.
#include "../rack/RackTestSupport.h"
#include "ui/ControlTestSupport.h"

#include "rack/EffectRowUI.h"
#include "rack/PluginEffect.h"

#include <functional>

namespace edtest
{
struct PanelRow
{
    explicit PanelRow (int typeId, int width = 900, int height = 500, std::function<InternalPlugin*()> make = {})
    {
        slot = owner.host->getSlot (0);
        if (make != nullptr)
            slot->getEffect()->setProcessor (make());
        row = std::make_unique<EffectRowUI> (slot.get());
        window.addAndMakeVisible (*row);
        row->setBounds (0, 0, width, height);
        if (make == nullptr)
            ql::test::rack::loadNative (*slot, typeId);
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
