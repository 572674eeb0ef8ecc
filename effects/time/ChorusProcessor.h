#pragma once

#include "effects/time/SweptDelayLine.h"
#include "effects/time/WaveGenProcessor.h"
#include "framework/InternalPlugin.h"

// The built-in chorus: the vibrato's swept delay line (one second long, read with anti-aliasing) mixed with the
// dry signal inside the effect, 0.7 (dry + delayed). The LFO's amplitude is the chorus's "Depth".
class ChorusProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 15;

    enum ParameterIndex
    {
        mixIndex = 0,
        freqIndex,
        delayIndex,
        depthIndex,
        stereoIndex,
        numParameters
    };

    ChorusProcessor();
    ~ChorusProcessor() override;

    const juce::String getName() const override { return "Chorus"; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;
    ColorShiftingComponent* createUI() override;
    void loadStateExtras (juce::ValueTree tree) override;
    void saveStateExtras (juce::ValueTree tree) override;
    // "Stereo" sets the LFO generator's stereo flag; every other parameter is the framework's.
    void parameterValueChanged (int parameterIndex, float newValue) override;

    SweptDelayLine line { true, false };
    juce::AudioBuffer<float> workBuffer { 2, 512 };
    WaveGenProcessor lfo;
    juce::AudioBuffer<float> lfoBuffer { 2, 512 };

private:
    // "Depth" is the LFO's amplitude shown in percent.
    void shapeDepth();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChorusProcessor)
};
