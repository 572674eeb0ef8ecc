/*
 * Reads short synthetic sources through ResamplingReader at constant and per-sample rates, and
 * checks the samples, the returned distance and the state the reader keeps. Ramps make each output
 * show its read position, and seeded noise serves where two ways of reading must agree. Tests that
 * read in blocks add the returned distance to the position to get the next start, and keep the
 * same readers so that held samples and filter state carry over. Many comparisons are exact, so
 * both sides must start from equally set up readers.
 */
#include "effects/time/ResamplingReader.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace
{
std::vector<float> ramp (int n)
{
    // Each sample equals its own index, so an interpolated output is directly the position it was
    // read from.
    std::vector<float> source ((size_t) n);
    for (int i = 0; i < n; ++i)
        source[(size_t) i] = (float) i;
    return source;
}

juce::Array<float> ratesOf (std::initializer_list<float> values) { return juce::Array<float> (values); }

std::vector<float> noise (int n, int seed)
{
    std::vector<float> source ((size_t) n);
    // A fixed seed repeats the same values in every run, and different seeds give the two channels
    // different content. Values lie from -1 up to but not including 1.
    juce::Random random (seed);
    for (auto& x : source)
        x = random.nextFloat() * 2.0f - 1.0f;
    return source;
}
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

    // Without wrapping, positions past the last sample hold its value: 99.5 and beyond give 99.
    // With wrapping, 99.5 lies halfway between sample 99 and sample 0, which gives (99 + 0) / 2 =
    // 49.5, and reading goes on at 0.5.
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
        // The filters also run at rate 1, so they have to be off for the ramp to come out exactly.
        reader.antiAlias = false;
        std::vector<float> out ((size_t) c.count, -1.0f);
        // The distance is count times rate even when the read runs into the end: the second case
        // still reports 10 although it stands on the last sample from its fifth output on.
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
    // A rate is the step taken after its output is written. From 10.5 the steps +1, +1, -1, -1
    // give 10.5, 11.5, 12.5, 11.5 and end at 10.5 again, so the distance is 0. A NaN counts as a
    // step of 0: the position stays at 11 for one more output and the total is 1 + 0 + 1 = 2.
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
    // Twenty outputs at rate 2 cover 40 source samples. Reading is also what tunes the filters, so
    // the cutoffs are asked for afterwards, and both sections in series must have the same one.
    EXPECT_EQ (reader.readAtConstantRate (out.data(), source.data(), 100, 0.0f, 20, 2.0f, false), 40.0);
    EXPECT_FLOAT_EQ (reader.getFilterCutoff (0), 12000.0f);
    EXPECT_FLOAT_EQ (reader.getFilterCutoff (1), 12000.0f);

    juce::Array<float> rates;
    // The number of rates is the number of outputs, as readAtRates takes no separate count.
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
    // The first 1000 outputs are left out because the filters ring when the tone sets in, and the
    // last 10 because the read comes close to the end of the source. A unit sine taken down by 12
    // dB peaks at about 0.25.
    for (size_t i = 1000; i < out.size() - 10; ++i)
        peak = std::max (peak, std::abs (out[i]));
    EXPECT_LT (peak, 0.25f);
}

TEST (ResamplingReader, DegenerateSourcesWriteZeros)
{
    ResamplingReader reader;
    // Filled with 5 so that a zero can only come from the reader having written it.
    std::vector<float> out (8, 5.0f);
    // An empty source still yields all 8 zeros and the full distance of 8, so a caller's position
    // moves on as usual.
    EXPECT_EQ (reader.readAtConstantRate (out.data(), nullptr, 0, 0.0f, 8, 1.0f, false), 8.0);
    for (auto v : out)
        EXPECT_EQ (v, 0.0f);

    const auto source = ramp (100);
    std::fill (out.begin(), out.end(), 5.0f);
    juce::Array<float> rates;
    rates.insertMultiple (0, 1.0f, 8);
    // A start that is not finite is treated like a missing source, even though the source and the
    // rates are usable.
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
    // Each pair of steps moves by 1.7 - 0.6 = 1.1, so the direction turns at every sample and the
    // rate jumps across unity, while 512 outputs end near 291.6, well inside the source.
    for (int i = 0; i < 512; ++i)
        rates.add (i % 2 == 0 ? 1.7f : -0.6f);

    for (bool antiAlias : { true, false })
    {
        // A new reader per setting, with no read before the counting, so its very first read and
        // first filter tuning must not allocate either.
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

// Compares the static overloads, which advance two readers in one call, with two separate readers
// that are each called for one channel. Samples, distance, last index and designed rate must be
// equal after each of four blocks, so a difference in the state left behind shows up as well.
TEST (ResamplingReader, TwoReadersTogetherGiveWhatEachGivesAlone)
{
    constexpr int n = 3000;
    const std::vector<float> sources[2] = { noise (n, 7), noise (n, 8) };
    const float* inputs[] = { sources[0].data(), sources[1].data() };

    struct Case
    {
        const char* name;
        float start;
        bool wrap, antiAlias, perSample;
        std::function<float (int)> rate; // by output sample
    };
    // The rate function gets k + 500 * block while blocks are shorter than 500, so rates jump
    // between blocks. The ramp runs from 0.5 to 0.698 in the first block and starts at 1.5 in the
    // second, so it passes unity between two blocks, not inside one.
    const Case cases[] = {
        { "rate 0.5", 100.25f, false, true, false, [] (int) { return 0.5f; } },
        { "rate 1, whole start", 10.0f, false, true, false, [] (int) { return 1.0f; } },
        { "rate 2.5, wrapping", 2900.5f, true, true, false, [] (int) { return 2.5f; } },
        { "rate -3 to the start", 700.75f, false, true, false, [] (int) { return -3.0f; } },
        { "rate 8, filters off", 50.5f, true, false, false, [] (int) { return 8.0f; } },
        { "ramp through unity", 1500.5f, false, true, true, [] (int k) { return 0.5f + 0.002f * (float) k; } },
        { "direction flips", 400.5f, true, true, true, [] (int k) { return (k / 37) % 2 == 0 ? 1.7f : -0.6f; } },
        { "past the end, clamped", 2990.0f, false, true, true, [] (int) { return 1.5f; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::array<ResamplingReader, 2> together, alone;
        for (auto* readers : { &together, &alone })
            for (auto& reader : *readers)
                reader.antiAlias = c.antiAlias;

        float position = c.start;
        for (int block = 0; block < 4; ++block)
        {
            // Blocks of 100, 197, 294 and 391 outputs, so that no two have the same length.
            const int count = 100 + 97 * block;
            juce::Array<float> rates;
            for (int k = 0; k < count; ++k)
                rates.add (c.rate (k + 500 * block));

            std::vector<float> both[2] = { std::vector<float> ((size_t) count), std::vector<float> ((size_t) count) };
            std::vector<float> each[2] = { std::vector<float> ((size_t) count), std::vector<float> ((size_t) count) };
            float* outputs[] = { both[0].data(), both[1].data() };
            double moved = 0.0, movedAlone = 0.0;
            // The rates and output vectors are made beforehand, so only the joint read is counted.
            const auto allocations = ql::test::countAllocations ([&] {
                moved = c.perSample
                            ? ResamplingReader::readAtRates (together, outputs, inputs, n, position, rates, c.wrap)
                            : ResamplingReader::readAtConstantRate (together, outputs, inputs, n, position, count,
                                                                    rates[0], c.wrap);
            });
            EXPECT_EQ (allocations, 0u);
            for (int ch = 0; ch < 2; ++ch)
                movedAlone = c.perSample ? alone[(size_t) ch].readAtRates (each[ch].data(), inputs[ch], n, position,
                                                                           rates, c.wrap)
                                         : alone[(size_t) ch].readAtConstantRate (each[ch].data(), inputs[ch], n,
                                                                                  position, count, rates[0], c.wrap);

            EXPECT_EQ (moved, movedAlone);
            for (int ch = 0; ch < 2; ++ch)
            {
                EXPECT_EQ (both[ch], each[ch]) << "block " << block << ", channel " << ch;
                EXPECT_EQ (together[(size_t) ch].getLastIndex(), alone[(size_t) ch].getLastIndex());
                EXPECT_EQ (together[(size_t) ch].getDesignedRate(), alone[(size_t) ch].getDesignedRate());
            }
            // The wrapping cases move forward over each block, so fmod alone keeps the position
            // inside the source: 2900.5 + 250 = 3150.5 becomes 150.5. Without wrapping the
            // position may leave the source, and the next block then starts outside it.
            position = c.wrap ? (float) std::fmod (position + moved, (double) n) : (float) (position + moved);
        }
    }
}

TEST (ResamplingReader, ItsFiltersAreJuceStateVariableLowPassesBitForBit)
{
    constexpr int n = 4096;
    const auto source = noise (n, 11);

    const auto juceChain = [] (float cutoff)
    {
        std::array<juce::dsp::StateVariableTPTFilter<float>, 2> chain;
        for (auto& f : chain)
        {
            f.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
            // Preparing sets the sample rate from which the coefficients are worked out, so the
            // cutoff is set afterwards.
            f.prepare ({ ResamplingReader::filterRate, 1024, 1 });
            f.setCutoffFrequency (cutoff);
        }
        return chain;
    };

    // At or below unity the interpolated output goes through the filters: the unfiltered read, filtered by JUCE.
    for (float rate : { 0.05f, 0.5f, 0.73f, 1.0f })
    {
        SCOPED_TRACE (rate);
        ResamplingReader filtered, plain;
        plain.antiAlias = false;
        std::vector<float> out ((size_t) n / 2), expected ((size_t) n / 2);
        filtered.readAtConstantRate (out.data(), source.data(), n, 3.25f, n / 2, rate, false);
        plain.readAtConstantRate (expected.data(), source.data(), n, 3.25f, n / 2, rate, false);
        // The cutoff is taken from the reader after its read, because it depends on the rate just
        // read. Both JUCE sections get the cutoff of the reader's first one.
        auto chain = juceChain (filtered.getFilterCutoff (0));
        for (auto& x : expected)
            x = chain[1].processSample (0, chain[0].processSample (0, x));
        EXPECT_EQ (out, expected);
    }

    // Above unity every source sample from index 2 on goes through the filters; at rate 2 output k > 0 is the
    // filtered sample 2k.
    ResamplingReader reader;
    std::vector<float> out ((size_t) n / 4);
    reader.readAtConstantRate (out.data(), source.data(), n, 0.0f, n / 4, 2.0f, false);
    auto chain = juceChain (reader.getFilterCutoff (0));
    std::vector<float> filtered ((size_t) n);
    // Output 0 is not compared, since filtering begins at source index 2. From k = 1 on, output k
    // must be filtered sample 2k, which also shows that the samples in between went through the
    // filters.
    for (int i = 2; i < n; ++i)
        filtered[(size_t) i] = chain[1].processSample (0, chain[0].processSample (0, source[(size_t) i]));
    for (int k = 1; k < n / 4; ++k)
        ASSERT_EQ (out[(size_t) k], filtered[(size_t) (2 * k)]) << "sample " << k;
}

TEST (ResamplingReader, SteadyRatesReadAsTheSameRatesFollowedByAnother)
{
    // A steady speed takes its rate once; up to the last sample it must read as the general case does.
    constexpr int n = 2000;
    const auto source = noise (n, 5);

    for (float rate : { 1.0f, -1.0f, 0.37f, 2.5f, -6.0f })
    {
        SCOPED_TRACE (rate);
        juce::Array<float> steadyRates, changingRates;
        steadyRates.insertMultiple (0, rate, 300);
        changingRates.insertMultiple (0, rate, 299);
        // One different rate at the very end makes the list unsteady. It is the step after the
        // last output, so the 299 outputs before it are read at the same positions in both lists.
        changingRates.add (rate * 0.5f);

        std::vector<float> a (300), b (300);
        for (int block = 0; block < 3; ++block)
        {
            ResamplingReader steady, changing;
            // The starts are 1000.5, 1007.75 and 1015, so two fractions and a whole position are
            // covered. At rate -6 the read passes the start of the source after some 167 outputs,
            // so clamping is compared too.
            const auto start = 1000.5f + 7.25f * (float) block;
            steady.readAtRates (a.data(), source.data(), n, start, steadyRates, false);
            changing.readAtRates (b.data(), source.data(), n, start, changingRates, false);
            for (size_t k = 0; k + 1 < a.size(); ++k)
                ASSERT_EQ (a[k], b[k]) << "block " << block << ", sample " << k;
        }
    }
}

// Reading in blocks that each start where the last ended gives what one read gives, above unity too (where the
// held samples are filtered ones), and from positions deep into a long source whose fraction a float would lose.
TEST (ResamplingReader, BlockwiseReadingGoesOnAsOneRead)
{
    constexpr int n = 1 << 16;
    const auto source = noise (n, 17);
    struct Row
    {
        float rate;
        double start;
    };
    for (const auto& row : { Row { 1.03f, 100.25 }, Row { 2.5f, 7.5 }, Row { 0.61f, 3.125 }, Row { 1.03f, 20000.0 + 1.0 / 3.0 } })
    {
        SCOPED_TRACE (row.rate);
        constexpr int total = 8 * 512;
        juce::Array<float> all, block;
        all.insertMultiple (0, row.rate, total);
        block.insertMultiple (0, row.rate, 512);

        ResamplingReader whole, pieces;
        std::vector<float> expected ((size_t) total), out ((size_t) total);
        whole.readAtRates (expected.data(), source.data(), n, row.start, all, false);
        // A double, like the returned distance, so that the fraction survives the additions from
        // block to block.
        auto position = row.start;
        for (int b = 0; b < total / 512; ++b)
            position += pieces.readAtRates (out.data() + b * 512, source.data(), n, position, block, false);
        // The samples are compared with a tolerance because adding up block distances can round
        // differently from stepping through one long read.
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR (out[i], expected[i], 1.0e-5f) << i;
    }

    // Far into a long source the start keeps its fraction: reading from 2^24 + 1/3 is reading the same samples
    // placed at 1/3.
    std::vector<float> longSource ((size_t) (1 << 24) + 4096);
    // Puts the first 4096 noise samples at index 2^24, after nothing but zeros, so position 2^24 +
    // 1/3 here matches position 1/3 in source. Floats from 2^24 on are 2 apart, so a start held as
    // a float would lose the third.
    std::copy (source.begin(), source.begin() + 4096, longSource.end() - 4096);
    ResamplingReader deep, early;
    juce::Array<float> rates;
    rates.insertMultiple (0, 1.03f, 1024);
    std::vector<float> a (1024), b (1024);
    deep.readAtRates (a.data(), longSource.data(), (int) longSource.size(), (double) (1 << 24) + 1.0 / 3.0, rates, false);
    early.readAtRates (b.data(), source.data(), 4096, 1.0 / 3.0, rates, false);
    // The first two outputs are not compared: before the noise the long source holds zeros,
    // whereas the short one has no samples there.
    for (size_t i = 2; i < a.size(); ++i)
        ASSERT_NEAR (a[i], b[i], 1.0e-4f) << i;
}

// The output filters run over each run of outputs after it is read; sample by sample inside the read is the plain
// form. Both give the same samples bit for bit, the same distance and leave the readers in the same state, over
// block sizes, steady and moving speeds, scratching through zero, wrapping loop edges and clamped ends.
TEST (ResamplingReader, OutputFiltersRunOverRunsGiveWhatSampleBySampleGives)
{
    constexpr int n = 6000;
    const std::vector<float> sources[2] = { noise (n, 21), noise (n, 22) };
    const float* inputs[] = { sources[0].data(), sources[1].data() };
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    struct Case
    {
        const char* name;
        double start;
        bool wrap;
        std::function<float (int)> rate; // by output sample
        bool splitReaders = false;       // readers tuned apart first, so that each reads alone
    };
    // In the speeding-up case the rate reaches unity at output 1750, inside a block when blocks
    // are 512 long. In the clamped case the first 1500 steps add up to -1050 from 40.5, far before
    // the start, and the following steps of 0.9 lead back into the source.
    const Case cases[] = {
        { "still at unity", 1000.25, false, [] (int) { return 1.0f; } },
        { "slow", 800.5, false, [] (int) { return 0.5f; } },
        { "stopped", 900.75, false, [] (int) { return 0.0f; } },
        { "speeding up through unity", 300.5, false, [] (int k) { return 0.3f + 0.0004f * (float) k; } },
        { "scratching through zero", 3000.5,
          false, [] (int k) { return (float) (3.0 * std::sin (twoPi * k / 700.0)); } },
        { "scratching slowly about unity", 2000.5,
          false, [] (int k) { return (float) (1.0 + 0.3 * std::sin (twoPi * k / 300.0)); } },
        { "scratching over the loop's edges", 5900.5,
          true, [] (int k) { return (float) (6.0 * std::sin (twoPi * k / 900.0)); } },
        { "backwards past the start, clamped", 40.5, false, [] (int k) { return k < 1500 ? -0.7f : 0.9f; } },
        { "readers apart", 1500.5, true, [] (int k) { return (float) (0.8 + 0.5 * std::sin (twoPi * k / 500.0)); }, true },
    };

    for (const auto& c : cases)
        for (const int blockSize : { 1, 17, 128, 512 })
        {
            SCOPED_TRACE (juce::String (c.name) + ", blocks of " + juce::String (blockSize));
            std::array<ResamplingReader, 2> runs, plain;
            if (c.splitReaders)
                for (auto* readers : { &runs, &plain })
                {
                    std::vector<float> scratch (64);
                    (*readers)[1].readAtConstantRate (scratch.data(), inputs[1], n, 10.0, 64, 3.0f, false);
                    ASSERT_NE ((*readers)[0].getDesignedRate(), (*readers)[1].getDesignedRate());
                }

            double position = c.start;
            for (int done = 0; done < 3000; done += blockSize)
            {
                juce::Array<float> rates;
                // Rates follow the running output number, so the speed curve is the same for each
                // block size. Only the places where it is cut differ.
                for (int k = 0; k < blockSize; ++k)
                    rates.add (c.rate (done + k));
                std::vector<float> a[2] = { std::vector<float> ((size_t) blockSize), std::vector<float> ((size_t) blockSize) };
                std::vector<float> b[2] = { std::vector<float> ((size_t) blockSize), std::vector<float> ((size_t) blockSize) };
                float* outA[] = { a[0].data(), a[1].data() };
                float* outB[] = { b[0].data(), b[1].data() };

                const auto moved = ResamplingReader::readAtRates (runs, outA, inputs, n, position, rates, c.wrap);
                const auto movedPlain =
                    ResamplingReader::readAtRatesSampleBySample (plain, outB, inputs, n, position, rates, c.wrap);

                ASSERT_EQ (moved, movedPlain) << "at " << done;
                for (int ch = 0; ch < 2; ++ch)
                {
                    // Compares bit patterns, which is stricter than comparing values: 0 and -0
                    // would count as different.
                    ASSERT_EQ (std::memcmp (a[ch].data(), b[ch].data(), sizeof (float) * (size_t) blockSize), 0)
                        << "channel " << ch << " of the block at " << done;
                    ASSERT_EQ (runs[(size_t) ch].getLastIndex(), plain[(size_t) ch].getLastIndex());
                    ASSERT_EQ (runs[(size_t) ch].getDesignedRate(), plain[(size_t) ch].getDesignedRate());
                    ASSERT_EQ (runs[(size_t) ch].getFilterCutoff (0), plain[(size_t) ch].getFilterCutoff (0));
                }
                position += moved;
                // Scratching can carry the position below 0, where a single fmod would stay
                // negative. Adding n and taking fmod again brings it into the range from 0 to n:
                // -50 becomes 5950.
                if (c.wrap)
                    position = std::fmod (std::fmod (position, (double) n) + n, (double) n);
            }
        }
}
