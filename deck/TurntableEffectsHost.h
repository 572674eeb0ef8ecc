#pragma once

#include "rack/EffectsHost.h"

class SamplePlayer;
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

    // The panels of a sample player that the deck draws: its loop rolls (4) and its link to the deck (5); null for
    // any other index. The maker every deck hands to the players' effects hosts.
    static juce::Component* createPlayerPanel (int index, SamplePlayer* player);

private:
    Turntable* deck;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TurntableEffectsHost)
};
