#pragma once

#include "ui/ColorShiftingComponent.h"

class SamplePlayer;

// The transport panel of one sample player. Until its controls are drawn this is an empty view of its size.
class SamplePlayerUI : public ColorShiftingComponent
{
public:
    explicit SamplePlayerUI (SamplePlayer& owner) : player (owner)
    {
        setName ("Transport");
        setSize (300, 180);
    }

    SamplePlayer& getPlayer() noexcept { return player; }

private:
    SamplePlayer& player;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayerUI)
};
