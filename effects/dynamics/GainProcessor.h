#pragma once

#include "framework/InternalPlugin.h"
#include "ui/ColorShiftingComponent.h"

#include <memory>
#include <vector>

class QL_Slider;

// The simplest built-in effect: one "Gain" knob in decibels, ramped across each block.
class GainProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 43;

    GainProcessor();
    ~GainProcessor() override;

    const juce::String getName() const override { return "Gain"; }

    void prepareHook (double, int) override {}
    void processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    ColorShiftingComponent* createUI() override;

    // The linear gain reached at the end of the last block.
    float previousGain = 0.0f;
};

// The gain effect's panel: one knob per parameter of the processor.
class GainUI : public ColorShiftingComponent
{
public:
    explicit GainUI (InternalPlugin& processor);
    ~GainUI() override;

    void resized() override;

    const std::vector<std::unique_ptr<QL_Slider>>& getSliders() const noexcept { return sliders; }

private:
    std::vector<std::unique_ptr<QL_Slider>> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainUI)
};
