#pragma once

#include "effects/time/BufferHandOver.h"
#include "effects/time/GrainBuffer.h"
#include "effects/time/StutterReader.h"
#include "framework/ChannelStrip.h"
#include "framework/InternalPlugin.h"

#include <atomic>
#include <memory>

// The built-in stutter "Stutter". It records the last measure of its input into a ring aligned to the host's
// bar, cuts a grain out of it at a position in the measure (snapped to a window grid) and loops that grain at a
// pitch; the start may walk through the measure from one loop to the next. A replaced grain fades out under
// the new one. "Thru" sets the level of the passing input, "Stutters" that of the loop.
//
// The measure-sized buffers are reserved for the bar at half the tempo met at preparation. A longer bar is asked
// of the message thread, which hands larger buffers over without a lock; until then no stutter is added.
// Parameter changes from any thread are recorded in atomics and applied at the start of the next block.
class StutterProcessor : public InternalPlugin
{
public:
    static constexpr int typeId = 52;

    enum ParameterIndex
    {
        enabledIndex = 0,
        mixIndex,
        grainLengthIndex,
        grainWindowIndex,
        grainFreqIndex,
        grainMoveIndex,
        grainPositionIndex,
        fadeLengthIndex,
        thruIndex,
        stuttersIndex,
        numParameters
    };

    // The buffers whose length follows the bar.
    struct MeasureBuffers
    {
        juce::AudioBuffer<float> measure;       // the recording ring, one measure
        juce::AudioBuffer<float> halfCopy;      // each half of the measure as soon as it was recorded
        juce::AudioBuffer<float> grain;         // the grain being looped
        int measureCapacity = 0, grainCapacity = 0;
    };

    StutterProcessor();
    ~StutterProcessor() override;

    const juce::String getName() const override { return "Stutter"; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    double getTailLengthSeconds() const override { return 1.0; }
    void prepareHook (double sampleRate, int blockSize) override;
    void processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::AudioProcessorEditor* createEditor() override;
    ColorShiftingComponent* createUI() override;
    void loadStateExtras (juce::ValueTree tree) override;
    void parameterValueChanged (int parameterIndex, float newValue) override;

    // Editor-facing readers.
    bool isEnabled() const;
    float getGrainLengthSamples() const;
    float getGrainWindowSamples() const;
    float getScaledGrainLength() const;
    int getBarLength() const noexcept { return barLength.load (std::memory_order_relaxed); }
    // The recording ring; message thread, valid until the calling callback returns.
    const juce::AudioBuffer<float>* getMeasureBuffer() const noexcept { return measureView.load (std::memory_order_acquire); }
    const juce::AudioBuffer<float>& getGrainBuffer() const noexcept { return buffers->grain; }
    const juce::AudioBuffer<float>& getHalfMeasureCopy() const noexcept { return buffers->halfCopy; }
    bool isWaitingForBuffers() const noexcept { return ! buffersReady; }
    float getLevelMatchTarget() const noexcept { return levelMatchGain.getTargetValue(); }
    float getRateTarget() const noexcept { return rateSmoother.getTargetValue(); }

    // Message thread: the editor's "Gate" switch; switching it on opens the gate again at the next block.
    void setGateEnabled (bool on) noexcept;

    // Audio thread: cuts a new grain at grainStart; with release the rest of the old one fades out in the tails.
    void captureGrain (bool release);
    // Audio thread: moves the grain start to p (-1: the write position), snapped to the window grid.
    void retrigger (int p);

    StutterReader reader;
    juce::Array<float> rates;
    juce::LinearSmoothedValue<float> rateSmoother{1.0f};
    bool captureRequested = false;
    juce::AudioBuffer<float> sourceBlock;
    int writePosition = 0;
    int grainStart = 0;
    float readPosition = 0.0f;
    juce::AudioBuffer<float> wetBuffer;
    ChannelStrip thruStrip{"thru"};
    ChannelStrip stutterStrip{"stutter"};
    juce::LinearSmoothedValue<float> gateLevel{1.0f};
    std::atomic<bool> gateEnabled{false}, showGrid{true}, dynamicsEnabled{false};
    juce::LinearSmoothedValue<float> levelMatchGain{1.0f};
    GrainBuffer grainTails;

private:
    // Takes handed-over buffers, then fits them to the bar; false while larger ones are awaited.
    bool fitBuffersToBar (int bar);
    // Applies what parameter changes and the switch asked for since the last block.
    void applyRequests();
    // Copies count samples of the looping grain into sourceBlock and moves readPosition on by span.
    void loopGrain (int count, float span);
    float rateFromFreq() const;
    float toSamples (const MidiParam& p) const;
    int grainCapacityFor (int bar) const;

    std::unique_ptr<MeasureBuffers> buffers;
    BufferHandOver<MeasureBuffers> handOver;
    std::atomic<const juce::AudioBuffer<float>*> measureView{nullptr};
    std::atomic<int> barLength{0};
    bool buffersReady = false;
    double preparedRate = 0.0;
    int preparedBlock = 0;
    float lastRate = 0.0f;
    bool wasEnabled = false;

    // Requests from the parameter callback, served by the next block.
    std::atomic<float> requestedPosition{-1.0f};
    std::atomic<bool> fadeChanged{false}, gateOpened{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterProcessor)
};
