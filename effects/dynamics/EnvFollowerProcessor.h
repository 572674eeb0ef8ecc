#pragma once

#include "framework/InternalPlugin.h"
#include "framework/LockFreeQueue.h"
#include "modulation/ADSRMod.h"

// The built-in effect "Envelope Follower": runs an ADSR envelope from the input level against "Threshold" for
// its panel and leaves the audio as it is. Six of the envelope's parameters are exported as its own.
//
// Once per block it pushes the block's level (linear) to levelQueue and the envelope's level to envelopeQueue.
class EnvFollowerProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 1;

    enum ParameterIndex
    {
        modeIndex = 0,
        thresholdIndex,
        attackIndex,
        decayIndex,
        sustainIndex,
        releaseIndex,
        attackSlopeIndex,
        releaseSlopeIndex,
        numParameters
    };

    EnvFollowerProcessor();
    ~EnvFollowerProcessor() override;

    const juce::String getName() const override { return "Envelope Follower"; }
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) override;
    ColorShiftingComponent* createUI() override;
    void parameterValueChanged (int parameterIndex, float newValue) override;

    std::atomic<float> envelopeLevel{0.0f};
    std::atomic<float> envelopeLevelCopy{0.0f};
    float previousLevel = 0.0f;
    float previousLevelCopy = 0.0f;
    LockFreeQueue::Ptr levelQueue;
    LockFreeQueue::Ptr envelopeQueue;
    ADSRMod envelope;
    std::atomic<float> rmsLeft{0.0f};
    std::atomic<float> rmsRight{0.0f};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollowerProcessor)
};
