#pragma once

#include "framework/InternalPlugin.h"
#include "framework/LinearRamp.h"
#include "framework/LockFreeQueue.h"
#include "framework/PolledRequest.h"
#include "modulation/WaveGenerator.h"

#include <array>
#include <atomic>
#include <memory>

class WaveGeneratorGraph;

// The LFO that effects embed: renders a low-frequency waveform into its buffer, running free, locked to the
// transport or at a pitch, with phase offset, amplitude, skew and hard sync to a higher ratio whose jumps are
// smoothed by band-limited step residuals. Feeds a scope queue for its graph. Has no editor of its own.
class WaveGenProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 9;
    static constexpr int maxKernelLength = 4096;

    enum ParameterIndex
    {
        freqIndex = 0,
        ampIndex,
        warpIndex,
        phaseIndex,
        toneIndex,
        toneDepthIndex,
        pitchOffsetIndex,
        numParameters
    };

    // A pending (delay >= 0) or running (position >= 0) band-limited step correction.
    struct StepEvent
    {
        double delay = -1.0;
        double position = -1.0;
        float stepLeft = 0.0f, stepRight = 0.0f, rampLeft = 0.0f, rampRight = 0.0f;
        float level = 0.0f;

        bool isPending() const noexcept { return delay >= 0.0 && position < 0.0; }
        bool isFree() const noexcept { return delay < 0.0 && position < 0.0; }
        void clear() noexcept { *this = StepEvent(); }
    };

    WaveGenProcessor();
    ~WaveGenProcessor() override;

    const juce::String getName() const override { return "LFO"; }
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    ColorShiftingComponent* createUI() override { return nullptr; }
    void loadStateExtras (juce::ValueTree tree) override;
    void saveStateExtras (juce::ValueTree tree) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // The graph that shows this LFO: shares the generator, drags "Freq" and "Amp", scrolls the scope queue.
    WaveGeneratorGraph* createWaveGeneratorGraph();
    // Asks the wavetable renderer for the current wave type's table (editing threads).
    void refreshWavetable();

    // "Freq" in Hz by its unit, or a negative value while the shared sample rate is unknown or the rate is not a
    // number. Audio thread safe: an unknown unit is reported back to the message thread.
    double readRateHz();
    // The rate update: sets the increment's target and the generator's frequency from readRateHz.
    void updateRate();
    // Adds a step correction at time (samples from the block start) with the given amounts and kernel level.
    void addStepEvent (double time, float stepL, float stepR, float rampL, float rampR, float level) noexcept;
    // Adds the pending and running corrections into a and b (which may be the same buffer).
    void renderStepEvents (float* a, float* b, int numSamples) noexcept;

    std::shared_ptr<WaveGenerator> generator;
    float lastTempo = 0.0f;
    bool wasPlaying = false;
    float masterPhase = 0.0f;
    LinearRamp increment;
    LinearRamp phaseOffset;
    std::array<LinearRamp, 2> channelGain;
    double slavePhase = 0.0;
    std::array<StepEvent, 2> stepEvents;
    std::array<float, 2> lastOutput {};
    double kernelRate = 1.0;
    LockFreeQueue::Ptr scopeQueue;
    int scopeDecimation = 32;
    juce::AudioBuffer<float> output;

private:
    // Block-start targets from the parameters (amplitude, phase offset).
    void updateTargets();
    static float shapeAt (const WaveGenerator::BlockReader& reader, double angle) noexcept;

    std::array<float, maxKernelLength> stepKernel {}, rampKernel {};
    std::shared_ptr<MySharedData> shared;

    // Resets "Freq" to measures on the message thread when the audio thread met a unit it does not know.
    PolledRequest unitReset;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenProcessor)
};
