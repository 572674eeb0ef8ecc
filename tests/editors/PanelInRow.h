#pragma once

#include "EditorTestSupport.h"
#include "rack/RackTestSupport.h"

#include "framework/InternalPlugin.h"
#include "rack/EffectRowUI.h"
#include "rack/PluginEffect.h"
#include "support/ProcessorTestHelpers.h"

#include <functional>
#include <memory>

// A built-in effect loaded into slot 0 of a plain host by its type id (an effect the chooser does not list yet is
// put into the slot directly), the slot's effect row on a desktop window grown so that the embedded panel has the
// given size, and the mouse through the window's peer: the way a user reaches an effect's panel.
namespace edtest
{
template <typename Panel> struct PanelInRow
{
    PanelInRow (int typeId, int panelWidth, int panelHeight, std::function<InternalPlugin*()> unlisted = {})
    {
        slot = owner.host->getSlot (0);
        if (unlisted != nullptr && ql::test::rack::builtInDescription (typeId).name.isEmpty())
            slot->getEffect()->setProcessor (unlisted());
        else
            ql::test::rack::loadBuiltIn (*slot, typeId);
        row = std::make_unique<EffectRowUI> (slot.get());
        window.addAndMakeVisible (*row);
        row->setBounds (0, 0, 250, 150);
        screen = std::make_unique<ql::test::OnScreen> (window, juce::Rectangle<int> (20, 20, 1300, 760));
        mouse = std::make_unique<ql::test::PeerMouse> (window);
        ql::test::pumpUntil ([this] { return row->getEmbeddedEditor() != nullptr; });
        row->setSize (panelWidth + 40, panelHeight + 30);
        panel = dynamic_cast<Panel*> (row->getEmbeddedEditor());
        ql::test::pump (50);
    }
    ~PanelInRow()
    {
        mouse.reset();
        screen.reset();
        row.reset();
    }

    template <typename P> P& effect() const { return *dynamic_cast<P*> (slot->getEffect()->getInternalEffect()); }

    // A point of a component in the window's coordinates.
    juce::Point<float> at (juce::Component& c, juce::Point<int> local) const
    {
        return window.getLocalPoint (&c, local).toFloat();
    }
    void click (juce::Component& c)
    {
        const auto p = at (c, c.getLocalBounds().getCentre());
        mouse->click (p.x, p.y);
        ql::test::pump (30);
    }

    // A press on the component's centre, dragged by d pixels left and down in steps, then released.
    // A control takes a press only once it shows as enabled, which follows its parameter's flag through the
    // message loop: a test that has just waited for the flag waits here for the control.
    static void drag (juce::Component& c, int d)
    {
        ql::test::pumpUntil ([&c] { return c.isEnabled(); });
        const auto from = c.getLocalBounds().getCentre().toFloat();
        const auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        const auto to = [from, d] (int step) { return from.translated ((float) (-d * step / 10), (float) (d * step / 10)); };
        c.mouseDown (ql::test::mouseAt (c, from, from));
        for (int step = 1; step <= 10; ++step)
            c.mouseDrag (ql::test::mouseAt (c, to (step), from, mods, true));
        c.mouseUp (ql::test::mouseAt (c, to (10), from, mods, true));
        ql::test::pump (30);
    }

    ql::test::EditorShowing showing;
    ql::test::rack::HostOwner owner;
    PluginReferencer::Ptr slot;
    juce::Component window;
    std::unique_ptr<EffectRowUI> row;
    std::unique_ptr<ql::test::OnScreen> screen;
    std::unique_ptr<ql::test::PeerMouse> mouse;
    Panel* panel = nullptr;
};

// The gain in dB of a 1 kHz tone through the processor at 48 kHz, measured after half a second.
inline double toneGainDb (juce::AudioProcessor& processor)
{
    return ql::test::measureSineResponse (processor, 1000.0, 48000.0, 512, 1.5, 0.5).gainDb;
}
// The gain in dB of a 1 kHz tone through the row's slot at 48 kHz, measured after half a second: the effect and
// the slot's own mix of it with the dry block, by the effect's "Mix", as the rack plays it.
template <typename Row> double slotToneGainDb (Row& row)
{
    auto* slot = row.slot->getEffect();
    slot->prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;
    return ql::test::measureSineResponse (
               [&] (juce::AudioBuffer<float>& block)
               {
                   midi.clear();
                   slot->processBlock (block, midi);
               },
               1000.0, 48000.0, 512, 1.5, 0.5)
        .gainDb;
}
// A knob dragged to the bottom: its parameter at its minimum and the tone through the row's slot more than 1 dB
// away from what it was.
template <typename Row>
void expectDragToBottomChangesTheTone (Row& row, juce::Component& knob, juce::AudioProcessorParameter& param)
{
    const auto before = slotToneGainDb (row);
    row.drag (knob, 800);
    EXPECT_EQ (param.getValue(), 0.0f);
    const auto after = slotToneGainDb (row);
    EXPECT_GT (std::abs (after - before), 1.0) << before << " dB before, " << after << " dB after";
}
// A knob dragged left and down from three quarters of its range: its parameter lower.
template <typename Row> void expectDragLowers (Row& row, juce::Component& knob, juce::AudioProcessorParameter& param)
{
    param.setValueNotifyingHost (0.75f);
    ql::test::pump (20);
    row.drag (knob, 300);
    EXPECT_LT (param.getValue(), 0.75f);
}
} // namespace edtest
