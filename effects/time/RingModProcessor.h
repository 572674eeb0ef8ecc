#pragma once

#include "effects/time/ChorusProcessor.h"
#include "effects/time/FlangerProcessor.h"
#include "effects/time/WaveGenProcessor.h"
#include "effects/time/WiveloProcessor.h"
#include "framework/InternalPlugin.h"

// The ring modulator: multiplies the input by twice an embedded LFO (the carrier), then runs the product through
// its own flanger, chorus and Wivelo widener, each switched on or off. The carrier's controls and a selection of
// each effect's parameters are mirrored among its own, so one parameter list and one preset cover the chain.
class RingModProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 35;

    enum ParameterIndex
    {
        enabledIndex = 0,
        mixIndex,
        freqIndex,
        warpIndex,
        phaseIndex,
        toneIndex,
        toneDepthIndex,
        flangerEnableIndex,
        flangerMixIndex,
        flangerFreqIndex,
        flangerFeedbackIndex,
        chorusEnableIndex,
        chorusMixIndex,
        chorusFreqIndex,
        chorusDepthIndex,
        stereoEnableIndex,
        stereoMixIndex,
        stereoWidthIndex,
        stereoMinIndex,
        stereoMaxIndex,
        numParameters
    };

    RingModProcessor();
    ~RingModProcessor() override;

    const juce::String getName() const override { return "RingMod"; }
    bool isBusy() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;
    ColorShiftingComponent* createUI() override;
    void loadStateExtras (juce::ValueTree tree) override;
    void saveStateExtras (juce::ValueTree tree) override;

    WaveGenProcessor carrier;
    WiveloProcessor widener;
    FlangerProcessor flanger;
    ChorusProcessor chorus;
    juce::AudioBuffer<float> carrierBuffer { 2, 1000 };
    juce::AudioBuffer<float> workBuffer { 2, 1000 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RingModProcessor)
};
