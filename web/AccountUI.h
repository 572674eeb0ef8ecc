#pragma once

#include "ui/ColorShiftingComponent.h"

class InternalPlugin;

// The account screens of the signed-in user. For now an empty 300 x 200 panel.
class AccountUI : public ColorShiftingComponent
{
public:
    explicit AccountUI (InternalPlugin*)
    {
        setSize (300, 200);
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountUI)
};
