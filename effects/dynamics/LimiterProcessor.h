#pragma once

#include "framework/InternalPlugin.h"
#include "framework/SimpleLimiter.h"

// The rack's limiter: the peak limiter every processor carries, as an effect of its own with its threshold and
// its attack and release times as knobs.
class LimiterProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 16;

    enum ParameterIndex
    {
        thresholdIndex = 0,
        attackIndex,
        releaseIndex,
        numParameters
    };

    LimiterProcessor();
    ~LimiterProcessor() override;

    const juce::String getName() const override { return "Limiter"; }
    void prepareHook (double sampleRate, int blockSize) override;
    // Takes the knobs into the limiter (times in samples at the current rate) and limits the block in place.
    void processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    ColorShiftingComponent* createUI() override;

    SimpleLimiter limiter;

private:
    double rate = 44100.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterProcessor)
};
