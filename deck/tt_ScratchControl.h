#pragma once

#include "deck/Turntable.h"
#include "ui/ColorShiftingComponent.h"

// The deck's scratch, touch, friction and sensitivity controls. Until they are drawn this is an empty view of its
// size.
class tt_ScratchControl : public ColorShiftingComponent
{
public:
    explicit tt_ScratchControl (Turntable* deck) : deck (deck)
    {
        setName ("Scratch");
        setComponentID ("Scratch" + juce::String (deck != nullptr ? deck->getDeckIndex() : 0));
        setSize (150, 200);
    }

    Turntable* getDeck() const noexcept { return deck; }

private:
    Turntable* deck;
};
