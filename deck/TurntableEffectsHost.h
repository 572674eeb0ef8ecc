#pragma once

#include "rack/EffectsHost.h"

class Turntable;

// The deck's effects chain with the deck's panels and rack rows.
class TurntableEffectsHost : public EffectsHost
{
public:
    explicit TurntableEffectsHost (Turntable* deck);
    ~TurntableEffectsHost() override = default;

    juce::StringArray getPanelNames() override;
    juce::Component* createPanel (int index) override;
    void activate() override;
    // The deck's output strip, the "Control" row, one row per slot.
    void createRowComponents (juce::Array<juce::Component*>& components) override;

    Turntable* getDeck() const noexcept { return deck; }

private:
    Turntable* deck;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TurntableEffectsHost)
};
