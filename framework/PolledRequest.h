#pragma once

#include "framework/SharedTicker.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

// A request that the audio thread raises with one atomic store and a message-thread timer carries out. Posting
// a message from the audio thread could allocate; this never does.
class PolledRequest : private SharedTimer
{
public:
    explicit PolledRequest (std::function<void()> actionToRun, int intervalMs = 50)
        : action (std::move (actionToRun))
    {
        startTimer (intervalMs);
    }

    ~PolledRequest() override { stopTimer(); }

    // Any thread.
    void request() noexcept { requested.store (true, std::memory_order_release); }
    bool isPending() const noexcept { return requested.load (std::memory_order_acquire); }

    // Runs the action now when a request is pending (message thread; the timer calls it too).
    void runIfPending()
    {
        if (requested.exchange (false, std::memory_order_acq_rel) && action)
            action();
    }

private:
    void timerCallback() override { runIfPending(); }

    std::function<void()> action;
    std::atomic<bool> requested { false };

    JUCE_DECLARE_NON_COPYABLE (PolledRequest)
};
