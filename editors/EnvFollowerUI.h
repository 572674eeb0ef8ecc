#pragma once

#include "ui/ColorShiftingComponent.h"

class EnvFollowerProcessor;

// The envelope follower's panel. For now an empty panel; its sliders and envelope graph come with the effect
// editors.
class EnvFollowerUI : public ColorShiftingComponent
{
public:
    explicit EnvFollowerUI (EnvFollowerProcessor& processorToShow) : processor (processorToShow) {}

    EnvFollowerProcessor& processor;
};
