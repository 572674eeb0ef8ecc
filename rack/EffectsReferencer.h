#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

class EffectsHost;

// The model of a rack row or strip: follows one effects host through a weak reference and re-sends the host's
// change messages as its own, so that views outliving the host only stop acting.
class EffectsReferencer : public juce::ChangeBroadcaster, public juce::ChangeListener, public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<EffectsReferencer>;

    EffectsReferencer() = default;
    explicit EffectsReferencer (EffectsHost* host);
    ~EffectsReferencer() override;

    // Follows another host (or none); nothing while locked or when it already follows that host.
    void setHost (EffectsHost* newHost);
    EffectsHost* getHost() const { return host.get(); }
    // The followed host's display name, "none" without a host.
    juce::String getHostName() const;

    void setItemName (const juce::String& text) { itemName = text; }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { sendChangeMessage(); }

    juce::WeakReference<EffectsHost> host;
    juce::Value itemName{juce::var ("dynamic item")};
    bool locked = false;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (EffectsReferencer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsReferencer)
};
