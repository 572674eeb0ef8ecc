#pragma once

#include "ui/ColorShiftingComponent.h"

class InternalPlugin;

// The row of favourite presets under the top bar. For now an empty row that the bar places and shows.
class PresetQuickLaunch : public ColorShiftingComponent
{
public:
    explicit PresetQuickLaunch (InternalPlugin*)
    {
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetQuickLaunch)
};
