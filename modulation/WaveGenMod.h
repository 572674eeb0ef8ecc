#pragma once

#include "framework/PolledRequest.h"
#include "modulation/AutoMod.h"
#include "modulation/WaveGenerator.h"

#include <atomic>
#include <memory>

// The LFO modulator (code 1): reads a periodic shape from its own waveform source at a rate in hertz or in
// measures of the transport, running free from each state's phase or locked to the transport position.
class WaveGenMod : public AutoMod
{
public:
    WaveGenMod();
    ~WaveGenMod() override;

    void processMod (ModState* state) override;
    void loadFromTree (juce::ValueTree tree) override;
    void saveToTree (juce::ValueTree tree) override;
    juce::Component* createModUI() override;
    juce::Array<MidiParam*> getParams() override;

    // Gives the generator the current rate. Nothing while the shared sample rate is unknown.
    void updateRate();
    // The rate in hertz that the last updateRate computed.
    double getRateHz() const noexcept { return rateHz.load (std::memory_order_relaxed); }

    std::shared_ptr<WaveGenerator> generator;
    MidiParam freqParam;
    MidiParam ampParam;
    MidiParam offsetParam;
    MidiParam phaseParam;
    MidiParam skewParam;

private:
    std::atomic<double> rateHz { 1.0 };
    // Sets "Freq" back to hertz on the message thread when the audio thread met another unit.
    PolledRequest unitReset;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveGenMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenMod)
};
