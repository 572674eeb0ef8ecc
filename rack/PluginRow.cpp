/*
 * Ties a row to its slot's change messages for as long as the row lives, and picks its background
 * by what the slot holds: a shaded panel for an instrument, the base class's painting for anything
 * else or an empty slot.
 */
#include "rack/PluginRow.h"

#include "ui/SharedDrawing.h"

PluginRow::PluginRow (const juce::String& name, PluginReferencer* slotToShow) : DynamicControl (name), slot (slotToShow)
{
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    if (slot != nullptr)
        slot->addChangeListener (this);
    setSize (20, 150);
    setHueAndSaturationShift (-0.02f, 1.0f);
}

PluginRow::~PluginRow()
{
    // A refresh still queued is dropped here: an AsyncUpdater must not be destroyed with one
    // pending.
    cancelPendingUpdate();
    if (slot != nullptr)
        slot->removeChangeListener (this);
}

EffectsHost* PluginRow::getEffectsHost()
{
    return slot != nullptr ? slot->getEffect()->getHost() : nullptr;
}

void PluginRow::paint (juce::Graphics& g)
{
    if (isAnimating())
        return;

    updateShiftedColours();
    auto* instance = slot != nullptr ? slot->getEffect()->getProcessor() : nullptr;
    if (instance == nullptr || !instance->getPluginDescription().isInstrument)
    {
        DynamicControl::paint (g);
        return;
    }

    paintShadedPanel (g, *this);
}
