#pragma once

#include "ui/ColorShiftingComponent.h"

class InternalPlugin;

// The top bar's notification overlay for a processor. For now it shows nothing; the bar only adds it hidden.
class NotificationScreen : public ColorShiftingComponent
{
public:
    explicit NotificationScreen (InternalPlugin*)
    {
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationScreen)
};
