#pragma once

#include "framework/LinearRamp.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>

// Per-sample peak limiter working in place on blocks of any channel count. One gain, common to all
// channels, follows a held peak level: it falls over an attack ramp and rises over a release ramp, both
// counted in samples. The settings are single atomic words: the message thread (control strip, state
// loading) writes them while the audio thread reads them once per block.
class SimpleLimiter : public juce::ChangeBroadcaster
{
public:
    static constexpr float defaultThresholdDb = -6.0f;
    static constexpr float defaultLoadedAttack = 250.0f;
    static constexpr float defaultRelease = 10000.0f;
    // Longest attack or release accepted from saved state, in samples (the largest float that still
    // counts samples exactly).
    static constexpr float maxRampSamples = 16777216.0f;

    SimpleLimiter() = default;
    ~SimpleLimiter() override = default;

    void setThreshold (float dB) noexcept;
    // Also sets the hold length to the truncated half of the attack.
    void setAttack (float samples) noexcept;
    void setRelease (float samples) noexcept;

    // Limits the block in place. Audio thread; allocates nothing.
    void process (juce::AudioBuffer<float>& block) noexcept;

    // Reads "useLimiter", "limThreshold", "limAtt" and "limRel" (each with its default when absent, and
    // when not a finite number) and sends a change message. The hold length keeps its value.
    void loadState (const juce::ValueTree& tree);
    // Writes the same four properties into the tree, leaving its other properties alone.
    void saveState (juce::ValueTree& tree) const;

    std::atomic<bool> enabled { true };
    LinearRamp gainRamp;
    std::atomic<float> attackSamples { 100.0f };
    std::atomic<float> releaseSamples { defaultRelease };
    std::atomic<float> thresholdDb { defaultThresholdDb };
    std::atomic<float> currentGain { 1.0f };
    bool attacking = true;
    // The held peak starts at silence, so a fresh limiter does not duck a quiet signal.
    float heldPeakDb = -100.0f;
    int32_t holdCounter = 0;
    std::atomic<int32_t> holdLength { 50 };

private:
    // The linear peak behind heldPeakDb, and the heldPeakDb it stands for (a different heldPeakDb was set
    // from outside, and the linear peak is not used until the held peak is renewed).
    float heldPeakLinear = 0.0f;
    float knownHeldPeakDb = -100.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleLimiter)
};
