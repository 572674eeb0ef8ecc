#pragma once

#include "framework/MySharedData.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

// The device selector of the "Audio & Midi" window: passes every colour set on it down to its children and
// grandchildren, with green slider thumbs.
class QL_AudioDevSelector : public juce::AudioDeviceSelectorComponent
{
public:
    explicit QL_AudioDevSelector (juce::AudioDeviceManager& manager);
    void colourChanged() override;
};

// The standalone program's "Audio & Midi" window content: 400 x 500, the selector inset by 10 pixels.
class AudioSettingsLayout : public juce::Component
{
public:
    explicit AudioSettingsLayout (juce::AudioDeviceManager& manager);
    ~AudioSettingsLayout() override;

    void resized() override;

    QL_AudioDevSelector& getSelector() noexcept { return *selector; }

private:
    juce::AudioDeviceManager& deviceManager;
    std::shared_ptr<MySharedData> sharedData;
    std::unique_ptr<QL_AudioDevSelector> selector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSettingsLayout)
};
