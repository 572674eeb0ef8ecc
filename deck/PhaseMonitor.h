#pragma once

#include "framework/SharedTicker.h"
#include "ui/ColorShiftingComponent.h"

class Turntable;

// How far the deck's bar phase is off the host's: a bar from the centre toward the side the deck is off, none
// while they are within 1 % of a bar. Repainted every 100 ms.
class PhaseMonitor : public ColorShiftingComponent, public SharedTimer
{
public:
    explicit PhaseMonitor (Turntable* deck);
    ~PhaseMonitor() override;

    // The deck's offset from the host as a fraction of a bar in (0, 1], 0.5 when in phase.
    static float offsetOf (double deckPhase, double hostPhase) noexcept;

    void paint (juce::Graphics& g) override;
    void timerCallback() override { repaint(); }

private:
    Turntable* deck;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PhaseMonitor)
};
