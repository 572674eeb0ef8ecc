#pragma once

#include "framework/InternalPlugin.h"
#include "ui/ColorShiftingComponent.h"

#include <functional>

namespace ql::test
{
// A processor base with an identity hook (or the given one) and an empty panel, for tests of the base.
struct PlainProcessor : public InternalPlugin
{
    using Hook = std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&)>;

    PlainProcessor() = default;
    explicit PlainProcessor (const BusesProperties& buses) : InternalPlugin (buses) {}

    void prepareHook (double sampleRate, int blockSize) override
    {
        preparedRate = sampleRate;
        preparedBlock = blockSize;
    }

    void processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        if (hook)
            hook (buffer, midi);
    }

    ColorShiftingComponent* createUI() override { return new ColorShiftingComponent(); }

    Hook hook;
    double preparedRate = 0.0;
    int preparedBlock = 0;
};
} // namespace ql::test
