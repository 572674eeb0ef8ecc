#pragma once

#include "effects/time/WaveGenProcessor.h"
#include "framework/InternalPlugin.h"

// The built-in flanger: a short stereo delay line (1.5 ms plus up to "Depth") swept by an embedded LFO, read with
// four-point cubic interpolation, fed back into itself, widened by a mid/side "Spread" and mixed half and half
// with the dry signal. Every tenth wet sample of channels 0 and 1 feeds scope queues 0 and 1.
class FlangerProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 8;

    enum ParameterIndex
    {
        mixIndex = 0,
        depthIndex,
        feedbackIndex,
        freqIndex,
        warpIndex,
        toneIndex,
        toneDepthIndex,
        spreadIndex,
        numParameters
    };

    FlangerProcessor();
    ~FlangerProcessor() override;

    const juce::String getName() const override { return "Flanger"; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;
    ColorShiftingComponent* createUI() override;
    void loadStateExtras (juce::ValueTree tree) override;
    void saveStateExtras (juce::ValueTree tree) override;

    // Half the modulation depth (samples) of the previous block.
    float previousDepth = 0.0f;
    juce::AudioBuffer<float> delayRing { 2, 2048 };
    juce::AudioBuffer<float> workBuffer { 2, 512 };
    float writePosition = 0.0f;
    int scopePhase = 0;
    WaveGenProcessor lfo;
    juce::AudioBuffer<float> lfoBuffer { 2, 512 };

private:
    // The LFO renders at full scale; "Feedback" keeps its 0 to 50 range.
    void shapeAfterLoad();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlangerProcessor)
};
