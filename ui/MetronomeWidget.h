#pragma once

#include "ui/ColorShiftingComponent.h"

// The top bar's metronome. For now an empty strip; the bar places it only while it is visible.
class MetronomeWidget : public ColorShiftingComponent
{
public:
    MetronomeWidget()
    {
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeWidget)
};
