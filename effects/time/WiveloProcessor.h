#pragma once

#include "framework/InternalPlugin.h"

// The stereo widener "Wivelo". For now only its first two parameters exist ("Mix", sharing the base's dry/wet
// stage, and "Width"), and the block passes unchanged: the spectral widening comes with the widener itself.
// The bit crusher embeds one and drives both parameters from the audio thread.
class WiveloProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 54;

    enum ParameterIndex
    {
        mixIndex = 0,
        widthIndex
    };

    WiveloProcessor();

    const juce::String getName() const override { return "Wivelo"; }
    void prepareHook (double, int) override {}
    void processHook (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    ColorShiftingComponent* createUI() override;

    MidiParam& param (int index) const { return *params[index]; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WiveloProcessor)
};
