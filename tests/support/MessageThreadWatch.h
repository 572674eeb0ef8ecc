#pragma once

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <time.h>

#include <cstdio>
#include <functional>

namespace ql::test
{
// Measures how long the message thread stays inside one piece of work: each pass of the message loop (which on
// Linux runs every message queued at that moment) and each action a test runs on it through run(). Input
// waits behind each of them, so the longest is the longest time the window could not answer.
//
// Each piece is measured twice. The thread's own CPU time is what the piece computes: it does not grow when
// other processes take the machine's CPUs, so it is held to what a user feels as a hitch. A wait (for the
// network, a lock, another thread or the disk) takes no CPU time: the piece's wall time, less the time the
// thread spent ready but waiting for a CPU (the kernel's scheduler statistics of the thread), shows it.
class MessageThreadWatch
{
public:
    // The longest pieces are reported in the test's output, for reading how close a run came to the limits.
    ~MessageThreadWatch()
    {
        std::printf ("[message thread] longest piece of work: %.1f ms of CPU, %.1f ms held\n", longestCpu, longestHeld);
    }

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

    // Whether every piece so far kept to both limits.
    ::testing::AssertionResult withinLimits() const
    {
        if (longestCpu < cpuLimitMs && longestHeld < heldLimitMs)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the message thread was held " << longestHeld << " ms (limit "
                                             << heldLimitMs << ") and computed " << longestCpu
                                             << " ms in one piece (limit " << cpuLimitMs << ")";
    }

    double longestCpuMs() const noexcept { return longestCpu; }
    double longestHeldMs() const noexcept { return longestHeld; }
    void reset() noexcept { longestCpu = longestHeld = 0.0; }

    // A user feels a tenth of a second as a hitch: no piece computes that long, in the sanitized build too.
    static constexpr double cpuLimitMs = 100.0;
    // A piece that waits is held longer than it computes: a machine at load 20 slows the X server and the threads
    // it waits for, and adds cache and memory contention that the time spent waiting for a CPU does not show.
    // The waits of seconds this guards against stay far above the limit.
    static constexpr double heldLimitMs = 1000.0;

private:
    struct Sample
    {
        double wallMs = 0.0, waitedMs = 0.0, cpuMs = 0.0;
    };

    static Sample sample()
    {
        Sample s;
        s.wallMs = juce::Time::getMillisecondCounterHiRes();
        timespec cpu {};
        if (clock_gettime (CLOCK_THREAD_CPUTIME_ID, &cpu) == 0)
            s.cpuMs = (double) cpu.tv_sec * 1.0e3 + (double) cpu.tv_nsec / 1.0e6;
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
        longestHeld = juce::jmax (longestHeld, (end.wallMs - start.wallMs) - (end.waitedMs - start.waitedMs));
        longestCpu = juce::jmax (longestCpu, end.cpuMs - start.cpuMs);
    }

    double longestCpu = 0.0, longestHeld = 0.0;
};
} // namespace ql::test
