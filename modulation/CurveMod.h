#pragma once

#include "modulation/AutoMod.h"
#include "modulation/Curve.h"

#include <atomic>

struct ClockRun;

// The curve modulator (code 6): plays a drawn Curve over "Length" measures, looped (free-running or locked to
// the transport) or, in one-shot mode, once per rise of the block's input level above triggerLevel, then held
// at its end until the level falls back.
//
// A block evaluates the curve under one try-lock of the curve's lock; while the editing side holds it, the
// block repeats the previous last output while the sweep and the loop clock still advance.
class CurveMod : public AutoMod, public juce::ChangeListener
{
public:
    enum Stage
    {
        waiting = 0,
        sweeping = 1,
        holding = 2
    };

    CurveMod();
    ~CurveMod() override;

    // Forwards changes of "Length", "Loop Mode", "Sync", "Range" and the curve as its own change message.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    float getPhase (const ModState* state) const;
    float getPhase() const;
    // One cycle in milliseconds.
    double getCycleMs() const;

    void setModState (ModState* state, bool restart) override;
    void modStateChanged (bool restart) override;
    void processMod (ModState* state) override;
    void loadFromTree (juce::ValueTree tree) override;
    void saveToTree (juce::ValueTree tree) override;
    juce::Component* createModUI() override;
    juce::Array<MidiParam*> getParams() override;

    std::atomic<float> lastInputLevel{0.0f};
    std::atomic<float> triggerLevel{0.5f};
    MidiParam lengthParam;
    Curve curve;

private:
    bool isLooping() const noexcept { return loopModeParam.getNormalisedValue() > 0.5f; }
    static void restartSweep (ModState& state) noexcept;
    // Evaluates the sorted points over a stretch of the loop's clock without a wrap into out.
    static void playRun (const ClockRun& run, const CurvePoint* const* sorted, int count, Curve::Scan& scan,
                         float* out) noexcept;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CurveMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveMod)
};
