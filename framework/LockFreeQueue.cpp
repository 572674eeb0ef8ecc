/*
 * Moves float samples through a fixed array whose read and write positions are kept by a
 * juce::AbstractFifo. Writers and readers ask it for up to two index ranges, copy, and only then
 * call finishedWrite or finishedRead, which hands the slots to the other side. The ring readers
 * build on read and drop, so all of them belong to the consumer thread, while push and pushSamples
 * belong to the producer.
 */
#include "framework/LockFreeQueue.h"

#include <algorithm>
#include <limits>

LockFreeQueue::LockFreeQueue()
{
    setSize (1000);
}

void LockFreeQueue::setSize (int n)
{
    n = juce::jmax (1, n); // a fifo needs one slot; with one it simply never holds anything
    fifo.setTotalSize (n);
    storage.clearQuick();
    storage.insertMultiple (0, 0.0f, n);
}

void LockFreeQueue::push (float value) noexcept
{
    int start1, size1, start2, size2;
    fifo.prepareToWrite (1, start1, size1, start2, size2);
    // On a full queue size1 is 0, start1 means nothing and finishedWrite (0) moves nothing.
    if (size1 > 0)
        storage.getReference (start1) = value;
    fifo.finishedWrite (size1);
}

void LockFreeQueue::pushSamples (const float* source, int count) noexcept
{
    if (source == nullptr || count <= 0)
        return;

    // One slot stays empty to tell full from empty. With 1000 slots, a block of 1200 skips its
    // first 201 samples and offers the last 999.
    const auto capacity = fifo.getTotalSize() - 1;
    if (count > capacity)
    {
        source += count - capacity;
        count = capacity;
    }

    int start1, size1, start2, size2;
    fifo.prepareToWrite (count, start1, size1, start2, size2);
    auto* slots = storage.getRawDataPointer();
    std::copy (source, source + size1, slots + start1);
    // The second range is the part that wraps to the start of the storage; it is empty when the
    // block fits before the end.
    std::copy (source + size1, source + size1 + size2, slots + start2);
    fifo.finishedWrite (size1 + size2);
}

int LockFreeQueue::read (float* destination, int count) noexcept
{
    if (destination == nullptr || count <= 0)
        return 0;

    int start1, size1, start2, size2;
    fifo.prepareToRead (count, start1, size1, start2, size2);
    const auto* slots = storage.getRawDataPointer();
    std::copy (slots + start1, slots + start1 + size1, destination);
    std::copy (slots + start2, slots + start2 + size2, destination + size1);
    fifo.finishedRead (size1 + size2);
    return size1 + size2;
}

int LockFreeQueue::readIntoRing (juce::Array<float>& ring, int writeIndex) noexcept
{
    const auto ringSize = ring.size();
    if (ringSize == 0 || writeIndex < 0 || writeIndex >= ringSize)
        return 0;

    auto ready = fifo.getNumReady();
    if (ready > ringSize)
    {
        // Dropping the oldest first leaves one ring's worth: 700 ready for a ring of 512 drops
        // 188.
        fifo.finishedRead (ready - ringSize);
        ready = ringSize;
    }
    if (ready == 0)
        return 0;

    auto* slots = ring.getRawDataPointer();
    // At index 500 of a 512 ring, 30 samples go as 12 to the end and 18 from the start.
    const auto untilEnd = ringSize - writeIndex;
    if (ready > untilEnd)
    {
        read (slots + writeIndex, untilEnd);
        read (slots, ready - untilEnd);
    }
    else
    {
        read (slots + writeIndex, ready);
    }
    return ready;
}

int LockFreeQueue::readIntoRing (juce::Array<float>& ring, int writeIndex, int count) noexcept
{
    const auto ringSize = ring.size();
    if (ringSize == 0 || writeIndex < 0 || writeIndex >= ringSize)
        return 0;

    count = juce::jmin (count, ringSize, fifo.getNumReady());
    if (count <= 0)
        return 0;

    auto* slots = ring.getRawDataPointer();
    const auto untilEnd = ringSize - writeIndex;
    const auto first = read (slots + writeIndex, juce::jmin (count, untilEnd));
    return first + (count > untilEnd ? read (slots, count - untilEnd) : 0);
}

int LockFreeQueue::drop (int count) noexcept
{
    // The limit keeps finishedRead from moving the read position past what was written.
    count = juce::jmin (count, fifo.getNumReady());
    if (count <= 0)
        return 0;
    fifo.finishedRead (count);
    return count;
}

int LockFreeQueue::readInStep (std::initializer_list<RingReader> readers, int writeIndex) noexcept
{
    if (readers.size() == 0)
        return 0;

    auto waiting = std::numeric_limits<int>::max();
    auto ringSize = std::numeric_limits<int>::max();
    for (const auto& r : readers)
    {
        if (r.queue == nullptr || r.ring == nullptr)
            return 0;
        waiting = juce::jmin (waiting, r.queue->getNumReady());
        ringSize = juce::jmin (ringSize, r.ring->size());
    }
    if (ringSize <= 0 || writeIndex < 0 || writeIndex >= ringSize)
        return 0;

    // Both numbers are fixed before anything moves, so values pushed meanwhile wait for the next
    // call. Queues holding 700 and 705 with a shortest ring of 512 each drop 188 and move 512,
    // leaving 0 and 5.
    const auto surplus = juce::jmax (0, waiting - ringSize);
    const auto n = waiting - surplus;
    for (const auto& r : readers)
    {
        r.queue->drop (surplus);
        r.queue->readIntoRing (*r.ring, writeIndex, n);
    }
    return n;
}
