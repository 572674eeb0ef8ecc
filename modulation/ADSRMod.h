#pragma once

#include "modulation/AutoMod.h"

#include <array>

// The attack-decay-sustain-release envelope (code 3). In a modulator list it is gated by the block's input
// level against triggerLevel; owners that hold it as a member drive it with noteOn / noteOff and read it with
// getNextValue or applyToBuffer. Each state carries its own envelope; the direct operations use currentState.
class ADSRMod : public AutoMod, public juce::ChangeListener
{
public:
    enum Stage
    {
        idle = 0,
        attack = 1,
        decay = 2,
        sustain = 3,
        release = 4
    };

    ADSRMod();
    ~ADSRMod() override;

    void setModState (ModState* state, bool restart) override;
    void modStateChanged (bool restart) override;
    void processMod (ModState* state) override;
    void loadFromTree (juce::ValueTree tree) override;
    void saveToTree (juce::ValueTree tree) override;
    juce::Component* createModUI() override;
    juce::Array<MidiParam*> getParams() override;

    // Rates of 0 or below are ignored.
    void setSampleRate (int rate);
    float getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    void updateStageTimes();

    void noteOn (bool restart, ModState* state = nullptr);
    void noteOff (bool withRelease);
    float getNextValue (int numSamples);
    void applyToBuffer (juce::AudioBuffer<float>& buffer);
    void reset();
    bool isActive() const;
    float getCurrentLevel() const;
    float levelAt (const ModState& state) const;
    float findStagePosition (ModState* state = nullptr) const;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    std::shared_ptr<MySharedData> sharedTransport;
    std::atomic<float> attackTime{1000.0f}, decayTime{1000.0f}, releaseTime{1000.0f};
    std::atomic<float> lastInputLevel{0.0f};
    std::atomic<float> triggerLevel{0.5f};
    std::atomic<float> sustainLevel{0.0f};
    std::atomic<float> sampleRate{44100.0f};
    std::atomic<float> outputLevel{0.0f};
    // The curves' middle control points, derived from the slopes with the stage times.
    std::atomic<float> attackCurve{0.5f}, decayCurve{0.5f}, releaseCurve{0.5f};
    // When false the attack runs straight into the sustain stage, skipping the decay.
    std::atomic<bool> decayStageEnabled{true};

    MidiParam attackParam;
    MidiParam decayParam;
    MidiParam sustainParam;
    MidiParam releaseParam;
    MidiParam attackSlopeParam;
    MidiParam decaySlopeParam;
    MidiParam releaseSlopeParam;

    // The derived values read once per block (or per call) by the per-sample loops.
    struct Shape
    {
        float attack, decay, release, sustain;
        float attackCurve, decayCurve, releaseCurve;
        float msPerSample;
        bool decayEnabled;
    };

private:
    Shape currentShape() const noexcept;
    ModState* current() const noexcept { return currentState.get(); }
    std::array<MidiParam*, 7> ownParams() noexcept;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ADSRMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSRMod)
};
