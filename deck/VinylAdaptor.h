#pragma once

#include "deck/VinylTracker.h"
#include "framework/ChannelStrip.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

class MySharedData;
class Turntable;

// Lets a deck follow a real turntable that plays timecode vinyl. Each block the deck hands the adaptor its
// input; the adaptor copies the vinyl pair (channel and channel + 1), runs it through its "vinyl" strip (gain
// and meter) and gives it to its tracker, which turns the timecode carrier into one speed per sample. The deck
// multiplies its own platter speed by getSpeedBuffer while a timecode type is set.
//
// It also keeps the timecode set-up (type, input pair, filters, gain and the tracker's parameters) and writes
// it to the "VinylAdaptor" section of the deck's settings.
//
// Threads: prepare, the setters, the settings and the change callback run on the message thread; process and
// getSpeedBuffer on the audio thread. Nothing the message thread does makes the audio thread wait: the type
// and the tracker's settings are posted to the tracker and applied at the start of its next block.
class VinylAdaptor : public juce::ChangeBroadcaster, public juce::ChangeListener
{
public:
    // The adaptor's own parameters, in creation order.
    enum ParamIndex
    {
        bendParam = 0,
        cutoffParam,
        sharpnessParam,
        rmsSizeParam,
        avgSizeParam,
        thresholdParam,
        freqParam,
        bwParam,
        numParams
    };

    static constexpr int maxStoredChannel = 62; // a stored channel beyond this (or below 0) means no input

    explicit VinylAdaptor (Turntable& deck);
    ~VinylAdaptor() override;

    //==============================================================================
    // A rate of 0 stands for 44100.
    void prepare (double sampleRate, int blockSize);
    // Reads the vinyl pair of input (which is left unchanged) and offers the MIDI to the strip and to
    // "Cutoff", "Sharpness" and "Bend".
    void process (const juce::AudioBuffer<float>& input, const juce::MidiBuffer& midi) noexcept;
    // The tracker's speeds of the last processed block, one per sample; the deck uses them only when their
    // length is the block's.
    juce::Array<float>& getSpeedBuffer() noexcept;

    //==============================================================================
    // A type outside 0 .. 7 is stored as 0; the tracker takes it at the start of its next block.
    void setVinylType (int typeId);
    int getVinylType() const noexcept { return tracker.getType(); }

    void setEnabled (bool shouldBeEnabled) noexcept { enabled.store (shouldBeEnabled); }
    bool isEnabled() const noexcept { return enabled.load(); }

    // The first channel of the vinyl pair; -1 means no input.
    void setChannel (int firstChannel) noexcept { channel.store (firstChannel); }
    int getSelectedInputChannel() const noexcept { return channel.load(); }

    void setUseNoiseFilter (bool on) noexcept { useNoiseFilter.store (on); }
    bool getUseNoiseFilter() const noexcept { return useNoiseFilter.load(); }
    void setUseControlFilter (bool on) noexcept { useControlFilter.store (on); }
    bool getUseControlFilter() const noexcept { return useControlFilter.load(); }

    VinylTracker& getTracker() noexcept { return tracker; }
    MidiParam& getParam (ParamIndex index) noexcept { return *params[(int)index]; }
    // The "vinyl" strip: the record's input gain and the level source of the "vinyl" meter.
    ChannelStrip& getInputLevelSource() noexcept { return *strip; }

    Turntable& getDeck() noexcept { return deck; }

    //==============================================================================
    void loadSettings (juce::ValueTree settings);
    void saveSettings (juce::ValueTree settings);

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    void refreshSpeedCopy() noexcept;
    MidiParam* addParam (const char* name, float start, float end, const char* units);

    Turntable& deck;
    std::shared_ptr<MySharedData> sharedData;
    VinylTracker tracker;

    std::atomic<int> sampleRate{0};
    std::atomic<int> channel{-1};
    std::atomic<bool> useNoiseFilter{true}, useControlFilter{true}, enabled{true};

    juce::AudioBuffer<float> work;
    juce::Array<float> speedCopy;

    juce::OwnedArray<MidiParam> params;
    std::unique_ptr<ChannelStrip> strip;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VinylAdaptor)
};
