#pragma once

#include "ui/ColorShiftingComponent.h"

class SamplePlayer;

// The hot-cue row of a sampler (or of none). Until the cue row is drawn this is an empty view of its size.
class CueControlUI : public ColorShiftingComponent
{
public:
    explicit CueControlUI (SamplePlayer* player) : player (player)
    {
        setName ("Sampler Cues");
        setSize (300, 100);
    }

    SamplePlayer* getSampler() const noexcept { return player; }

private:
    SamplePlayer* player;
};
