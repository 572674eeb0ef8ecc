/*
 * Holds the host by weak reference, so getHost() gives null once the host is deleted.
 */
#include "rack/EffectsReferencer.h"

#include "rack/EffectsHost.h"

EffectsReferencer::EffectsReferencer() = default;
EffectsReferencer::~EffectsReferencer() = default;

void EffectsReferencer::setHost (EffectsHost* newHost)
{
    host = newHost;
}

EffectsHost* EffectsReferencer::getHost() const
{
    return host.get();
}
