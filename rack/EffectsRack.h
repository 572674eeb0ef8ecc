#pragma once

#include "ui/ColorShiftingComponent.h"

class EffectsHost;

// The effects rack of one host. Until the rack's panels are drawn this is an empty view of its size.
class EffectsRack : public ColorShiftingComponent
{
public:
    explicit EffectsRack (EffectsHost* host) : host (host)
    {
        setName ("Effects Rack");
        setComponentID ("EffectsRack");
        setSize (400, 200);
    }

    EffectsHost* getHost() const noexcept { return host; }

private:
    EffectsHost* host;
};
