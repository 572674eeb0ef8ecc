#pragma once

#include "ui/ColorShiftingComponent.h"

// The audio and MIDI device settings of the standalone program. For now an empty panel.
class AudioSettingsLayout : public ColorShiftingComponent
{
public:
    explicit AudioSettingsLayout (juce::AudioDeviceManager&)
    {
        setSize (300, 200);
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSettingsLayout)
};
