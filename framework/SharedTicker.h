#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// One message-thread clock for the objects that want a call at an interval. A juce::Timer each wakes the message
// thread at every one's own phase (the players, the processors' hand-offs, the meters and the sliders of one
// window woke it some two hundred times a second with nothing to show); here every client is called from one
// clock, and while a window is showing, its display's frame callback drives that clock (Pulse): the message thread
// then wakes for nothing but the display's own frames, which it wakes for anyway.
//
// A client is called once its interval has passed since its last call (or its start), on the first tick of the
// clock that comes within half a tick of that time: its calls keep the rate asked, rounded to the clock's period.
// Without a pulse the clock is a timer of its own, with the period of the shortest interval asked.
//
// Threads: clients may start and stop on any thread; their calls come on the message thread. A client ending on
// another thread must end while that thread holds the message manager's lock, as a juce::Timer must, so that no
// call of it is under way.
class SharedTicker
{
public:
    // Calls `tick` every intervalMs, together with every other subscription of that interval (they tick in the same
    // message), from construction to destruction. A subscription may be destroyed from within any tick.
    class Subscription;

    // While one lives and beats, the clock ticks from its beats (a display's frame callback) instead of from a timer
    // of its own; when no beat has come for a quarter of a second (a window whose display stopped its callbacks),
    // the timer takes over again. Message thread.
    class Pulse
    {
    public:
        Pulse();
        ~Pulse();

        void beat();

    private:
        double lastBeat = 0.0;

        JUCE_DECLARE_NON_COPYABLE (Pulse)
    };

    // How many subscriptions of the interval are there.
    static int countSubscriptions (int intervalMs);

    // Whether the clock is driven by pulses now (else by its own timer, or idle with no client).
    static bool isPulsed();

    // Something called by the clock: an interval, the time of its last call and what it calls.
    class Client
    {
    public:
        virtual ~Client() = default;

    private:
        friend class SharedTicker;
        virtual void fire() = 0;
        int interval = 1;
        double last = 0.0;
        juce::uint64 serial = 0;
        bool joinsBeat = false; // subscriptions of one interval share their phase
    };

private:
    friend class SharedTimer;
    // Any thread (see above).
    static void add (Client& client, int intervalMs, bool joinsBeat);
    static void remove (Client& client);

    class Clock;
};

class SharedTicker::Subscription : private SharedTicker::Client
{
public:
    Subscription (int intervalMs, std::function<void()> tick);
    ~Subscription() override;

    int getIntervalMs() const noexcept { return interval; }

private:
    void fire() override { callback(); }

    const int interval;
    const std::function<void()> callback;

    JUCE_DECLARE_NON_COPYABLE (Subscription)
};

// A juce::Timer's interface on the shared clock, for classes that start and stop their timer: a subclass
// overrides timerCallback and calls startTimer / stopTimer as it would on a juce::Timer.
class SharedTimer : private SharedTicker::Client
{
public:
    SharedTimer() = default;
    ~SharedTimer() override;

    virtual void timerCallback() = 0;

    void startTimer (int intervalMs) noexcept;
    void startTimerHz (int timesPerSecond) noexcept;
    void stopTimer() noexcept;
    bool isTimerRunning() const noexcept { return running.load(); }
    int getTimerInterval() const noexcept { return running.load() ? intervalMs.load() : 0; }

private:
    void fire() override { timerCallback(); }

    std::atomic<bool> running { false };
    std::atomic<int> intervalMs { 0 };

    JUCE_DECLARE_NON_COPYABLE (SharedTimer)
};
