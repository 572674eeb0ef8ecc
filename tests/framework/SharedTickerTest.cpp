// The shared ticker: subscriptions of one interval tick together from one timer, and leave it safely, even from
// within a tick.
#include "framework/SharedTicker.h"

#include "support/PumpUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr int interval = 7; // an interval no other object of the test program uses
}

// Every tick calls each subscription of the interval once, in the same message: between messages their counts are
// equal, and within a tick they differ by one at most.
TEST (SharedTicker, SubscriptionsOfOneIntervalTickTogether)
{
    std::vector<int> ticks (3, 0);
    std::vector<std::unique_ptr<SharedTicker::Subscription>> subscriptions;
    bool apart = false;
    for (size_t i = 0; i < ticks.size(); ++i)
        subscriptions.push_back (std::make_unique<SharedTicker::Subscription> (interval, [&ticks, &apart, i]
        {
            ++ticks[i];
            const auto [least, most] = std::minmax_element (ticks.begin(), ticks.end());
            if (*most - *least > 1)
                apart = true;
        }));
    EXPECT_EQ (SharedTicker::countSubscriptions (interval), 3);

    ASSERT_TRUE (ql::test::pumpUntil ([&ticks] { return ticks[0] >= 5; }));
    EXPECT_FALSE (apart);
    EXPECT_EQ (ticks[1], ticks[0]);
    EXPECT_EQ (ticks[2], ticks[0]);

    subscriptions.clear();
    EXPECT_EQ (SharedTicker::countSubscriptions (interval), 0);
}

// A subscription may end another one or itself from within a tick (the one ended is not called again, in that
// tick or later); the last one to leave stops the interval's timer, and a new subscription starts it again.
TEST (SharedTicker, SubscriptionsMayLeaveDuringATick)
{
    std::unique_ptr<SharedTicker::Subscription> a, b;
    int aTicks = 0, bTicks = 0;
    // Whichever is called first in the tick ends the other.
    a = std::make_unique<SharedTicker::Subscription> (interval, [&]
    {
        ++aTicks;
        b.reset();
    });
    b = std::make_unique<SharedTicker::Subscription> (interval, [&]
    {
        ++bTicks;
        a.reset();
    });

    ASSERT_TRUE (ql::test::pumpUntil ([&] { return a == nullptr || b == nullptr; }));
    // The one ended was never called: the survivor may have ticked again since.
    EXPECT_EQ (a == nullptr ? aTicks : bTicks, 0);
    EXPECT_EQ (SharedTicker::countSubscriptions (interval), 1);
    auto& survivor = a != nullptr ? a : b;
    const auto before = aTicks + bTicks;
    ASSERT_TRUE (ql::test::pumpUntil ([&] { return aTicks + bTicks >= before + 2; }));

    // The last one leaves from its own tick.
    survivor = std::make_unique<SharedTicker::Subscription> (interval, [&survivor] { survivor.reset(); });
    ASSERT_TRUE (ql::test::pumpUntil ([&survivor] { return survivor == nullptr; }));
    EXPECT_EQ (SharedTicker::countSubscriptions (interval), 0);

    int again = 0;
    SharedTicker::Subscription later (interval, [&again] { ++again; });
    EXPECT_EQ (SharedTicker::countSubscriptions (interval), 1);
    EXPECT_TRUE (ql::test::pumpUntil ([&again] { return again >= 2; }));
}

// A shared timer starts, stops (also from within its own call), reports its state and starts again as a juce::Timer
// does.
TEST (SharedTicker, ASharedTimerStartsStopsAndStartsAgain)
{
    struct Counter : SharedTimer
    {
        int calls = 0;
        bool stopAtThird = false;
        void timerCallback() override
        {
            if (++calls == 3 && stopAtThird)
                stopTimer();
        }
    } timer;

    EXPECT_FALSE (timer.isTimerRunning());
    timer.stopAtThird = true;
    timer.startTimer (interval);
    EXPECT_TRUE (timer.isTimerRunning());
    EXPECT_EQ (timer.getTimerInterval(), interval);
    ASSERT_TRUE (ql::test::pumpUntil ([&timer] { return ! timer.isTimerRunning(); }));
    EXPECT_EQ (timer.calls, 3);
    EXPECT_EQ (timer.getTimerInterval(), 0);

    // Stopped, it is called no more while other clients tick on.
    int others = 0;
    {
        SharedTicker::Subscription other (interval, [&others] { ++others; });
        ASSERT_TRUE (ql::test::pumpUntil ([&others] { return others >= 5; }));
    }
    EXPECT_EQ (timer.calls, 3);

    timer.stopAtThird = false;
    timer.startTimerHz (100);
    EXPECT_EQ (timer.getTimerInterval(), 10);
    EXPECT_TRUE (ql::test::pumpUntil ([&timer] { return timer.calls >= 6; }));
    timer.stopTimer();
}

// While a pulse beats (a display's frames), every client is called from its beats and the clock's own timer calls
// none; when the beats stop, the clock's timer calls them again.
TEST (SharedTicker, APulseDrivesTheClockUntilItsBeatsStop)
{
    auto pulse = std::make_unique<SharedTicker::Pulse>();
    bool inBeat = false;
    // A display offering a frame every 10 ms.
    struct Display : juce::Timer
    {
        std::function<void()> frame;
        void timerCallback() override { frame(); }
    } display;
    display.frame = [&] {
        inBeat = true;
        pulse->beat();
        inBeat = false;
    };

    int calls = 0, callsOutsideBeatsWhilePulsed = 0, callsOutsideBeats = 0;
    struct Client : SharedTimer
    {
        std::function<void()> call;
        void timerCallback() override { call(); }
    } client;
    client.call = [&] {
        ++calls;
        if (! inBeat)
        {
            ++callsOutsideBeats;
            if (SharedTicker::isPulsed())
                ++callsOutsideBeatsWhilePulsed;
        }
    };
    client.startTimer (20);
    display.startTimer (10);

    ASSERT_TRUE (ql::test::pumpUntil ([&] { return SharedTicker::isPulsed() && calls >= 20; }));
    EXPECT_EQ (callsOutsideBeatsWhilePulsed, 0);

    // The beats stop (the window left the screen): the clock's own timer takes over.
    display.stopTimer();
    const auto outside = callsOutsideBeats;
    ASSERT_TRUE (ql::test::pumpUntil ([&] { return ! SharedTicker::isPulsed() && callsOutsideBeats >= outside + 5; }));
    pulse.reset();
    const auto before = calls;
    EXPECT_TRUE (ql::test::pumpUntil ([&] { return calls >= before + 5; }));
    client.stopTimer();
}
