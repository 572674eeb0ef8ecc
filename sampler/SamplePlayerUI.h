#pragma once

#include "ui/ColorShiftingComponent.h"

class SamplePlayer;

// The panel of one sample player. For now an empty panel: the sampler's views fill it.
class SamplePlayerUI : public ColorShiftingComponent
{
public:
    explicit SamplePlayerUI (SamplePlayer& owner) : player (owner) {}

    SamplePlayer& getPlayer() noexcept { return player; }

private:
    SamplePlayer& player;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayerUI)
};
