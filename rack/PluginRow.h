#pragma once

#include "rack/DynamicControl.h"
#include "rack/PluginReferencer.h"

// The generic row of one effect slot: it keeps the slot, listens to it and refreshes itself asynchronously when
// the slot changes. Created collapsed (20 x 150).
class PluginRow : public DynamicControl, public juce::ChangeListener, public juce::AsyncUpdater
{
public:
    PluginRow (const juce::String& name, PluginReferencer* slot);
    ~PluginRow() override;

    virtual void refreshFromProcessor() {}

    PluginReferencer* getSlot() const noexcept { return slot.get(); }

    // The host of the slot's effect.
    EffectsHost* getEffectsHost() override;
    juce::String getTooltip() override { return "Plugin Row"; }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override { refreshFromProcessor(); }
    // A row that has just been put on screen refreshes from its slot.
    void parentHierarchyChanged() override { triggerAsyncUpdate(); }
    void paint (juce::Graphics& g) override;

protected:
    PluginReferencer::Ptr slot;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginRow)
};
