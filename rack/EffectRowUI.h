#pragma once

#include "rack/PluginReferencer.h"
#include "ui/ColorShiftingComponent.h"

// The rack row of one effect slot. Its controls are not built yet: it only follows its slot.
class EffectRowUI : public ColorShiftingComponent
{
public:
    explicit EffectRowUI (PluginReferencer* slot) : slot (slot) {}

    PluginReferencer* getSlot() const { return slot.get(); }

private:
    juce::WeakReference<PluginReferencer> slot;
};
