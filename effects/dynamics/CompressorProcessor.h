#pragma once

#include "effects/dynamics/CompressorGainLanes.h"
#include "effects/dynamics/TandricEQAP.h"
#include "framework/HistoryMeter.h"
#include "framework/InternalPlugin.h"
#include "framework/LevelMeter.h"
#include "framework/LinearRamp.h"
#include "framework/LockFreeQueue.h"

#include <array>
#include <atomic>

// The built-in dynamics effect "Compressor": downward and upward compression and expansion with a soft knee,
// peak or RMS detection, programme-dependent release, automatic make-up, a look-ahead delay, stereo linking,
// mid/side operation, a side-chain input (channels 2 and 3) and a parametric equaliser in the detector path.
//
// The detector works in sub-blocks of 16 samples: each sub-block reads one level from a 1 ms windowed meter,
// then an envelope and the static gain curve give one gain per sample. Gains computed from the undelayed
// detector are applied to the look-ahead-delayed block. The compressor mixes dry and wet itself, with the dry
// signal delayed by the same look-ahead, so "Mix" never comb-filters.
//
// The editor writes the mode and routing fields below as atomics; the audio thread reads them once per block.
class CompressorProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 40;
    static constexpr int subBlockLength = 16;
    static constexpr float dbToLog2 = CompressorGainLanes::dbToLog2;
    static constexpr float envelopeFloor = CompressorGainLanes::envelopeFloor;
    static constexpr float maxMakeupGain = 15.848932f; // +24 dB, the top of "PostGain"

    enum ParameterIndex
    {
        enabledIndex = 0,
        mixIndex,
        preGainIndex,
        thresholdIndex,
        ratioIndex,
        attackIndex,
        releaseIndex,
        kneeIndex,
        lookaheadIndex,
        postGainIndex,
        autoMakeupIndex,
        sidechainIndex,
        midSideModeIndex,
        stereoLinkIndex,
        autoReleaseIndex,
        usePeakIndex,
        softClipIndex,
        saturationIndex,
        tanhSaturationIndex,
        enableEqIndex,
        numParameters
    };

    CompressorProcessor();
    ~CompressorProcessor() override;

    const juce::String getName() const override { return "Compressor"; }
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) override;
    ColorShiftingComponent* createUI() override;
    void loadStateExtras (juce::ValueTree tree) override;
    void saveStateExtras (juce::ValueTree tree) override;
    void parameterValueChanged (int parameterIndex, float newValue) override;

    // Any value is stored; modes outside 0..3 change no gain.
    void setCompressorMode (int mode) noexcept { compressorMode.store (mode); }

    // The gain change in dB (positive = reduction) that the gain computer applies at a linear detector level.
    float getTransferCurveLevel (float x) const;

    // The static gain curve of a mode: y in dB at level L for threshold T, ratio r, knee width K and the knee's
    // end levels lo and hi.
    static float computeGainChange (int mode, float L, float T, float r, float K, float lo, float hi) noexcept;
    float computeGainChange (float L, float T, float r, float K, float lo, float hi) const noexcept
    {
        return computeGainChange (compressorMode.load (std::memory_order_relaxed), L, T, r, K, lo, hi);
    }

    using StaticCurve = CompressorStaticCurve;

    // The gain of each of m envelope values e: the level 20 log10 e in dB (-100 at or below envelopeFloor), the
    // curve's gain change y at it, and 10^(-y / 20), eight or four values at a time (CompressorGainLanes). The
    // logarithm and the power are ApproxMath's: each gain is within gainRelativeError of the same steps through the
    // library's log10 and exp2 (CompressorProcessorTest checks that over every level the path can reach).
    static constexpr float gainRelativeError = 3.0e-5f; // 0.00026 dB
    static void gainsOfEnvelopes (const StaticCurve& curve, const float* e, float* g, int m) noexcept;

    // Fills gainCurves for the detector's first two channels, moves the envelopes and meters the detector.
    void computeGains (juce::AudioBuffer<float>& detector);

    // Moves a pair's two envelopes side by side, sub-block by sub-block; off, each channel's envelope goes over the
    // whole block in turn (as auto-release always does). Both give the same samples, gains and meter readings.
    bool pairedEnvelopes = true;

    // The look-ahead delay the audio path applies, in samples at the prepared rate: also the latency reported.
    int getLookaheadDelay() const { return (int) (plain (lookaheadIndex) * getSampleRate() * 0.001); }

    //==============================================================================
    juce::AudioBuffer<float> lookaheadBuffer{2, 441};
    int32_t lookaheadWritePos = 0;
    TandricEQAP detectorEq;
    int32_t historyCounter = 0;
    LockFreeQueue::Ptr inputHistoryQueue, outputHistoryQueue;
    HistoryMeter historyInMeter, historyOutMeter;
    int32_t meterCounter = 0;
    std::array<LevelMeter, 2> detectorMeters;
    LockFreeQueue::Ptr gainHistoryQueue, curveInQueue, curveOutQueue;
    float heldInputLevel = 0.0f;
    float heldMinGain = 0.0f;
    std::array<juce::Array<float>, 2> gainCurves;
    // The detector's first two channels' envelopes over the block, and the first channel's level R of each sub-block.
    juce::AudioBuffer<float> envelopeBuffer;
    juce::Array<float> runLevels;
    std::array<float, 2> envelope{};
    LinearRamp preGainSmoother;
    LinearRamp outputGainSmoother;
    juce::AudioBuffer<float> delayedDryBuffer;
    juce::AudioBuffer<float> detectorBuffer;
    juce::AudioBuffer<float> midSideBuffer;
    std::atomic<bool> audition{false};
    std::atomic<float> historyRate{100.0f};
    std::atomic<int> compressorMode{0};
    std::atomic<bool> useMidSideMode{false};
    std::atomic<int> midCompBy{0};
    std::atomic<int> sideCompBy{2};
    // The output stage's saturation share that the editor's indicator shows; nothing writes it yet.
    std::atomic<float> shaperLevel{0.0f};
    std::array<float, 2> inputRms{};

    // The dry side of the compressor's own mix: the raw input, before pre-gain, delayed like the wet signal.
    juce::AudioBuffer<float> rawLookaheadBuffer{2, 441};
    juce::AudioBuffer<float> delayedRawBuffer;
    LinearRamp mixRamp;

private:
    // A parameter changed off the message thread (host automation, modulation in the callback): the latency
    // report and the change message wait for the message thread.
    PolledRequest parameterChange{ [this] { reportParameterChange(); }, 30 };
    void reportParameterChange();

    // What one block reads from the editor's fields and the transport.
    struct BlockSettings
    {
        int mode = 0;
        bool midSide = false;
        int midBy = 0, sideBy = 2;
        bool audition = false;
        float historyRate = 100.0f;
        bool playing = false;
    };

    MidiParam& param (int index) const noexcept { return *params.getUnchecked (index); }
    float plain (int index) const noexcept { return param (index).getPlainValue(); }
    // A time parameter in milliseconds; in the beat range mode its bars are converted at the shared tempo.
    float timeInMs (int index) const;
    void processPiece (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi);
    void buildDetector (const juce::AudioBuffer<float>& block, int source, int n);
    void applyGains (juce::AudioBuffer<float>& block, int n);
    void meterHistory (const juce::AudioBuffer<float>& block, int n);
    void applyOutputGain (juce::AudioBuffer<float>& block, int source, int n);
    void mixWithDelayedInput (juce::AudioBuffer<float>& block, int n);
    // The detector graphs' period in samples at the history rate, and its whole part.
    struct MeterPeriod
    {
        float samples;
        int whole;
    };
    MeterPeriod detectorMeterPeriod() const noexcept;
    // Moves the held input level and the held minimum gain on by m samples of envelope e and gain g (the detector
    // level R held over them) and hands the graphs their readings.
    void meterDetector (MeterPeriod period, float R, const float* e, const float* g, int m);
    void disableDetectorLimiter() noexcept;

    BlockSettings blockSettings;
    int preparedChannels = 4;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorProcessor)
};
