#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

// Bar-sized buffers that the audio thread may outgrow. The audio thread asks for more room with one atomic
// store; a message-thread timer allocates a new set, and the audio thread takes it over at its next block
// without a lock. The set it gives up is freed on the message thread, so an editor that reads the current set
// inside one message-thread callback never sees it freed under it. Nothing here allocates or locks on the audio
// thread.
template <typename Buffers>
class BufferHandOver : private juce::Timer
{
public:
    // Makes a set with room for the given size (the owner's unit); called on the message thread.
    using Maker = std::function<std::unique_ptr<Buffers> (int size)>;

    explicit BufferHandOver (Maker makerToUse, int intervalMs = 50) : maker (std::move (makerToUse))
    {
        startTimer (intervalMs);
    }

    ~BufferHandOver() override
    {
        stopTimer();
        delete incoming.exchange (nullptr);
        delete retired.exchange (nullptr);
    }

    // Audio thread. Asks for a set of the given size; a later ask replaces an unserved one.
    void request (int size) noexcept { requested.store (size, std::memory_order_release); }

    // Audio thread. Puts a handed-over set in place of current; true when it did. The old set waits to be freed
    // by the message thread.
    bool takeOver (std::unique_ptr<Buffers>& current) noexcept
    {
        auto* fresh = incoming.load (std::memory_order_acquire);
        if (fresh == nullptr || retired.load (std::memory_order_acquire) != nullptr)
            return false;
        incoming.store (nullptr, std::memory_order_release);
        retired.store (current.release(), std::memory_order_release);
        current.reset (fresh);
        return true;
    }

    // Message thread (the timer calls it): frees a given-up set and serves a waiting request.
    void serve()
    {
        delete retired.exchange (nullptr, std::memory_order_acq_rel);
        if (incoming.load (std::memory_order_acquire) != nullptr)
            return;
        if (const auto size = requested.exchange (0, std::memory_order_acq_rel); size > 0)
            incoming.store (maker (size).release(), std::memory_order_release);
    }

private:
    void timerCallback() override { serve(); }

    Maker maker;
    std::atomic<int> requested{0};
    std::atomic<Buffers*> incoming{nullptr};
    std::atomic<Buffers*> retired{nullptr};

    JUCE_DECLARE_NON_COPYABLE (BufferHandOver)
};
