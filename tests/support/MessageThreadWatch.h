#pragma once

#include <juce_events/juce_events.h>

#include <cstdio>
#include <functional>

namespace ql::test
{
// Measures how long the message thread stays inside one piece of work: each pass of the message loop (which on
// Linux runs every message queued at that moment) and each action a test runs on it through run(). Input
// waits behind each of them, so the longest is the longest time the window could not answer.
//
// Time the thread spent ready but waiting for a CPU is left out (the kernel's scheduler statistics of the
// thread), so a machine under heavy load does not count as blocking; time spent waiting for the network, a
// lock, another thread or the disk, and time spent computing, counts.
class MessageThreadWatch
{
public:
    // The longest piece is reported in the test's output, for reading how close a run came to the limit.
    ~MessageThreadWatch() { std::printf ("[message thread] longest piece of work: %.1f ms\n", longest); }

    // Runs work on the message thread and counts it as one piece.
    template <typename Work> void run (Work&& work)
    {
        const auto start = sample();
        work();
        record (start);
    }

    // Runs the message loop, one pass at a time, until the condition holds or timeoutMs of wall time passed.
    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 30000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            run ([] { juce::MessageManager::getInstance()->runDispatchLoopUntil (0); });
        }
        return true;
    }

    // Runs the message loop for a while (for checking that nothing more happens).
    void pumpFor (int ms)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        pumpUntil ([end] { return juce::Time::getMillisecondCounter() > end; }, ms + 1000);
    }

    double longestMs() const noexcept { return longest; }
    void reset() noexcept { longest = 0.0; }

    // The limit the tests hold the message thread to. A user feels a tenth of a second as a hitch, and on a quiet
    // machine the pieces of these tests stay far below it (8-30 ms measured, sanitized). The sanitized build runs
    // our code several times slower than the program a user runs, and a machine at load 20 adds cache and memory
    // contention that the time spent waiting for a CPU (subtracted above) does not show: there single pieces
    // reached 115 ms. The freezes of seconds this guards against stay far above the limit.
    static constexpr double limitMs = 250.0;

private:
    struct Sample
    {
        double wallMs = 0.0, waitedMs = 0.0;
    };

    static Sample sample()
    {
        Sample s;
        s.wallMs = juce::Time::getMillisecondCounterHiRes();
        // Fields: time on a CPU, time waiting on a run queue (both in ns), number of slices.
        if (auto* f = std::fopen ("/proc/thread-self/schedstat", "r"))
        {
            unsigned long long running = 0, waiting = 0;
            if (std::fscanf (f, "%llu %llu", &running, &waiting) == 2)
                s.waitedMs = (double) waiting / 1.0e6;
            std::fclose (f);
        }
        return s;
    }

    void record (const Sample& start)
    {
        const auto end = sample();
        const auto spent = (end.wallMs - start.wallMs) - (end.waitedMs - start.waitedMs);
        longest = juce::jmax (longest, spent);
    }

    double longest = 0.0;
};
} // namespace ql::test
