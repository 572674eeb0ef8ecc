// The sliding-window meters against a brute-force window, and the strips' display meter against the exact one it
// replaced there: the same figures within far less than one pixel of the level indicator, the same largest
// magnitude exactly, over a table of signals, windows and block sizes, without allocating.
#include "framework/DisplayLevelMeter.h"
#include "framework/LevelMeter.h"
#include "support/AllocationCounter.h"
#include "ui/AudioLevelIndicator.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// The bar's top in pixels of an indicator of the given height, from -80 to 0 dB, as the indicator paints it.
float barPixel (float level, float height)
{
    constexpr float minDb = -80.0f, maxDb = 0.0f;
    const auto position = juce::jlimit (0.0f, 1.0f, (AudioLevelIndicator::toDb (level) - minDb) / (maxDb - minDb));
    return (1.0f - position) * height;
}

float finiteOrZero (float x)
{
    return std::isfinite (x) ? x : 0.0f;
}
} // namespace

// Both sliding-window meters, the exact one the detectors use and the display one.
template <typename Meter>
class WindowMeters : public ::testing::Test
{
};
using Meters = ::testing::Types<LevelMeter, DisplayLevelMeter>;
TYPED_TEST_SUITE (WindowMeters, Meters);

TYPED_TEST (WindowMeters, MatchABruteForceWindow)
{
    for (int window : {1024, 64, 100, 3, 1})
    {
        SCOPED_TRACE (window);
        TypeParam meter;
        meter.setWindowLength (window);
        EXPECT_EQ (meter.getWindowLength(), window);
        juce::Random random (window);
        std::vector<float> history;

        for (int block = 0; block < 60; ++block)
        {
            // Blocks shorter and longer than the window and its chunks, one sample at a time now and then.
            const int count = 1 + random.nextInt (3 * window + 2 * DisplayLevelMeter::chunkLength);
            std::vector<float> samples ((size_t) count);
            for (auto& x : samples)
                x = random.nextFloat() * 2.0f - 1.0f;
            if (block % 7 == 0)
                for (auto x : samples)
                    meter.pushSample (x);
            else
                meter.pushBlock (samples.data(), count);
            history.insert (history.end(), samples.begin(), samples.end());

            double sum = 0.0, squares = 0.0;
            float peak = 0.0f;
            const auto first = history.size() > (size_t) window ? history.size() - (size_t) window : 0;
            for (size_t i = first; i < history.size(); ++i)
            {
                sum += history[i];
                squares += (double) history[i] * history[i];
                peak = std::max (peak, std::abs (history[i]));
            }
            ASSERT_NEAR (meter.getPeak(), sum / window, 1e-5);
            ASSERT_NEAR (meter.getAverage(), std::sqrt (squares / window), 1e-5);
            ASSERT_EQ (meter.getHistoryValue(), peak);
        }
    }
}

TYPED_TEST (WindowMeters, SameOrInvalidWindowChangesNothingAndANewWindowStartsAfresh)
{
    TypeParam meter;
    EXPECT_EQ (meter.getWindowLength(), 1024);
    meter.setWindowLength (4);
    const float block[] = {1.0f, -1.0f, 0.5f, 0.5f};
    meter.pushBlock (block, 4);

    for (int n : {4, 0, -3})
    {
        meter.setWindowLength (n);
        EXPECT_EQ (meter.getWindowLength(), 4);
        EXPECT_FLOAT_EQ (meter.getPeak(), 0.25f);
        EXPECT_NEAR (meter.getAverage(), 0.790569f, 1e-6f);
        EXPECT_EQ (meter.getHistoryValue(), 1.0f);
    }

    meter.setWindowLength (2);
    EXPECT_EQ (meter.getAverage(), 0.0f);
    EXPECT_EQ (meter.getHistoryValue(), 0.0f);
    meter.pushBlock (block, 4);
    EXPECT_FLOAT_EQ (meter.getPeak(), 0.5f);
    EXPECT_FLOAT_EQ (meter.getAverage(), 0.5f);
    EXPECT_EQ (meter.getHistoryValue(), 0.5f);

    // Within the reserved room a new window allocates nothing.
    meter.reserve (4096);
    EXPECT_EQ (ql::test::countAllocations ([&] { meter.setWindowLength (4000); }), 0u);
    EXPECT_EQ (meter.getWindowLength(), 4000);
}

TEST (DisplayLevelMeter, ShowsWhatTheSlidingWindowMeterShowedOverATableOfSignals)
{
    constexpr double rate = 48000.0;
    constexpr int length = 48000;
    constexpr float height = 1000.0f; // taller than any indicator the instrument shows
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();
    struct Signal
    {
        const char* name;
        std::function<float (int)> sample;
    };
    const Signal signals[] = {
        {"silence", [] (int) { return 0.0f; }},
        {"full-scale square", [] (int i) { return (i / 100) % 2 == 0 ? 1.0f : -1.0f; }},
        {"-6 dB sine", [] (int i) { return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * i / rate); }},
        {"impulses", [] (int i) { return i % 4801 == 0 ? 1.0f : 0.0f; }},
        {"denormals", [] (int i) { return i % 2 == 0 ? 1.0e-40f : -3.0e-41f; }},
        {"NaN and infinity in noise",
         [] (int i)
         {
             if (i % 7919 == 5)
                 return nan;
             if (i % 10007 == 3)
                 return i % 2 == 0 ? inf : -inf;
             return 0.25f * (float) std::sin (0.37 * i);
         }},
    };
    const int blockSizes[] = {512, 1, 37, 4096, 128, 3000, 64};

    for (const auto& signal : signals)
    {
        std::vector<float> x (length), finite (length);
        for (int i = 0; i < length; ++i)
        {
            x[(size_t) i] = signal.sample (i);
            finite[(size_t) i] = finiteOrZero (x[(size_t) i]);
        }

        // The former meter heard the non-finite samples as silence here: it has no answer of its own for them
        // (one NaN left its mean NaN for good).
        LevelMeter before;
        DisplayLevelMeter after;
        std::size_t allocations = 0;
        int start = 0, block = 0, readings = 0;
        while (start < length)
        {
            const auto n = std::min (blockSizes[block % 7], length - start);
            before.pushBlock (finite.data() + start, n);
            allocations += ql::test::countAllocations ([&] { after.pushBlock (x.data() + start, n); });
            start += n;
            ++block;
            ++readings;

            EXPECT_EQ (after.getHistoryValue(), before.getHistoryValue()) << signal.name << " at " << start;
            EXPECT_NEAR (barPixel (after.getAverage(), height), barPixel (before.getAverage(), height), 0.01f)
                << signal.name << " at " << start;
            EXPECT_NEAR (after.getAverage(), before.getAverage(), 1.0e-6f + 1.0e-5f * before.getAverage())
                << signal.name << " at " << start;
            EXPECT_NEAR (after.getPeak(), before.getPeak(), 1.0e-6f) << signal.name << " at " << start;
            ASSERT_TRUE (std::isfinite (after.getPeak()) && std::isfinite (after.getAverage())) << signal.name;
        }
        EXPECT_EQ (allocations, 0u) << signal.name;
        EXPECT_GT (readings, 20) << signal.name;
    }
}

TEST (DisplayLevelMeter, AScaledPushGivesTheProductsAndTheFiguresOfAMultiplyThenAPush)
{
    // The strip's settled gain applied in the meter's pass: the samples it leaves and the three figures after each
    // block are the bits a plain multiply followed by a push gives, over blocks of many lengths with a non-finite
    // sample now and then.
    DisplayLevelMeter fused, separate;
    juce::Random random (7);
    const int lengths[] = { 512, 1, 7, 64, 100, 3, 4096, 33 };
    for (int block = 0; block < 40; ++block)
    {
        const float gain = 0.25f + random.nextFloat();
        std::vector<float> a ((size_t) lengths[block % 8]);
        for (auto& x : a)
            x = random.nextFloat() * 2.0f - 1.0f;
        if (block % 5 == 2)
            a[a.size() / 2] = block % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
        auto b = a;

        fused.pushScaledBlock (a.data(), gain, (int) a.size());
        juce::FloatVectorOperations::multiply (b.data(), gain, (int) b.size());
        separate.pushBlock (b.data(), (int) b.size());

        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ (std::memcmp (&a[i], &b[i], sizeof (float)), 0) << "block " << block << ", sample " << i;
        ASSERT_EQ (fused.getPeak(), separate.getPeak()) << block;
        ASSERT_EQ (fused.getAverage(), separate.getAverage()) << block;
        ASSERT_EQ (fused.getHistoryValue(), separate.getHistoryValue()) << block;
    }
}
