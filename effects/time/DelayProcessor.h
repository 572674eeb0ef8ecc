#pragma once

#include "effects/time/DelayTap.h"
#include "framework/InternalPlugin.h"

#include <array>
#include <memory>
#include <optional>

// The built-in delay: two echo taps, each with its own ring of ten seconds, a tempo-synced time and offset,
// feedback, gain, pan and a band-pass filter (a whole Kestro) whose cutoff a built-in LFO sweeps. The
// recirculating signal is taken before the filter, so each echo is coloured once on its way out. "Wet" and
// "Dry" mix; each output channel gets the mono sum of a tap placed by its pan.
class DelayProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 4;
    static constexpr int numTaps = 2;
    static constexpr int parametersPerTap = 9;
    static constexpr double lineSeconds = 10.0;
    // The longest pause between blocks after which old echoes are still played on.
    static constexpr juce::int64 maxPauseMs = 500;

    enum ParameterIndex
    {
        enabledIndex = 0,
        wetIndex,
        dryIndex,
        firstTapIndex
    };

    // Offsets of a tap's parameters from its first one.
    enum TapParameter
    {
        gainOffset = 0,
        feedbackOffset,
        timeOffset,
        offsetOffset,
        panOffset,
        sweepOffset,
        resOffset,
        filterGainOffset,
        filterShapeOffset
    };

    static int tapParameterIndex (int tap, int offset) noexcept { return firstTapIndex + tap * parametersPerTap + offset; }

    DelayProcessor();
    ~DelayProcessor() override;

    const juce::String getName() const override { return "Delay"; }
    double getTailLengthSeconds() const override { return 10.0; }
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    juce::AudioProcessorEditor* createEditor() override;
    ColorShiftingComponent* createUI() override;
    void loadStateExtras (juce::ValueTree tree) override;
    void saveStateExtras (juce::ValueTree tree) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // The delay and offset of each tap from "Time" and "Offset", at the shared sample rate and tempo.
    void computeDelayTimes();
    // Renames and reshapes the tap parameters that mirror the filters' knobs after the filters' knob set.
    void relabelFilterParameters();

    MidiParam& param (int index) const { return *params[index]; }
    MidiParam& tapParam (int tap, int offset) const { return param (tapParameterIndex (tap, offset)); }
    DelayTap& getTap (int tap) noexcept { return *taps[(size_t) tap]; }

    std::array<std::unique_ptr<DelayTap>, numTaps> taps;
    juce::int64 lastProcessTime = 0;
    // Where the host's transport stood, in quarter notes, at the end of the last block played while it ran.
    std::optional<double> transportBlockEnd;
    float previousDryGain = 0.0f;

private:
    void processTap (int tap, juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, float wetGain);
    bool isFilterSource (juce::ChangeBroadcaster* source) const;
    // Whether more than maxPauseMs went by without blocks before this one of n samples.
    bool pausedBeforeBlock (int n) noexcept;

    juce::MidiBuffer tapMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayProcessor)
};
