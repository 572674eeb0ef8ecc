#pragma once

#include "effects/dynamics/FFTProcessor.h"
#include "filters/CreativeFilter.h"
#include "framework/InternalPlugin.h"
#include "framework/SimpleLimiter.h"

#include <atomic>

// The filter effect "Kestro": the filter engine with its nineteen models behind four knob parameters whose
// names, ranges and defaults follow the selected model and mode, an LFO of its own in modulator slot 0, a
// side-chain input for audio-rate modulators, a limiter used only as the master processor and a spectrum
// analyser for the editor. The bit crusher, the glitch, the delay and the reverb embed it as their filter stage.
//
// Threads. Only the audio thread touches the engine's smoothed values and model pair: the message thread asks
// for new targets, a snap or a reset through flags that the next processHook serves. The message thread works
// on the engine's display model (response curve, display filter). Parameter changes that arrive on the audio
// thread raise a flag that a message-thread timer polls.
class KestroProcessor : public InternalPlugin, private juce::Timer
{
public:
    static constexpr int typeId = 2;
    static constexpr int numParameters = 11;
    static constexpr int maxResponsePoints = 500;
    // The weakest magnitude the response curve shows (about -24 dB).
    static constexpr float responseFloor = 0.0631f;

    enum ParameterIndex
    {
        enabledIndex = 0,
        mixIndex,
        freqIndex,
        resIndex,
        driveIndex,
        slopeIndex,
        modeIndex,
        lfoFreqIndex,
        lfoAmpIndex,
        lfoWarpIndex,
        lfoPhaseIndex
    };

    // The construction names of the parameters, in order: host names, learn ids and the names owners re-export.
    static const char* const parameterNames[numParameters];

    KestroProcessor();
    ~KestroProcessor() override;

    const juce::String getName() const override { return "Kestro"; }
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    ColorShiftingComponent* createUI() override;
    // A new response graph of this filter for an editor to own.
    void loadStateExtras (juce::ValueTree tree) override;
    void saveStateExtras (juce::ValueTree tree) override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void handleAsyncUpdate() override;
    void parameterValueChanged (int parameterIndex, float newValue) override;

    // Message thread. Selects the filter model (0..18); other types are ignored.
    void setTopology (int type);
    // Message thread. Selects the filter mode (1 "LP" .. 11).
    void setFilterMode (int mode);
    int getFilterMode() const noexcept { return engine.filterMode.load(); }
    int getTopology() const noexcept { return engine.getTypeInEffect(); }

    // Message thread. Recomputes the engine's response curve (attenuation in dB at mel positions (i + 1) / n).
    void refreshResponseCurve (int numPoints);

    // Knob relabelling for the model in effect, or for the given model, in the engine's mode.
    void relabelKnobs();
    void relabelKnobsForType (int type);

    // Gives a parameter the given display name and the knob's units, range, skew and default.
    static void shapeAfterKnob (MidiParam& p, const FilterKnobInfo& knob, const juce::String& shownAs);

    MidiParam& param (int index) const { return *params[index]; }

    SimpleLimiter limiter;
    float lastCutoff = -1.0f, lastResonance = -1.0f, lastSlope = -1.0f;
    double sampleRate = 44100.0;
    CreativeFilter engine;
    FFTProcessor analyser;

private:
    void timerCallback() override;
    void relabel (int type);
    // Sets the engine's four targets from parameters 2 to 5 (audio thread).
    void setEngineTargets() noexcept;
    void addLfoParameters();
    void registerAsParameterListener();
    void unregisterAsParameterListener();

    std::atomic<bool> targetsRequested{true}, snapRequested{true}, resetRequested{false};
    std::atomic<bool> parameterChangePending{false};
    bool listeningToParameters = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestroProcessor)
};
