#pragma once

#include "framework/DisplayLevelMeter.h"
#include "framework/LockFreeQueue.h"
#include "framework/MidiParam.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>

class MySharedData;

// The volume, pan, mute and solo stage of a processor's input or output, acting on its first two channels,
// with a level meter per channel and an optional decimated sample feed per channel for the user interface.
// Volume, Pan, Mute and Solo are the strip's own parameters: they are not in the owner's parameter list and
// the host never sees them. Solo is stored, restored, learnable and shown, but changes no gain.
//
// Threads: process and handleMidi run on the audio thread (inside the owner's callback); getLevel,
// getPeakLevel and getMeterQueue on the message thread. process never allocates and handles any block length
// and channel count.
class ChannelStrip
{
public:
    static constexpr int rampSize = 8192;       // gain ramp entries; longer blocks are processed in pieces
    static constexpr int feedPeriod = 32;       // one sample in 32 goes to the meter queues
    static constexpr float slewSeconds = 0.02f; // a full gain step of 1.0 takes this long

    explicit ChannelStrip (const juce::String& name);
    ~ChannelStrip();

    //==============================================================================
    // Audio thread.
    void process (juce::AudioBuffer<float>& buffer) noexcept;
    void process (float* const* channels, int numChannels, int numSamples) noexcept;
    // Offers the block's MIDI to the learners of Volume, Pan, Mute and Solo, in that order.
    void handleMidi (const juce::MidiBuffer& midi, const juce::String& device = {});

    //==============================================================================
    // Message thread. The first level query switches metering on for good.
    // Channel 0 or 1: that meter's RMS; -1: the average of both; anything else 0.
    float getLevel (int channel);
    // Channel 0 or 1: the largest magnitude inside that meter's window; -1: the average of both; else 0.
    float getPeakLevel (int channel);
    bool isMeteringOn() const noexcept { return meteringOn.load (std::memory_order_relaxed); }
    // The channel's sample feed, created on the first call; null for a channel other than 0 or 1.
    LockFreeQueue::Ptr getMeterQueue (int channel);
    // An extra gain multiplied into both channels.
    void setMeterDecay (float factor) noexcept { gainFactor.store (factor, std::memory_order_relaxed); }
    float getMeterDecay() const noexcept { return gainFactor.load (std::memory_order_relaxed); }

    //==============================================================================
    // State: the four parameters' own state children, in a tree of the caller's.
    void saveParams (juce::ValueTree tree);
    void loadParams (juce::ValueTree tree);
    void loadMidiMaps (juce::ValueTree tree);

    //==============================================================================
    const juce::String& getName() const noexcept { return name; }
    void setName (const juce::String& newName) { name = newName; }
    // The label of the processor that owns the strip ("Plugin" for every processor base).
    void setOwnerLabel (const juce::String& label) { ownerLabel = label; }
    const juce::String& getOwnerLabel() const noexcept { return ownerLabel; }

    MidiParam& getVolume() noexcept;
    MidiParam& getPan() noexcept;
    MidiParam& getMute() noexcept;
    MidiParam& getSolo() noexcept;

    // The meters themselves, for tests and displays.
    const DisplayLevelMeter& getMeter (int channel) const noexcept { return meters[(size_t)(channel == 1 ? 1 : 0)]; }

private:
    struct StripParam;

    void processChunk (float* const* channels, int numChannels, int offset, int numSamples, float sampleRate) noexcept;
    float targetGain (int channel) const noexcept;

    std::shared_ptr<MySharedData> sharedData;
    juce::String name, ownerLabel;

    std::unique_ptr<StripParam> volume, pan, mute, solo;

    std::array<DisplayLevelMeter, 2> meters;
    std::array<LockFreeQueue::Ptr, 2> queues;                 // owned here, created on request
    std::array<std::atomic<LockFreeQueue*>, 2> audioQueues{}; // what the audio thread sees
    int feedCounter = 0;

    std::atomic<float> gainFactor{1.0f};
    std::array<float, rampSize> ramp{};
    std::array<float, 2> lastGain{1.0f, 1.0f};
    std::atomic<bool> meteringOn{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelStrip)
};
