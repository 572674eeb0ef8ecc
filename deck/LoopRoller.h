#pragma once

#include "sampler/SamplePlayer.h"
#include "ui/ColorShiftingComponent.h"

class Turntable;

// The loop-roll strip of the deck or of a sample player. Until its cells and faders are drawn this is an empty
// view of its size.
class LoopRoller : public ColorShiftingComponent
{
public:
    explicit LoopRoller (Turntable* deck) : deck (deck)
    {
        setName ("Loop Roll");
        setComponentID ("LoopRoller");
        setSize (350, 200);
    }

    explicit LoopRoller (SamplePlayer* player) : player (player)
    {
        setName ("Loop Roll");
        setComponentID ("LoopRoll" + juce::String (player != nullptr ? player->getPlayerIndex() : 0));
        setSize (350, 200);
    }

    Turntable* getDeck() const noexcept { return deck; }
    SamplePlayer* getSampler() const noexcept { return player; }

private:
    Turntable* deck = nullptr;
    SamplePlayer* player = nullptr;
};
