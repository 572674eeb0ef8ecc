#pragma once

#include "ui/ColorShiftingComponent.h"

class SamplePlayer;

// A sample player's tempo, pitch and speed controls with its sync switches. Until they are drawn this is an empty
// view of its size.
class SyncControl : public ColorShiftingComponent
{
public:
    explicit SyncControl (SamplePlayer* player) : player (player)
    {
        setName ("Tempo & Key");
        setSize (180, 150);
    }

    SamplePlayer* getSampler() const noexcept { return player; }

private:
    SamplePlayer* player;
};
