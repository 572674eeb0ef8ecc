#pragma once

#include "rack/PluginReferencer.h"
#include "ui/XY_Graph.h"

// The XY pad of an effect panel: moves the slot's own parameters 0 (x) and 1 (y) at once.
class XY_EffectPad : public XY_Graph
{
public:
    explicit XY_EffectPad (PluginReferencer* slot);

    // Links the pad to a slot's parameters 0 and 1 (none for a missing slot or parameter).
    void setSlot (PluginReferencer* slot);

    void drawGraph() override;
    // The pad's picture for normalised values vx, vy, drawn over the whole image.
    void drawInto (juce::Image& image, float vx, float vy) const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XY_EffectPad)
};
