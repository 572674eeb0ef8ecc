#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

// The ring of the most recent short MIDI messages that the master processor receives, read by the MIDI monitor.
// One audio thread writes; any thread reads. Each slot is a single 64-bit atomic word holding the message's
// bytes, its length and a sequence number, so a reader always sees whole messages and the writer takes no lock
// and allocates nothing. Messages longer than three bytes (SysEx) are not recorded.
class RecentMidiRing
{
public:
    static constexpr int size = 20;

    // Fills every slot with the placeholder note-on (channel 1, note 1, velocity 1.0); the write index is 0. A
    // placeholder is never a message that came in: snapshots mark it.
    RecentMidiRing() noexcept;

    // Audio thread: stores the message into slot getWriteIndex() and advances the index modulo the size.
    void write (const juce::uint8* data, int numBytes) noexcept;
    void write (const juce::MidiMessage& message) noexcept;

    // The slot written next.
    int getWriteIndex() const noexcept { return writeIndex.load (std::memory_order_acquire); }

    // A copy of the ring, built on the calling thread: messages[i] is slot i, writeIndex the slot written next
    // (so messages[(writeIndex + size - 1) % size] is the newest); received[i] is false while slot i still holds
    // its placeholder.
    struct Snapshot
    {
        std::array<juce::MidiMessage, size> messages;
        std::array<bool, size> received{};
        int writeIndex = 0;

        // The message written k places before the newest (k = 0 is the newest).
        const juce::MidiMessage& newest (int k = 0) const
        {
            return messages[slotOfNewest (k)];
        }
        // Whether the message k places before the newest came in (false for a placeholder).
        bool wasReceived (int k = 0) const { return received[slotOfNewest (k)]; }
        size_t slotOfNewest (int k) const { return (size_t)((writeIndex + 2 * size - 1 - k) % size); }
    };

    Snapshot read() const;

private:
    static juce::uint64 pack (juce::uint32 sequence, const juce::uint8* data, int numBytes) noexcept;

    std::array<std::atomic<juce::uint64>, size> slots;
    std::atomic<int> writeIndex{0};
    juce::uint32 sequence = 0; // written by the writer only
};
