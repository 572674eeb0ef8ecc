#pragma once

#include "deck/MouseScratcher.h"
#include "ui/SyncRepaintComponent.h"

class Turntable;

// The deck's platter: a disc that turns once per bar, with the waveform around the play position as a ring and a
// needle at the play position. Dragging on it scratches the deck: its rim moves with the hand.
class TT_DiscUI : public SyncRepaintComponent
{
public:
    explicit TT_DiscUI (Turntable* deck);
    ~TT_DiscUI() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    MouseScratcher& getScratcher() noexcept { return scratcher; }

private:
    // The drag as platter travel in samples.
    double scratchPosition (const juce::MouseEvent& e) const;

    Turntable* deck;
    MouseScratcher scratcher;
    juce::Path ticks, rim;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TT_DiscUI)
};
