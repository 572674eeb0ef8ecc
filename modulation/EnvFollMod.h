#pragma once

#include "modulation/AutoMod.h"

#include <array>

// The envelope follower (code 2): the input level in dB, mapped from the window envRangeMin..envRangeMax to
// 0..1, held for "Hold" ms after each peak and smoothed with the attack and release times.
class EnvFollMod : public AutoMod
{
public:
    EnvFollMod();

    void processMod (ModState* state) override;
    void loadFromTree (juce::ValueTree tree) override;
    void saveToTree (juce::ValueTree tree) override;
    juce::Component* createModUI() override;
    juce::Array<MidiParam*> getParams() override;

    // The window in dB; the editor writes it on the message thread.
    std::atomic<float> envRangeMin{-60.0f};
    std::atomic<float> envRangeMax{0.0f};

    MidiParam attackParam;
    MidiParam releaseParam;
    MidiParam attackSlopeParam;
    MidiParam releaseSlopeParam;
    MidiParam holdParam;

private:
    std::array<MidiParam*, 5> ownParams() noexcept;

    JUCE_DECLARE_WEAK_REFERENCEABLE (EnvFollMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollMod)
};
