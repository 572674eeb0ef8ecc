#pragma once

#include <juce_events/juce_events.h>

// The modulator base. For now it is only what the shared state needs to remember the modulator selected for
// editing: a reference-counted change broadcaster that can be referred to weakly.
class AutoMod : public juce::ReferenceCountedObject, public juce::ChangeBroadcaster
{
public:
    AutoMod() = default;
    ~AutoMod() override = default;

    using Ptr = juce::ReferenceCountedObjectPtr<AutoMod>;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (AutoMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoMod)
};
