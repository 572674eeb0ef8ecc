#pragma once

#include "ui/ColorShiftingComponent.h"

class InternalPlugin;

// The modulation rack row of a processor, shown under its panel. For now an empty row.
class ModRow : public ColorShiftingComponent
{
public:
    explicit ModRow (InternalPlugin*)
    {
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModRow)
};
