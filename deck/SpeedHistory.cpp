/*
 * Keeps the latest speeds in a ring that can be copied without a lock. One writer puts its
 * append() calls between beginWrite() and endWrite(), which leave the sequence odd while values
 * change. A reader copies, then starts over if the sequence has moved.
 */
#include "deck/SpeedHistory.h"

void SpeedHistory::beginWrite() noexcept
{
    sequence.fetch_add (1, std::memory_order_acq_rel);
    std::atomic_thread_fence (std::memory_order_release);
}

void SpeedHistory::append (float value) noexcept
{
    const auto index = writeIndex.load (std::memory_order_relaxed);
    ring[(size_t)index].store (value, std::memory_order_relaxed);
    writeIndex.store ((index + 1) % capacity, std::memory_order_relaxed);
    if (const auto held = count.load (std::memory_order_relaxed); held < capacity)
        count.store (held + 1, std::memory_order_relaxed);
}

void SpeedHistory::endWrite() noexcept
{
    sequence.fetch_add (1, std::memory_order_release);
}

int SpeedHistory::getSnapshot (float* destination) const noexcept
{
    for (int attempt = 0; attempt < 10000; ++attempt)
    {
        const auto before = sequence.load (std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;

        const auto held = count.load (std::memory_order_relaxed);
        const auto next = writeIndex.load (std::memory_order_relaxed);
        // The oldest value: in a ring of 8, next = 3 gives 0 with 3 held and 3 with 8 held.
        const auto first = (next - held + capacity) % capacity;
        for (int i = 0; i < held; ++i)
            destination[i] = ring[(size_t)((first + i) % capacity)].load (std::memory_order_relaxed);

        std::atomic_thread_fence (std::memory_order_acquire);
        if (sequence.load (std::memory_order_relaxed) == before)
            return held;
    }
    // No steady copy was found; the destination may hold partial data.
    return 0;
}
