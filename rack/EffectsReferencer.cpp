#include "rack/EffectsReferencer.h"

#include "rack/EffectsHost.h"

EffectsReferencer::EffectsReferencer (EffectsHost* followed) : host (followed)
{
    if (followed != nullptr)
        followed->addChangeListener (this);
}

EffectsReferencer::~EffectsReferencer()
{
    masterReference.clear();
    if (auto* followed = host.get())
        followed->removeChangeListener (this);
}

void EffectsReferencer::setHost (EffectsHost* newHost)
{
    if (locked || host.get() == newHost)
        return;

    auto* old = host.get();
    if (old != nullptr)
        old->removeChangeListener (this);

    host = newHost;
    if (newHost != nullptr)
        newHost->addChangeListener (this);

    if (old != nullptr)
        old->sendChangeMessage();
    sendChangeMessage();
}

juce::String EffectsReferencer::getHostName() const
{
    if (auto* followed = host.get())
        return followed->displayName;
    return "none";
}
