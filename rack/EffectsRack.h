#pragma once

#include "rack/EffectPanel.h"
#include "rack/EffectsReferencer.h"
#include "ui/ColorShiftingComponent.h"

class EffectsHost;

// The quick-control view of one effects host: four effect panels side by side, panel i on slot i. Showing a
// rack leaves its chain as it is: a panel past the chain's end shows an empty slot that joins the chain once the
// user gives it an effect.
class EffectsRack : public ColorShiftingComponent,
                    public juce::TooltipClient,
                    public juce::ChangeListener,
                    public juce::AsyncUpdater
{
public:
    static constexpr int numPanels = 4;

    explicit EffectsRack (EffectsHost* host);
    ~EffectsRack() override;

    // Re-points the panels at the host's first four slots (while ready to paint and bound to a host).
    void refresh();

    EffectsHost* getHost() const { return model->getHost(); }
    EffectPanel* getPanel (int index) const noexcept { return panels[index]; }

    juce::String getTooltip() override { return "Effects Rack\nQuick control of an effects chain"; }
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void handleAsyncUpdate() override { refresh(); }
    void resized() override;

private:
    EffectsReferencer::Ptr model;
    juce::OwnedArray<EffectPanel> panels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsRack)
};
