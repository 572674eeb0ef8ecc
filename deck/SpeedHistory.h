#pragma once

#include <array>
#include <atomic>

// The newest platter speeds for the deck's views: a fixed ring written by the audio thread and read as a
// consistent snapshot on any other thread. The writer never waits: it marks a write in progress on a sequence
// counter, writes, and marks it done; a reader that sees the counter move while it copies simply copies again.
class SpeedHistory
{
public:
    static constexpr int capacity = 400;

    // Audio thread: one write bracket per block around its appends.
    void beginWrite() noexcept;
    void append (float value) noexcept;
    void endWrite() noexcept;

    // Any thread: copies the held values, oldest first, into destination (room for capacity values) and
    // returns how many it copied. Returns 0 when no consistent copy could be made in many attempts.
    int getSnapshot (float* destination) const noexcept;

    // The number of values held (at most capacity).
    int size() const noexcept { return count.load (std::memory_order_acquire); }

private:
    std::array<std::atomic<float>, capacity> ring{};
    std::atomic<int> writeIndex{0}, count{0};
    std::atomic<unsigned> sequence{0};
};
