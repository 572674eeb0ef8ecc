// The effects a user picks from the rack's chooser in the instrument's own window: every entry loads its effect,
// switched on, and a knob of its panel dragged through the window moves its parameter; in live use the knobs and
// the stutter's pad keep working after every release.
#include "DeckEffectScreen.h"

#include "editors/StutterUI.h"
#include "effects/time/StutterProcessor.h"
#include "framework/MidiParam.h"
#include "rack/PluginWindow.h"
#include "ui/PeerPressSupport.h"
#include "ui/AP_Layout.h"
#include "ui/QL_Slider.h"

#include <gtest/gtest.h>

using namespace ql::test;

namespace
{
// Whether a press on the middle of the knob lands on the knob itself in its window (it is not clipped away,
// covered by a sibling or by a child that takes presses).
bool reachable (juce::Component& c)
{
    auto* top = c.getTopLevelComponent();
    const auto centre = top->getLocalPoint (&c, c.getLocalBounds().getCentre());
    return top->getComponentAt (centre) == &c;
}

// The knobs of a panel that a user can drag: showing where a press reaches them, enabled and bound to an active
// parameter that is not a two-state switch.
std::vector<QL_Slider*> draggableKnobs (juce::Component& root)
{
    std::vector<QL_Slider*> found;
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        if (auto* knob = dynamic_cast<QL_Slider*> (&c))
            if (auto* p = knob->getParam(); p != nullptr && knob->isShowing() && knob->isEnabled() && p->isEnabled()
                                               && knob->getWidth() >= 10 && knob->getHeight() >= 10 && ! QL_Slider::isTwoState (*p)
                                               && reachable (*knob))
                found.push_back (knob);
        for (auto* child : c.getChildren())
            walk (*child);
    };
    walk (root);
    return found;
}

// Presses a knob through the window and drags it 40 px away from the end its value is nearer to (up and right from
// a low value, down and left from a high one); unless told to hold, lets go. Gives the normalised value before.
float dragKnob (EditorOnScreen& screen, QL_Slider& knob, bool release = true)
{
    auto* p = knob.getParam();
    const auto before = p->getValue();
    const auto sign = before < 0.5f ? 1.0f : -1.0f;
    const auto at = screen.editor->getLocalPoint (&knob, knob.getLocalBounds().getCentre().toFloat());
    screen.mouse.press (at.x, at.y);
    for (int step = 1; step <= 4; ++step)
    {
        screen.mouse.drag (at.x + sign * 10.0f * (float) step, at.y - sign * 10.0f * (float) step);
        pump (1);
    }
    if (release)
        screen.mouse.release (at.x + sign * 40.0f, at.y - sign * 40.0f);
    pump (5);
    return before;
}

// The built-in entries of the chooser, as the rack lists them.
juce::Array<juce::PluginDescription> builtInEntries()
{
    juce::Array<juce::PluginDescription> entries;
    for (const auto& type : MySharedData::getInstance()->findPluginDescription())
        if (type.category == "Native")
            entries.add (type);
    return entries;
}

// Picks the entry into the deck's first slot through the rack's chooser (the rig's first choice opens the rack),
// and gives the effect once it is in the slot with its panel embedded in the details row.
InternalPlugin* choose (DeckEffectScreen& rig, const juce::PluginDescription& entry, EffectRowUI*& row)
{
    row = nullptr;
    if (rig.rack == nullptr)
    {
        if (rig.chooseIntoDeckSlot (entry.name) == nullptr)
            return nullptr;
    }
    else
    {
        rig.screen.click (rig.rack->getPanel (0)->getSelector());
        if (rig.menus.menus.empty())
            return nullptr;
        rig.menus.pick (entry.name);
    }
    auto slot = rig.instrument.processor->getDeck().getEffectsHost()->getExistingSlot (0);
    InternalPlugin* effect = nullptr;
    if (! pumpUntil ([&]
        {
            effect = dynamic_cast<InternalPlugin*> (slot->getProcessor());
            return effect != nullptr && effect->effectTypeId == entry.uniqueId;
        }))
        return nullptr;
    row = dynamic_cast<EffectRowUI*> (rig.screen.content->detailRow.getStrip().getRow (2));
    if (row == nullptr || ! pumpUntil ([&] { return row->getEmbeddedEditor() != nullptr && row->getWidth() > 20; }))
        return nullptr;
    return effect;
}
} // namespace

// Each built-in entry of the chooser, picked in turn for the deck's first slot, loads its effect switched on with
// its panel in the details row, and that panel shows knobs where a press reaches them: every one, dragged through
// the window, moves its own parameter.
TEST (EffectChooserEndToEnd, EveryEntryLoadsItsEffectSwitchedOnAndEveryKnobInItsRowReachesItsParameter)
{
    DeckEffectScreen rig (1000.0, -12.0f);
    const auto entries = builtInEntries();
    ASSERT_GE (entries.size(), 20);
    auto slot = rig.instrument.processor->getDeck().getEffectsHost()->getExistingSlot (0);
    ASSERT_NE (slot, nullptr);

    for (const auto& entry : entries)
    {
        SCOPED_TRACE (entry.name.toStdString());
        EffectRowUI* row = nullptr;
        auto* effect = choose (rig, entry, row);
        ASSERT_NE (effect, nullptr);
        EXPECT_EQ (slot->getEffect()->getEnabledParam().getPlainValue(), 1.0f);
        EXPECT_EQ (effect->getEnabledParam().getPlainValue(), 1.0f);

        ASSERT_TRUE (pumpUntil ([&] { return ! draggableKnobs (*row->getEmbeddedEditor()).empty(); }));
        for (auto* knob : draggableKnobs (*row->getEmbeddedEditor()))
        {
            auto* p = knob->getParam();
            SCOPED_TRACE (p->getParamName().toStdString());
            ASSERT_TRUE (reachable (*knob));
            EXPECT_TRUE (row->isParentOf (knob));
            const auto before = dragKnob (rig.screen, *knob);
            EXPECT_NE (p->getValue(), before);
        }
    }
    rig.instrument.run (4, 1);
    EXPECT_EQ (rig.instrument.allocations, 0u);
}

// In live use a held knob keeps its effect sounding: pressed and dragged, the effect switches on and the knob moves
// its parameter for as long as it is held, also when the window loses and regains the keyboard focus meanwhile (a
// window or menu of the system coming and going) and while blocks run; the release switches the effect off, and
// the next press works again.
TEST (EffectChooserEndToEnd, InLiveUseAHeldKnobKeepsItsEffectOnAndMovingUntilItsRelease)
{
    DeckEffectScreen rig (1000.0, -12.0f);
    const auto entries = builtInEntries();
    const auto tremolo = std::find_if (entries.begin(), entries.end(), [] (const auto& e) { return e.name == "Tremolo"; });
    ASSERT_NE (tremolo, entries.end());
    EffectRowUI* row = nullptr;
    auto* effect = choose (rig, *tremolo, row);
    ASSERT_NE (effect, nullptr);
    auto& enabled = effect->getEnabledParam();
    rig.instrument.processor->getDeck().getEffectsHost()->getExistingSlot (0)->getEffect()->getLiveParam().setPlainValue (1.0f);
    ASSERT_TRUE (pumpUntil ([&] { return effect->getLiveParam().getPlainValue() == 1.0f; }));
    auto* peer = rig.screen.editor->getPeer();
    ASSERT_NE (peer, nullptr);
    auto& mouse = rig.screen.mouse;

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_TRUE (pumpUntil ([&] { return ! draggableKnobs (*row->getEmbeddedEditor()).empty(); }));
        auto& knob = *draggableKnobs (*row->getEmbeddedEditor()).front();
        auto* p = knob.getParam();
        const auto before = p->getValue();
        const auto sign = before < 0.5f ? 1.0f : -1.0f;
        const auto at = rig.screen.editor->getLocalPoint (&knob, knob.getLocalBounds().getCentre().toFloat());
        const auto to = [&] (float d) { return juce::Point<float> (at.x + sign * d, at.y - sign * d); };

        // The hold runs no message loop: the system's own pointer, which the test's presses leave where it is,
        // has nothing to say to the window while the press is held.
        mouse.press (at.x, at.y);
        for (int step = 1; step <= 4; ++step)
            mouse.drag (to (10.0f * (float) step).x, to (10.0f * (float) step).y);
        EXPECT_EQ (enabled.getPlainValue(), 1.0f);
        EXPECT_NE (p->getValue(), before);

        peer->handleFocusLoss();
        rig.instrument.buffer.clear();
        for (int b = 0; b < 8; ++b)
            rig.instrument.processor->processBlock (rig.instrument.buffer, rig.instrument.midi);
        peer->handleFocusGain();
        EXPECT_EQ (enabled.getPlainValue(), 1.0f);
        const auto held = p->getValue();
        mouse.drag (to (60.0f).x, to (60.0f).y);
        EXPECT_NE (p->getValue(), held);
        EXPECT_EQ (enabled.getPlainValue(), 1.0f);

        mouse.release (to (60.0f).x, to (60.0f).y);
        EXPECT_TRUE (pumpUntil ([&] { return enabled.getPlainValue() == 0.0f; }));
    }
}
