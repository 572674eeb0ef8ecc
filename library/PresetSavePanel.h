#pragma once

#include "ui/ColorShiftingComponent.h"

class InternalPlugin;

// The panel that saves the processor's current preset. For now an empty 300 x 200 panel.
class PresetSavePanel : public ColorShiftingComponent
{
public:
    explicit PresetSavePanel (InternalPlugin*)
    {
        setSize (300, 200);
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSavePanel)
};
