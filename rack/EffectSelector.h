#pragma once

#include "rack/PluginReferencer.h"
#include "ui/ColorShiftingComponent.h"

// The name field of an effect panel: shows the slot's effect and opens the effect chooser on a press.
class EffectSelector : public ColorShiftingComponent, public juce::ChangeListener, public juce::AsyncUpdater
{
public:
    explicit EffectSelector (PluginReferencer* slot);
    ~EffectSelector() override;

    void setSlot (PluginReferencer* newSlot);
    PluginReferencer* getSlot() const noexcept { return slot.get(); }
    // The text shown: " - " without a slot, "<load>" without an effect holder, else the effect's name.
    juce::String getShownText() const;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override { repaint(); }

private:
    PluginReferencer::Ptr slot;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectSelector)
};
