#pragma once

#include "effects/time/KestroProcessor.h"
#include "effects/time/PreDelayLine.h"
#include "framework/InternalPlugin.h"

#include <array>
#include <atomic>

// The algorithmic reverb: JUCE's reverb (kept at its 44.1 kHz tunings whatever the host rate), then an embedded
// Kestro whose cutoff a built-in LFO sweeps, then the pre-delay. The hook adds half the delayed, filtered reverb
// to the input; the base's dry/wet stage then mixes by "Mix".
//
// Threads. JUCE's reverb does not lock its settings against processing, so parameter changes (from any thread)
// only store the new settings and raise a flag; the next processHook hands them to the reverb.
class ReverbProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 10;
    static constexpr int numParameters = 17;

    enum ParameterIndex
    {
        mixIndex = 0,
        preDelayIndex,
        sizeIndex,
        dampingIndex,
        widthIndex,
        freezeIndex,
        firstFilterIndex,
        filterFreqIndex = firstFilterIndex + KestroProcessor::freqIndex,
        filterResIndex = firstFilterIndex + KestroProcessor::resIndex,
        lfoRateIndex = firstFilterIndex + KestroProcessor::slopeIndex,
        lfoAmountIndex = firstFilterIndex + KestroProcessor::modeIndex,
        lfoSkewIndex = firstFilterIndex + KestroProcessor::lfoFreqIndex,
        lfoPhaseIndex = firstFilterIndex + KestroProcessor::lfoAmpIndex
    };

    ReverbProcessor();
    ~ReverbProcessor() override;

    const juce::String getName() const override { return "Reverb"; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    ColorShiftingComponent* createUI() override;
    void loadStateExtras (juce::ValueTree tree) override;
    void saveStateExtras (juce::ValueTree tree) override;
    void parameterValueChanged (int parameterIndex, float newValue) override;

    MidiParam& param (int index) const { return *params[index]; }
    // The reverb's settings as the audio thread last gave them.
    juce::Reverb::Parameters getReverbParameters() const { return reverb.getParameters(); }

    KestroProcessor filter;

private:
    juce::Reverb reverb;
    juce::Reverb::Parameters reverbParameters;
    juce::AudioBuffer<float> workBuffer{2, 0};
    PreDelayLine preDelay;

    // Settings waiting for the next block: room size, damping, width, freeze.
    std::array<std::atomic<float>, 4> pendingSettings;
    std::atomic<bool> settingsRequested{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbProcessor)
};
