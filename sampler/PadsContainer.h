#pragma once

#include "ui/ColorShiftingComponent.h"

class SamplePlayer;

// The pads of the samplers riding on a deck. Until the pads are drawn this is an empty view of its final size.
class PadsContainer : public ColorShiftingComponent
{
public:
    PadsContainer (const juce::Array<SamplePlayer*>& players, int rows)
        : players (players), rows (rows)
    {
        setName ("Samplers");
        setSize (200, 80);
    }

    const juce::Array<SamplePlayer*>& getPlayers() const noexcept { return players; }
    int getNumRows() const noexcept { return rows; }

private:
    juce::Array<SamplePlayer*> players;
    int rows;
};
