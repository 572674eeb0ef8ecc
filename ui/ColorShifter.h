#pragma once

#include "ui/ColorShiftingComponent.h"

// The seed-colour chooser opened from the main menu. For now an empty panel that the bar places and focuses.
class ColorShifter : public ColorShiftingComponent
{
public:
    explicit ColorShifter (juce::Colour)
    {
        setWantsKeyboardFocus (true);
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShifter)
};
