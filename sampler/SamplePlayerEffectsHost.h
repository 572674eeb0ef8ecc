#pragma once

#include "rack/EffectsHost.h"

class SamplePlayer;

// A sample player's effects chain with the player's panels and rack rows. Every parameter of the player is
// mirrored into the host's own parameters, so that MIDI learn and parameter lists that go through an effects host
// reach the player.
class SamplePlayerEffectsHost : public EffectsHost
{
public:
    explicit SamplePlayerEffectsHost (SamplePlayer* player);
    ~SamplePlayerEffectsHost() override;

    juce::StringArray getPanelNames() override;
    juce::Component* createPanel (int index) override;
    void activate() override;
    // The player's mixing strip and transport panel (each in a holder), the "Control" row, one row per slot.
    void createRowComponents (juce::Array<juce::Component*>& components) override;

    SamplePlayer* getPlayer() const noexcept { return player; }

    // Makes the panels of a player that the deck's views draw, by panel index: the loop rolls (4, "Loop Roll") and
    // the link to the deck (5, "Turntable"). A deck sets it when it is built (any thread); without one those
    // panels are not made.
    using DeckPanelMaker = juce::Component* (*) (int index, SamplePlayer* player);
    static void setDeckPanelMaker (DeckPanelMaker maker) noexcept;

private:
    SamplePlayer* player;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayerEffectsHost)
};
