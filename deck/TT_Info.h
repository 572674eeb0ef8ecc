#pragma once

#include "framework/SharedTicker.h"
#include "ui/ColorShiftingComponent.h"

class Turntable;

// The deck panel's information block: three placeholder rows (the deck keeps no track data of its own), repainted
// every 100 ms.
class TT_Info : public ColorShiftingComponent, public SharedTimer
{
public:
    explicit TT_Info (Turntable* deck);
    ~TT_Info() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override { repaint(); }

private:
    Turntable* deck;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TT_Info)
};
