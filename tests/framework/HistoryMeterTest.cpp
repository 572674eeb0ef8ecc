// The history meter of the dynamics effects' graphs against the sliding-window meter it replaced, read per sample
// as before: the same readings at the same samples, within far less than a display pixel, over a table of
// signals and block sizes, across period changes, without allocating.
#include "framework/HistoryMeter.h"
#include "effects/dynamics/DynamicsHelpers.h"
#include "framework/LevelMeter.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
// The former reading: a window of two periods pushed sample by sample, read where the counter stands at 0.
struct SampleBySampleHistory
{
    void run (const float* a, const float* b, int n, int period, std::vector<float>& readings)
    {
        meter.setWindowLength (2 * period);
        for (int i = 0; i < n; ++i)
        {
            const auto x = 0.5f * std::abs (a[i]) + 0.5f * std::abs (b[i]);
            meter.pushSample (std::isfinite (x) ? x : 0.0f);
            if (counter == 0)
                readings.push_back (meter.getAverage());
            counter = (counter + 1) % period;
        }
    }
    LevelMeter meter;
    int32_t counter = 0;
};

struct BlockHistory
{
    void run (const float* a, const float* b, int n, int period, std::vector<float>& readings)
    {
        meter.setPeriod (period);
        for (int i = 0; i < n;)
        {
            const auto part = HistoryRun::next (counter, period, n - i);
            meter.addMix (a + i, b + i, part.length);
            if (part.endsWithReading)
                readings.push_back (meter.takeReading());
            i += part.length;
        }
    }
    HistoryMeter meter;
    int32_t counter = 0;
};
} // namespace

TEST (HistoryMeter, ReadsAsTheSlidingWindowDidOverATableOfSignals)
{
    constexpr double rate = 48000.0;
    constexpr int length = 48000;
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();
    struct Signal
    {
        const char* name;
        std::function<float (int, int)> sample; // index, channel
    };
    const Signal signals[] = {
        {"silence", [] (int, int) { return 0.0f; }},
        {"full-scale square", [] (int i, int) { return (i / 100) % 2 == 0 ? 1.0f : -1.0f; }},
        {"-6 dB sine", [] (int i, int c)
         { return 0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * i / rate + c); }},
        {"impulses", [] (int i, int c) { return i % 4801 == c ? 1.0f : 0.0f; }},
        {"denormals", [] (int i, int) { return i % 2 == 0 ? 1.0e-40f : -3.0e-41f; }},
        {"NaN and infinity in noise",
         [] (int i, int c)
         {
             if (i % 7919 == 5 + c)
                 return nan;
             if (i % 10007 == 3)
                 return c == 0 ? inf : -inf;
             return 0.25f * (float)std::sin (0.37 * i * (c + 1));
         }},
    };
    // Blocks of these sizes in turn, and the period changed twice on the way, as the rate knob would.
    const int blockSizes[] = {512, 1, 37, 4096, 128, 3000};
    const int periods[] = {2400, 480, 2401};

    for (const auto& signal : signals)
    {
        std::vector<float> a (length), b (length);
        for (int i = 0; i < length; ++i)
        {
            a[(size_t)i] = signal.sample (i, 0);
            b[(size_t)i] = signal.sample (i, 1);
        }

        SampleBySampleHistory before;
        BlockHistory after;
        std::vector<float> expected, got;
        expected.reserve (1000);
        got.reserve (1000);
        std::size_t allocations = 0;
        int start = 0, block = 0;
        while (start < length)
        {
            const auto n = std::min (blockSizes[block % 6], length - start);
            const auto period = periods[std::min (2, start * 3 / length)];
            before.run (a.data() + start, b.data() + start, n, period, expected);
            allocations +=
                ql::test::countAllocations ([&] { after.run (a.data() + start, b.data() + start, n, period, got); });
            start += n;
            ++block;
        }

        EXPECT_EQ (allocations, 0u) << signal.name;
        ASSERT_EQ (got.size(), expected.size()) << signal.name;
        ASSERT_GT (got.size(), 20u) << signal.name;
        for (size_t k = 0; k < got.size(); ++k)
        {
            // The graphs show decibels over a few hundred pixels at most; a hundredth of a dB is far below one.
            EXPECT_NEAR (DynamicsHelpers::historyDecibels (got[k], 20.0f),
                         DynamicsHelpers::historyDecibels (expected[k], 20.0f), 0.01)
                << signal.name << ", reading " << k;
            EXPECT_NEAR (got[k], expected[k], 1.0e-6f + 1.0e-5f * expected[k]) << signal.name << ", reading " << k;
        }
    }
}

TEST (HistoryMeter, RunsEndAtTheReadingsOfTheCounter)
{
    struct Case
    {
        int32_t counter;
        int period, left;
        int length;
        bool reading;
        int32_t counterAfter;
    };
    const Case cases[] = {
        {0, 10, 100, 1, true, 1},   // reads at once
        {3, 10, 100, 8, true, 1},   // 7 samples on the counter reaches 0
        {3, 10, 5, 5, false, 8},    // the block ends first
        {3, 10, 7, 7, false, 0},    // the block ends just before the reading
        {3, 10, 8, 8, true, 1},     // ... and just after it
        {12, 10, 100, 1, false, 3}, // left beyond a shortened period: one sample, then wrapped
        {0, 1, 100, 1, true, 0},    // a period of one reads every sample
    };
    for (const auto& c : cases)
    {
        auto counter = c.counter;
        const auto run = HistoryRun::next (counter, c.period, c.left);
        EXPECT_EQ (run.length, c.length) << c.counter << " of " << c.period;
        EXPECT_EQ (run.endsWithReading, c.reading) << c.counter << " of " << c.period;
        EXPECT_EQ (counter, c.counterAfter) << c.counter << " of " << c.period;
    }
}
