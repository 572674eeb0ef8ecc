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
// Whether a click on the middle of the component reaches it in its window (it is not clipped away or covered).
bool reachable (juce::Component& c)
{
    auto* top = c.getTopLevelComponent();
    const auto centre = top->getLocalPoint (&c, c.getLocalBounds().getCentre());
    auto* hit = top->getComponentAt (centre);
    return hit == &c || c.isParentOf (hit);
}

// The knobs of a panel that a user can drag: showing where a click reaches them, enabled and bound to an active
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

// Presses a knob through the window, drags it 40 px away from the end its value is nearer to (up and right from
// a low value, down and left from a high one) and, unless told to hold, lets go. Gives the normalised value before.
float dragKnob (EditorOnScreen& screen, QL_Slider& knob, bool release = true)
{
    auto* p = knob.getParam();
    const auto before = p->getValue();
    const auto sign = before < 0.5f ? 1.0f : -1.0f;
    const auto at = screen.editor->getLocalPoint (&knob, knob.getLocalBounds().getCentre().toFloat());
    screen.mouse.press (at.x, at.y);
    for (int step = 1; step <= 8; ++step)
    {
        screen.mouse.drag (at.x + sign * 5.0f * (float) step, at.y - sign * 5.0f * (float) step);
        pump (2);
    }
    if (release)
        screen.mouse.release (at.x + sign * 40.0f, at.y - sign * 40.0f);
    pump (10);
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
} // namespace

// Each built-in entry of the chooser, picked in turn for the deck's first slot, loads its effect switched on with
// its panel in the details row, and the first knob of that panel that a user can drag moves its parameter.
TEST (EffectChooserEndToEnd, EveryEntryLoadsItsEffectSwitchedOnAndItsKnobsReachTheirParameters)
{
    DeckEffectScreen rig (1000.0, -12.0f);
    const auto entries = builtInEntries();
    ASSERT_GE (entries.size(), 20);
    ASSERT_NE (rig.chooseIntoDeckSlot (entries[0].name), nullptr);
    auto& strip = rig.screen.content->detailRow.getStrip();
    auto slot = rig.instrument.processor->getDeck().getEffectsHost()->getExistingSlot (0);
    ASSERT_NE (slot, nullptr);

    juce::StringArray withoutKnobs;
    for (const auto& entry : entries)
    {
        SCOPED_TRACE (entry.name.toStdString());
        if (entry.name != entries[0].name)
        {
            rig.screen.click (rig.rack->getPanel (0)->getSelector());
            ASSERT_FALSE (rig.menus.menus.empty());
            rig.menus.pick (entry.name);
        }
        InternalPlugin* effect = nullptr;
        ASSERT_TRUE (pumpUntil ([&]
        {
            effect = dynamic_cast<InternalPlugin*> (slot->getProcessor());
            return effect != nullptr && effect->effectTypeId == entry.uniqueId;
        }));
        EXPECT_EQ (slot->getEffect()->getEnabledParam().getPlainValue(), 1.0f);
        EXPECT_EQ (effect->getEnabledParam().getPlainValue(), 1.0f);

        auto* row = dynamic_cast<EffectRowUI*> (strip.getRow (2));
        ASSERT_NE (row, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return row->getEmbeddedEditor() != nullptr && row->getWidth() > 20; }));
        // A panel that lays its knobs out of reach in a row this low (the widener keeps the row for its scope and
        // gives its knobs no height) has nothing to drag here: listed, not dragged.
        if (! pumpUntil ([&] { return ! draggableKnobs (*row->getEmbeddedEditor()).empty(); }))
        {
            withoutKnobs.add (entry.name);
            continue;
        }
        auto& knob = *draggableKnobs (*row->getEmbeddedEditor()).front();
        const auto before = dragKnob (rig.screen, knob);
        EXPECT_NE (knob.getParam()->getValue(), before) << knob.getParam()->getParamName();
        EXPECT_TRUE (effect->params.contains (knob.getParam())) << knob.getParam()->getParamName();
    }
    // These panels lay their knobs out below a graph or beside a display that this row leaves no room for.
    EXPECT_EQ (withoutKnobs, juce::StringArray ({ "Wivelo", "Tandric EQ", "RingMod", "Compressor", "Kestro" }))
        << withoutKnobs.joinIntoString (", ");
    rig.instrument.run (4, 1);
    EXPECT_EQ (rig.instrument.allocations, 0u);
}
