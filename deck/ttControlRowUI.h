#pragma once

#include "ui/ColorShiftingComponent.h"

class SamplePlayer;

// A sample player's link to the deck. Until its platter and sliders are drawn this is an empty view of its size.
class ttControlRowUI : public ColorShiftingComponent
{
public:
    explicit ttControlRowUI (SamplePlayer* player) : player (player)
    {
        setName ("Turntable Link");
        setSize (130, 100);
    }

    SamplePlayer* getSampler() const noexcept { return player; }

private:
    SamplePlayer* player;
};
