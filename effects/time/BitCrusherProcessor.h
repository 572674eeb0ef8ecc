#pragma once

#include "effects/time/KestroProcessor.h"
#include "effects/time/WiveloProcessor.h"
#include "framework/InternalPlugin.h"
#include "framework/LockFreeQueue.h"
#include "modulation/AutoMod.h"

#include <array>

// The bit crusher: lowers the resolution and the rate of the signal (sample-and-hold groups that restart with
// every block), adds Gaussian noise that runs through an embedded Kestro (whose cutoff a built-in LFO sweeps)
// and narrows the stereo image below 100 % "Spread" or widens it above with an embedded Wivelo. Every tenth
// output sample of each channel feeds the editor's scope queues.
class BitCrusherProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 17;
    static constexpr int numParameters = 18;
    static constexpr int scopeQueueSize = 1000;

    enum ParameterIndex
    {
        enabledIndex = 0,
        mixIndex,
        noiseIndex,
        bitsIndex,
        rateReductionIndex,
        noiseModeIndex,
        spreadIndex,
        firstFilterIndex,
        filterFreqIndex = firstFilterIndex + KestroProcessor::freqIndex,
        lfoRateIndex = firstFilterIndex + KestroProcessor::modeIndex,
        lfoAmountIndex = firstFilterIndex + KestroProcessor::lfoFreqIndex,
        lfoSkewIndex = firstFilterIndex + KestroProcessor::lfoAmpIndex,
        lfoPhaseIndex = firstFilterIndex + KestroProcessor::lfoWarpIndex
    };

    BitCrusherProcessor();
    ~BitCrusherProcessor() override;

    const juce::String getName() const override { return "BitCrusher"; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;
    ColorShiftingComponent* createUI() override;
    void loadStateExtras (juce::ValueTree tree) override;
    void saveStateExtras (juce::ValueTree tree) override;

    // Cuts each sample toward zero to a multiple of 2^-bits, then holds the first sample of every group of
    // `hold` samples, counted from the start of the block.
    static void crush (float* samples, int numSamples, float bits, int hold) noexcept;
    // Gaussian values of mean 0 and deviation 1 for one channel's noise (Box-Muller: one pair for every two values,
    // the second kept for the next value). Each channel draws from a generator of its own, seeded alike in every
    // instance and again at every prepare, so the noise is the same in every run and however the audio is cut
    // into blocks.
    void fillGaussian (int channel, float* destination, int numSamples) noexcept;

    MidiParam& param (int index) const { return *params[index]; }
    // The built-in LFO (slot 0), owned by "Filter Freq".
    AutoMod::Ptr getLfo();

    KestroProcessor filter;
    WiveloProcessor widener;
    std::array<LockFreeQueue::Ptr, 2> scopeQueues;
    int scopePhase = 0;

private:
    juce::AudioBuffer<float> noiseBuffer;
    juce::Array<float> noiseSamples;
    juce::AudioBuffer<float> crushBuffer;
    struct NoiseSource
    {
        explicit NoiseSource (juce::int64 seed = 0) : random (seed) {}
        // One generator per channel and instance: the shared one is not safe across audio threads.
        juce::Random random;
        float spare = 0.0f;
        bool hasSpare = false;
    };
    static constexpr juce::int64 noiseSeed = 0x51c7a3;
    std::array<NoiseSource, 2> noise { NoiseSource (noiseSeed), NoiseSource (noiseSeed + 1) };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BitCrusherProcessor)
};
