#include "framework/SharedTicker.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace
{
double nowMs() noexcept
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Pulses count as flowing while the last one is younger than this; meanwhile the clock's own timer only watches
// for them to stop, at this period.
constexpr double pulseStallMs = 250.0;
constexpr int watchMs = 250;
} // namespace

// The clock's state (under `lock`) and its own timer, which lives while there are clients.
class SharedTicker::Clock : private juce::Timer
{
public:
    // Made once and never destroyed: clients may end during the program's exit, after statics are gone.
    static juce::CriticalSection& lock()
    {
        static auto* section = new juce::CriticalSection();
        return *section;
    }

    struct State
    {
        juce::Array<Client*> clients;
        juce::uint64 nextSerial = 1;
        int pulses = 0;
        double lastPulse = -1.0e12;
        int ticking = 0;
        Clock* clock = nullptr;
    };

    static State& state()
    {
        static auto* s = new State();
        return *s;
    }

    // Under the lock: the clock's timer follows the clients and the pulses.
    static void schedule()
    {
        auto& s = state();
        if (s.clients.isEmpty())
        {
            if (s.clock != nullptr && s.ticking == 0)
            {
                delete s.clock;
                s.clock = nullptr;
            }
            else if (s.clock != nullptr)
                s.clock->stopTimer();
            return;
        }
        if (s.clock == nullptr)
            s.clock = new Clock();

        const auto period = pulsesFlowing (nowMs()) ? watchMs : drivingPeriod();
        if (! s.clock->isTimerRunning() || s.clock->getTimerInterval() != period)
            s.clock->startTimer (period);
    }

    // Under the lock: the period of the clock's own timer when it drives the clients.
    static int drivingPeriod()
    {
        int period = std::numeric_limits<int>::max();
        for (auto* c : state().clients)
            period = std::min (period, c->interval);
        return period;
    }

    static bool pulsesFlowing (double now)
    {
        const auto& s = state();
        return s.pulses > 0 && now - s.lastPulse < pulseStallMs;
    }

    // Message thread: calls every client that is due, each once.
    static void tick (double now, double period)
    {
        const auto slack = period * 0.5;
        std::vector<std::pair<Client*, juce::uint64>> due;
        {
            const juce::ScopedLock sl (lock());
            auto& s = state();
            ++s.ticking;
            for (auto* c : s.clients)
                if (now - c->last >= (double)c->interval - slack)
                {
                    c->last = now;
                    due.emplace_back (c, c->serial);
                }
        }

        // Clients present at the tick's start are called once each, unless one ended (or started again) before its
        // turn.
        for (const auto& [client, serial] : due)
        {
            {
                const juce::ScopedLock sl (lock());
                if (! state().clients.contains (client) || client->serial != serial)
                    continue;
            }
            client->fire();
        }

        const juce::ScopedLock sl (lock());
        --state().ticking;
        schedule();
    }

private:
    void timerCallback() override
    {
        const auto now = nowMs();
        int period = 0;
        {
            const juce::ScopedLock sl (lock());
            // Watching: nothing to do while the pulses come.
            if (pulsesFlowing (now) || state().clients.isEmpty())
                return;
            period = drivingPeriod();
        }
        tick (now, (double)period);
    }
};

//==============================================================================
void SharedTicker::add (Client& client, int intervalMs, bool joinsBeat)
{
    const juce::ScopedLock sl (Clock::lock());
    auto& s = Clock::state();
    s.clients.removeFirstMatchingValue (&client);
    client.interval = juce::jmax (1, intervalMs);
    client.joinsBeat = joinsBeat;
    client.serial = s.nextSerial++;
    client.last = nowMs();
    if (joinsBeat)
        for (auto* other : s.clients)
            if (other->joinsBeat && other->interval == client.interval)
            {
                client.last = other->last;
                break;
            }
    s.clients.add (&client);
    Clock::schedule();
}

void SharedTicker::remove (Client& client)
{
    const juce::ScopedLock sl (Clock::lock());
    auto& s = Clock::state();
    if (s.clients.removeFirstMatchingValue (&client) >= 0)
        Clock::schedule();
}

int SharedTicker::countSubscriptions (int intervalMs)
{
    const juce::ScopedLock sl (Clock::lock());
    int count = 0;
    for (auto* c : Clock::state().clients)
        if (c->joinsBeat && c->interval == intervalMs)
            ++count;
    return count;
}

bool SharedTicker::isPulsed()
{
    const juce::ScopedLock sl (Clock::lock());
    return Clock::pulsesFlowing (nowMs());
}

//==============================================================================
SharedTicker::Subscription::Subscription (int intervalMs, std::function<void()> tick)
    : interval (juce::jmax (1, intervalMs)), callback (std::move (tick))
{
    SharedTicker::add (*this, interval, true);
}

SharedTicker::Subscription::~Subscription()
{
    SharedTicker::remove (*this);
}

//==============================================================================
SharedTicker::Pulse::Pulse()
{
    const juce::ScopedLock sl (Clock::lock());
    ++Clock::state().pulses;
}

SharedTicker::Pulse::~Pulse()
{
    const juce::ScopedLock sl (Clock::lock());
    --Clock::state().pulses;
    Clock::schedule();
}

void SharedTicker::Pulse::beat()
{
    const auto now = nowMs();
    // This pulse's own period (a display's frame), for the half-tick rounding; a first beat or one after a pause
    // takes a common display's.
    auto period = now - lastBeat;
    if (period <= 0.0 || period > 50.0)
        period = 1000.0 / 60.0;
    lastBeat = now;
    {
        const juce::ScopedLock sl (Clock::lock());
        Clock::state().lastPulse = now;
    }
    // The tick ends by setting the clock's own timer to watch for the pulses stopping.
    Clock::tick (now, period);
}

//==============================================================================
SharedTimer::~SharedTimer()
{
    SharedTicker::remove (*this);
}

void SharedTimer::startTimer (int ms) noexcept
{
    intervalMs = juce::jmax (1, ms);
    running = true;
    SharedTicker::add (*this, intervalMs.load(), false);
}

void SharedTimer::startTimerHz (int timesPerSecond) noexcept
{
    if (timesPerSecond > 0)
        startTimer (juce::jmax (1, 1000 / timesPerSecond));
    else
        stopTimer();
}

void SharedTimer::stopTimer() noexcept
{
    running = false;
    SharedTicker::remove (*this);
}
