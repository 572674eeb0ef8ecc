#pragma once

#include "effects/time/WaveGenProcessor.h"
#include "framework/InternalPlugin.h"

// The built-in tremolo: multiplies the stereo signal by a gain curve taken from an embedded LFO,
// g = 0.5 (lfo + 1 - depth), where the LFO's amplitude is the depth itself.
class TremoloProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 37;

    enum ParameterIndex
    {
        mixIndex = 0,
        depthIndex,
        freqIndex,
        skewIndex,
        numParameters
    };

    TremoloProcessor();
    ~TremoloProcessor() override;

    const juce::String getName() const override { return "Tremolo"; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;
    ColorShiftingComponent* createUI() override;
    void loadStateExtras (juce::ValueTree tree) override;
    void saveStateExtras (juce::ValueTree tree) override;

    WaveGenProcessor lfo;
    // The LFO's own two-channel buffer, sized in prepare.
    juce::AudioBuffer<float> lfoBuffer;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TremoloProcessor)
};
