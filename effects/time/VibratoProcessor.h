#pragma once

#include "effects/time/SweptDelayLine.h"
#include "effects/time/WaveGenProcessor.h"
#include "framework/InternalPlugin.h"

// The built-in vibrato: a two-second stereo delay line whose read head an embedded LFO sweeps between 0 and
// twice the delay, so the pitch of the whole signal wobbles. The wet signal replaces the block.
class VibratoProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 38;

    enum ParameterIndex
    {
        mixIndex = 0,
        delayIndex,
        depthIndex,
        freqIndex,
        warpIndex,
        numParameters
    };

    VibratoProcessor();
    ~VibratoProcessor() override;

    const juce::String getName() const override { return "Vibrato"; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;
    ColorShiftingComponent* createUI() override;
    void loadStateExtras (juce::ValueTree tree) override;
    void saveStateExtras (juce::ValueTree tree) override;

    // The delay line, its readers (anti-aliasing off) and its positions.
    SweptDelayLine line { false, true };
    juce::AudioBuffer<float> workBuffer { 2, 512 };
    WaveGenProcessor lfo;
    // The LFO's own two-channel buffer; channel 0 holds its last block.
    juce::AudioBuffer<float> lfoBuffer { 2, 512 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VibratoProcessor)
};
