#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <array>

// Where a controller's LED feedback goes: a MIDI output, or a recorder in tests. Called off the audio thread.
class MidiFeedbackSink
{
public:
    virtual ~MidiFeedbackSink() = default;
    // samplePosition is the message's place in the block it was built in.
    virtual void send (const juce::MidiMessage& message, int samplePosition) = 0;
};

// Sends through a MIDI output at once.
class MidiOutputFeedbackSink : public MidiFeedbackSink
{
public:
    explicit MidiOutputFeedbackSink (std::unique_ptr<juce::MidiOutput> out) : output (std::move (out)) {}
    void send (const juce::MidiMessage& message, int) override
    {
        if (output != nullptr)
            output->sendMessageNow (message);
    }

private:
    std::unique_ptr<juce::MidiOutput> output;
};

// The MIDI outputs that feedback may open: the system's, or a stand-in (tests; machines without MIDI devices).
class MidiOutputSource
{
public:
    virtual ~MidiOutputSource() = default;
    virtual juce::Array<juce::MidiDeviceInfo> getDevices() = 0;
    // Null when the device cannot be opened.
    virtual std::unique_ptr<MidiFeedbackSink> open (const juce::MidiDeviceInfo& device) = 0;
};

class SystemMidiOutputs : public MidiOutputSource
{
public:
    juce::Array<juce::MidiDeviceInfo> getDevices() override { return juce::MidiOutput::getAvailableDevices(); }
    std::unique_ptr<MidiFeedbackSink> open (const juce::MidiDeviceInfo& device) override
    {
        if (auto output = juce::MidiOutput::openDevice (device.identifier))
            return std::make_unique<MidiOutputFeedbackSink> (std::move (output));
        return nullptr;
    }
};

// A fixed FIFO of short messages from the audio thread (one writer) to the message thread (one reader).
// A full FIFO drops the new message.
class MidiFeedbackQueue
{
public:
    static constexpr int capacity = 256;

    bool push (juce::uint8 status, juce::uint8 data1, juce::uint8 data2, int position) noexcept
    {
        const auto scope = fifo.write (1);
        if (scope.blockSize1 + scope.blockSize2 == 0)
            return false;
        auto& slot = slots[(size_t)(scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
        slot = { { status, data1, data2 }, position };
        return true;
    }

    // Message thread.
    template <typename Fn>
    void drain (Fn&& fn)
    {
        const auto ready = fifo.getNumReady();
        const auto scope = fifo.read (ready);
        auto each = [&] (int start, int count) {
            for (int i = start; i < start + count; ++i)
            {
                const auto& s = slots[(size_t)i];
                fn (juce::MidiMessage (s.bytes[0], s.bytes[1], s.bytes[2]), s.position);
            }
        };
        each (scope.startIndex1, scope.blockSize1);
        each (scope.startIndex2, scope.blockSize2);
    }

private:
    struct Slot
    {
        juce::uint8 bytes[3];
        int position;
    };
    juce::AbstractFifo fifo{capacity};
    std::array<Slot, capacity> slots{};
};
