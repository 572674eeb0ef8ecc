#pragma once

#include "effects/dynamics/ChanceSequence.h"
#include "framework/ChannelStrip.h"
#include "framework/InternalPlugin.h"
#include "modulation/ADSRMod.h"

// The built-in effect "Chance Gate": sixteen sixteenth-note steps run with the host position; at each new step a
// draw against the step's probability opens the gate (the envelope restarts its attack) or closes it (the
// envelope is released). The envelope's level drives the "Volume" of a channel strip that the audio passes
// through, linearly in dB: -80 dB at level 0, +6 dB at level 1.
class GaterProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 32;
    // Host positions at or beyond this many quarter notes (or not finite) count as 0.
    static constexpr double maxPositionQuarters = 268435456.0; // 2^28

    enum ParameterIndex
    {
        attackIndex = 0,
        releaseIndex,
        numParameters
    };

    GaterProcessor();
    ~GaterProcessor() override;

    const juce::String getName() const override { return "Chance Gate"; }
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) override;
    ColorShiftingComponent* createUI() override;
    void loadStateExtras (juce::ValueTree tree) override;
    void saveStateExtras (juce::ValueTree tree) override;

    // The step (-15..15) of a position in quarter notes: truncated sixteenths, remainder with the dividend's sign.
    static int stepAt (float quarters) noexcept;

    ChannelStrip strip{juce::String()};
    ChanceSequence sequence;
    ADSRMod envelope;
    float lastPosition = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GaterProcessor)
};
