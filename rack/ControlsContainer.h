#pragma once

#include "ui/ColorShiftingComponent.h"

class EffectsHost;

// The host's "Control" row. Its panels are not built yet: opening a panel by name only takes that name as the
// row's own, which is what the rack stores and restores.
class ControlsContainer : public ColorShiftingComponent
{
public:
    explicit ControlsContainer (EffectsHost* host) : host (host) { setName ("Control"); }

    void openPanelByName (const juce::String& panelName) { setName (panelName); }
    EffectsHost* getHost() const noexcept { return host; }

private:
    EffectsHost* host;
};
