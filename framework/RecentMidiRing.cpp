/*
 * Packs each short message into one word and unpacks it again for snapshots. write() publishes the
 * slot before the advanced index, while read() takes the index first and the slots one by one
 * afterwards. A snapshot taken during writing can therefore hold messages newer than its
 * writeIndex suggests.
 */
#include "framework/RecentMidiRing.h"

// Word layout: bits 0-23 the bytes (first byte lowest), bits 24-31 the length, bits 32-63 the sequence number.
juce::uint64 RecentMidiRing::pack (juce::uint32 seq, const juce::uint8* data, int numBytes) noexcept
{
    // Sequence 5 with the bytes 90 3C 64 (hex) packs to 0x0000000503643C90.
    juce::uint64 word = (juce::uint64)seq << 32 | (juce::uint64) (juce::uint32)numBytes << 24;
    for (int i = 0; i < numBytes; ++i)
        word |= (juce::uint64)data[i] << (8 * i);
    return word;
}

RecentMidiRing::RecentMidiRing() noexcept
{
    const juce::uint8 placeholder[] = {0x90, 1, 127};
    for (auto& slot : slots)
        slot.store (pack (0, placeholder, 3), std::memory_order_relaxed);
}

void RecentMidiRing::write (const juce::uint8* data, int numBytes) noexcept
{
    if (data == nullptr || numBytes <= 0 || numBytes > 3)
        return;

    // Relaxed is enough, as only the writing thread changes the index.
    const auto index = writeIndex.load (std::memory_order_relaxed);
    if (++sequence == 0) // 0 marks the placeholders
        sequence = 1;
    slots[(size_t)index].store (pack (sequence, data, numBytes), std::memory_order_release);
    // Stored last with release order, so a reader that sees the new index also finds the message
    // in the slot behind it.
    writeIndex.store ((index + 1) % size, std::memory_order_release);
}

void RecentMidiRing::write (const juce::MidiMessage& message) noexcept
{
    write (message.getRawData(), message.getRawDataSize());
}

RecentMidiRing::Snapshot RecentMidiRing::read() const
{
    Snapshot snapshot;
    snapshot.writeIndex = getWriteIndex();

    for (size_t i = 0; i < slots.size(); ++i)
    {
        const auto word = slots[i].load (std::memory_order_acquire);
        const auto numBytes = (int)((word >> 24) & 0xff);
        const juce::uint8 bytes[] = {(juce::uint8) (word & 0xff), (juce::uint8) ((word >> 8) & 0xff),
                                     (juce::uint8) ((word >> 16) & 0xff)};
        if (numBytes >= 1 && numBytes <= 3)
            snapshot.messages[i] = juce::MidiMessage (bytes, numBytes);
        // Written messages carry a sequence number from 1 on; the placeholders carry 0.
        snapshot.received[i] = (word >> 32) != 0;
    }

    return snapshot;
}
