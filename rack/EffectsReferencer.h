#pragma once

#include <juce_data_structures/juce_data_structures.h>

class EffectsHost;

// The focused-item model that the main editor's detail row starts from: a name and a weak link to the effects
// host whose items it shows. The row model itself comes with the rack's views.
class EffectsReferencer : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<EffectsReferencer>;

    EffectsReferencer();
    ~EffectsReferencer() override;

    void setItemName (const juce::String& text) { itemName = text; }
    void setHost (EffectsHost* host);
    EffectsHost* getHost() const;

    juce::Value itemName;

private:
    juce::WeakReference<EffectsHost> host;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsReferencer)
};
