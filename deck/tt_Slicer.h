#pragma once

#include "deck/Turntable.h"
#include "ui/ColorShiftingComponent.h"

// The deck's slice buttons over its last bars. Until they are drawn this is an empty view of its size.
class tt_Slicer : public ColorShiftingComponent
{
public:
    explicit tt_Slicer (Turntable* deck) : deck (deck)
    {
        setName ("Slicer");
        setComponentID ("Slicer" + juce::String (deck != nullptr ? deck->getDeckIndex() : 0));
        setSize (350, 200);
    }

    Turntable* getDeck() const noexcept { return deck; }

private:
    Turntable* deck;
};
