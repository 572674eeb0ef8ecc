#include "effects/time/ResamplingReader.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
std::vector<float> ramp (int n)
{
    std::vector<float> source ((size_t) n);
    for (int i = 0; i < n; ++i)
        source[(size_t) i] = (float) i;
    return source;
}

juce::Array<float> ratesOf (std::initializer_list<float> values) { return juce::Array<float> (values); }
} // namespace

TEST (ResamplingReader, ConstantRateReadsTheRampExactly)
{
    struct Case
    {
        float start;
        int count;
        bool wrap;
        std::vector<float> expected;
    };

    std::vector<float> straight;
    for (int i = 0; i < 50; ++i)
        straight.push_back ((float) (10 + i));

    const Case cases[] = {
        { 10.0f, 50, false, straight },
        { 95.5f, 10, false, { 95.5f, 96.5f, 97.5f, 98.5f, 99.0f, 99.0f, 99.0f, 99.0f, 99.0f, 99.0f } },
        { 98.5f, 4, true, { 98.5f, 49.5f, 0.5f, 1.5f } },
    };

    const auto source = ramp (100);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.start);
        ResamplingReader reader;
        reader.antiAlias = false;
        std::vector<float> out ((size_t) c.count, -1.0f);
        EXPECT_EQ (reader.readAtConstantRate (out.data(), source.data(), 100, c.start, c.count, 1.0f, c.wrap), (double) c.count);
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ (out[(size_t) i], c.expected[(size_t) i]) << "sample " << i;
    }
}

TEST (ResamplingReader, RatesPerSampleFollowDirectionChangesAndIgnoreNonFiniteRates)
{
    const auto source = ramp (100);
    struct Case
    {
        juce::Array<float> rates;
        float start;
        std::vector<float> expected;
        double distance;
    };
    const Case cases[] = {
        { ratesOf ({ 1.0f, 1.0f, -1.0f, -1.0f }), 10.5f, { 10.5f, 11.5f, 12.5f, 11.5f }, 0.0 },
        { ratesOf ({ 1.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f }), 10.0f, { 10.0f, 11.0f, 11.0f }, 2.0 },
    };

    for (const auto& c : cases)
    {
        ResamplingReader reader;
        reader.antiAlias = false;
        std::vector<float> out ((size_t) c.rates.size());
        EXPECT_EQ (reader.readAtRates (out.data(), source.data(), 100, c.start, c.rates, false), c.distance);
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ (out[i], c.expected[i]) << "sample " << i;
    }
}

TEST (ResamplingReader, FastRatesTuneTheFiltersToTheOutputNyquist)
{
    const auto source = ramp (100);
    ResamplingReader reader;
    std::vector<float> out (20);
    EXPECT_EQ (reader.readAtConstantRate (out.data(), source.data(), 100, 0.0f, 20, 2.0f, false), 40.0);
    EXPECT_FLOAT_EQ (reader.getFilterCutoff (0), 12000.0f);
    EXPECT_FLOAT_EQ (reader.getFilterCutoff (1), 12000.0f);

    juce::Array<float> rates;
    rates.insertMultiple (0, 2.0f, 20);
    ResamplingReader perSample;
    EXPECT_EQ (perSample.readAtRates (out.data(), source.data(), 100, 0.0f, rates, false), 40.0);
    EXPECT_FLOAT_EQ (perSample.getFilterCutoff (0), 12000.0f);
    // Every source sample passed through the filters: the reader stands at the sample after the end position.
    EXPECT_EQ (perSample.getLastIndex(), 41);
}

TEST (ResamplingReader, FastReadingAttenuatesWhatWouldAlias)
{
    // A tone at 0.4 of the source rate read at rate 2 lands above the output's Nyquist frequency: the filters
    // (two-pole sections at 0.25 of the source rate, in series) must take it down by well over 12 dB.
    constexpr int n = 8192;
    std::vector<float> source ((size_t) n);
    for (int i = 0; i < n; ++i)
        source[(size_t) i] = (float) std::sin (juce::MathConstants<double>::twoPi * 0.4 * i);

    ResamplingReader reader;
    std::vector<float> out (n / 2);
    reader.readAtConstantRate (out.data(), source.data(), n, 0.0f, n / 2, 2.0f, false);

    float peak = 0.0f;
    for (size_t i = 1000; i < out.size() - 10; ++i)
        peak = std::max (peak, std::abs (out[i]));
    EXPECT_LT (peak, 0.25f);
}

TEST (ResamplingReader, DegenerateSourcesWriteZeros)
{
    ResamplingReader reader;
    std::vector<float> out (8, 5.0f);
    EXPECT_EQ (reader.readAtConstantRate (out.data(), nullptr, 0, 0.0f, 8, 1.0f, false), 8.0);
    for (auto v : out)
        EXPECT_EQ (v, 0.0f);

    const auto source = ramp (100);
    std::fill (out.begin(), out.end(), 5.0f);
    juce::Array<float> rates;
    rates.insertMultiple (0, 1.0f, 8);
    EXPECT_EQ (reader.readAtRates (out.data(), source.data(), 100, std::numeric_limits<float>::infinity(), rates, true), 8.0);
    for (auto v : out)
        EXPECT_EQ (v, 0.0f);
}

TEST (ResamplingReader, ResetSetsHeldValuesAndIndex)
{
    ResamplingReader reader;
    reader.setLastIndex (17);
    EXPECT_EQ (reader.getLastIndex(), 17);
    reader.reset (0.0f);
    EXPECT_EQ (reader.getLastIndex(), 0);
}

TEST (ResamplingReader, ReadingAllocatesNothing)
{
    const auto source = ramp (1000);
    std::vector<float> out (512);
    juce::Array<float> rates;
    for (int i = 0; i < 512; ++i)
        rates.add (i % 2 == 0 ? 1.7f : -0.6f);

    for (bool antiAlias : { true, false })
    {
        ResamplingReader reader;
        reader.antiAlias = antiAlias;
        EXPECT_EQ (ql::test::countAllocations ([&] {
                       for (float rate : { 0.5f, 1.0f, 1.5f, 2.0f, -3.0f })
                           reader.readAtConstantRate (out.data(), source.data(), 1000, 300.25f, 512, rate, true);
                       reader.readAtRates (out.data(), source.data(), 1000, 10.0f, rates, false);
                   }),
                   0u);
    }
}
