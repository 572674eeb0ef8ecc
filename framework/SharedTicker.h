#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// One message-thread timer for all the objects that want a call at the same interval. A timer each wakes the
// message thread at every one's own phase (a window of sliders polling 30 times a second woke it almost every
// millisecond); one timer per interval wakes it once for all of them. Message thread only.
class SharedTicker
{
public:
    // Calls `tick` every intervalMs, together with every other subscription of that interval, from construction
    // to destruction. A subscription may be destroyed from within any tick.
    class Subscription
    {
    public:
        Subscription (int intervalMs, std::function<void()> tick);
        ~Subscription();

        int getIntervalMs() const noexcept { return interval; }

    private:
        friend class SharedTicker;
        const int interval;
        const std::function<void()> callback;

        JUCE_DECLARE_NON_COPYABLE (Subscription)
    };

    // How many subscriptions the interval's timer serves (none: no timer runs for it).
    static int countSubscriptions (int intervalMs);

private:
    class Beat;
};
