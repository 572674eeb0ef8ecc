#pragma once

#include "framework/LockFreeQueue.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <vector>

// One speed change found by the tracker: the sample of the block it belongs to and the new speed.
struct SpeedEvent
{
    float sampleIndex = 0.0f;
    float speed = 0.0f;
};

// Turns the two channels of a timecode record into one platter speed per sample: 1.0 when the record turns
// forward at its nominal speed, 0 when it stands, negative when it turns backwards.
//
// Each channel is compared with its own moving mean. An upward crossing of the left channel that the right
// channel does not share marks one carrier period; the time between two such crossings, refined by linear
// interpolation against the comparator line, gives the period, and speed = rate / period / carrier. The side
// of its mean that the right channel lies on at that moment gives the direction. Weak signals and silence
// make the speed decay. A 5 ms ramp and an optional low-pass smooth the result.
//
// Threads: prepare runs on the message thread while no audio runs; process on the audio thread. The setters
// (type, sharpness, windows, control filter, band filters) may be called from the message thread at any time:
// they only post the change, which process applies at the start of its next block, so both channels' filters
// and the carrier change together and the audio thread never waits. process allocates nothing for blocks no
// longer than the prepared one.
class VinylTracker
{
public:
    static constexpr int numTypes = 8;            // 0 "none" .. 7 "mixvibes CDJ"
    static constexpr int debugFeedPeriod = 32;    // one comparator sample in 32 goes to debug queues 0 and 1
    static constexpr int debugQueueSize = 1000;
    static constexpr double maxWindowMs = 20.0;   // the longest comparator window ("RMS Size" maximum)

    // The signed carrier frequency of a timecode type; 0 for "none" and anything outside the table.
    static float carrierForType (int type) noexcept;

    // The noise band-pass corner frequencies for a rate, a carrier and a sharpness (0 .. 1).
    struct BandEdges
    {
        float lowPass = 0.0f, highPass = 0.0f;
    };
    static BandEdges bandEdgesFor (int sampleRate, float carrier, float sharpness) noexcept;

    VinylTracker();

    //==============================================================================
    // Message thread, while no audio runs. A rate of 0 stands for 44100. Reserves room for blocks of up to
    // maxBlockSize samples.
    void prepare (double sampleRate, int maxBlockSize = 0);

    // Audio thread: the two channels (modified in place by the noise band-pass) of one block.
    void process (float* const* channels, int numSamples) noexcept;

    // One value per sample of the last processed block.
    const std::vector<float>& getSpeedBuffer() const noexcept { return speedBuffer; }

    //==============================================================================
    // Any thread. A type outside 0 .. 7 is stored as 0.
    void setType (int type) noexcept;
    int getType() const noexcept { return requestedType.load (std::memory_order_relaxed); }
    bool isActive() const noexcept { return getType() != 0; }

    void updateBandFilters() noexcept;
    void setSharpness (float normalised) noexcept;
    float getSharpness() const noexcept { return sharpness.load (std::memory_order_relaxed); }
    void setRmsWindow (float ms) noexcept;
    void setAvgWindow (float ms) noexcept;
    void setThreshold (float value) noexcept { thresholdValue.store (value, std::memory_order_relaxed); }
    void setControlFilter (float hz, float bwNormalised) noexcept;

    int getComparatorWindow() const noexcept { return comparatorWindow.load (std::memory_order_relaxed); }
    int getAveragingLength() const noexcept { return averagingLength.load (std::memory_order_relaxed); }
    float getThresholdValue() const noexcept { return thresholdValue.load (std::memory_order_relaxed); }
    // The last frequency handed to setControlFilter, and the cut-off and Q it asked for.
    float getControlFilterFrequency() const noexcept { return controlFrequency.load (std::memory_order_relaxed); }
    double getControlCutoff() const noexcept { return controlCutoff.load (std::memory_order_relaxed); }
    double getControlQ() const noexcept { return controlQ.load (std::memory_order_relaxed); }

    // Written by the adaptor before each block.
    void setThresholdDb (float db) noexcept { thresholdDb.store (db, std::memory_order_relaxed); }
    float getThresholdDb() const noexcept { return thresholdDb.load (std::memory_order_relaxed); }
    void setInputGainDb (float db) noexcept { inputGainDb.store (db, std::memory_order_relaxed); }
    void setUseNoiseFilter (bool on) noexcept { useNoiseFilter.store (on, std::memory_order_relaxed); }
    bool getUseNoiseFilter() const noexcept { return useNoiseFilter.load (std::memory_order_relaxed); }
    void setUseControlFilter (bool on) noexcept { useControlFilter.store (on, std::memory_order_relaxed); }
    bool getUseControlFilter() const noexcept { return useControlFilter.load (std::memory_order_relaxed); }

    //==============================================================================
    // What the audio thread works with (read them between blocks).
    int getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    float getCarrier() const noexcept { return carrier; }
    float getSpeed() const noexcept { return speed; }
    int getMeterWindow() const noexcept { return meters[0].getWindow(); }
    // Channel 0 or 1; band 0 the low-pass, 1 the high-pass of the noise band-pass.
    juce::IIRCoefficients getBandCoefficients (int channel, int band) const noexcept;
    const std::array<double, 6>& getControlCoefficients() const noexcept { return controlCoefficients; }

    // 0 and 1: the left and right comparator input minus its mean, one sample in 32, clamped to +-1;
    // 2: each measured speed x 0.25, clamped to +-1. Full queues drop values.
    LockFreeQueue::Ptr getDebugQueue (int index) const noexcept;

private:
    // The moving mean of the last `window` samples (zeros before the first), with room for windows up to its
    // reserved capacity; a new window length starts afresh.
    class MeanRing
    {
    public:
        void reserve (int capacity);
        void setWindow (int n) noexcept;
        int getWindow() const noexcept { return window; }
        double getMean() const noexcept { return window > 0 ? sum / (double)window : 0.0; }
        void push (float x) noexcept;

    private:
        std::vector<float> ring;
        int window = 0, position = 0;
        double sum = 0.0;
    };

    enum PendingChange : unsigned
    {
        typeChanged = 1u,
        bandChanged = 2u,
        controlChanged = 4u
    };

    void applyPendingChanges() noexcept;
    void rebuildBandFilters() noexcept;
    void rebuildControlFilter() noexcept;
    void detect (float* const* channels, int numSamples) noexcept;
    void renderSpeed (int numSamples) noexcept;
    void runControlFilter (float* data, int numSamples) noexcept;

    // Settings posted by any thread.
    std::atomic<int> sampleRate{0};
    std::atomic<int> requestedType{0};
    std::atomic<float> sharpness{0.5f};
    std::atomic<int> comparatorWindow{1024}, averagingLength{1024};
    std::atomic<float> thresholdValue{0.01f};
    std::atomic<float> controlFrequency{10.0f};
    std::atomic<double> controlCutoff{10.0}, controlQ{0.70710678118654752};
    std::atomic<float> thresholdDb{-30.0f}, inputGainDb{0.0f};
    std::atomic<bool> useNoiseFilter{true}, useControlFilter{true};
    std::atomic<unsigned> pending{0};

    // Audio-thread state.
    int type = 0;
    float carrier = 0.0f;
    std::array<MeanRing, 2> meters;
    float previousLeft = 0.0f, previousMeanLeft = 0.0f;
    bool aboveLeft = false, aboveRight = false;
    float speed = 1.0f;
    float periodCounter = 0.0f;
    bool armed = false;
    int debugCounter = 0;

    std::array<juce::IIRFilter, 4> bandFilters; // left low-pass, left high-pass, right low-pass, right high-pass
    std::array<double, 6> controlCoefficients{};
    double controlState1 = 0.0, controlState2 = 0.0;

    std::vector<SpeedEvent> events;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> smoother;
    std::vector<float> speedBuffer;
    std::array<LockFreeQueue::Ptr, 3> debugQueues;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VinylTracker)
};
