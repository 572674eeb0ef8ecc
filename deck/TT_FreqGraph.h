#pragma once

#include "deck/SpeedHistory.h"
#include "ui/SyncRepaintComponent.h"

#include <array>

class Turntable;

// The deck's recent platter speeds as a line around the middle (up for forward play), filled toward it.
class TT_FreqGraph : public SyncRepaintComponent
{
public:
    explicit TT_FreqGraph (Turntable* deck) : deck (deck) {}

    void paint (juce::Graphics& g) override;

private:
    Turntable* deck;
    std::array<float, SpeedHistory::capacity> history{};
    juce::Path outline, area;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TT_FreqGraph)
};
