#pragma once

#include "ui/ColorShiftingComponent.h"

class InternalPlugin;

// The browser of the processor's presets. For now an empty 300 x 200 panel.
class PresetBrowserLayout : public ColorShiftingComponent
{
public:
    explicit PresetBrowserLayout (InternalPlugin*)
    {
        setSize (300, 200);
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserLayout)
};
