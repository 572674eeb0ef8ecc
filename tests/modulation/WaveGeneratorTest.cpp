/*
 * Compares the wave generator's reads with closed formulas, with the rows of rendered tables and
 * with each other. A read takes a table and an angle: the generator's wave type, skew and overtone
 * depth choose the row, and without a table an analytic shape is computed instead. The block
 * reader has to return the same bits as single reads for any angle in a deliberately awkward list.
 * Further tests cover the saved state, the cycle drawn for display, the phase wrap, and the
 * absence of allocations while reading. Some tests render their own table, while others depend on
 * the shared one and wait for it or skip.
 */
#include "modulation/WaveGenerator.h"

#include "modulation/BlepTable.h"
#include "support/AllocationCounter.h"
#include "support/SharedWavetable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// Renders directly in the calling thread, without waiting for the shared table. The fixed seed
// makes each run produce the same grid.
std::shared_ptr<const WavetableGrid> renderedGrid (int type)
{
    juce::Random random (7);
    return WavetableManager::renderWavetable (type, random);
}
} // namespace

TEST (WaveGenerator, AnalyticShapesWithoutATable)
{
    WaveGenerator generator;
    struct Case
    {
        int type;
        float angle;
        float expected;
    };
    // The falling saw (1) and rising saw (2) mirror each other, and the triangle (3) starts at its
    // trough. Types 5 and 9 give silence at angle 0, and an angle that is not a number reads as
    // angle 0, hence -1 for the saw.
    const Case cases[] = {
        { 0, 0.0f, 0.0f },       { 1, 0.0f, 1.0f },       { 2, 0.0f, -1.0f },      { 3, 0.0f, -1.0f },
        { 4, 0.0f, 1.0f },       { 5, 0.0f, 0.0f },       { 9, 0.0f, 0.0f },       { 1, pi / 2, 0.5f },
        { 2, pi / 2, -0.5f },    { 3, pi / 2, 0.0f },     { 4, pi / 2, 1.0f },     { 0, pi / 2, 1.0f },
        { 2, std::numeric_limits<float>::quiet_NaN(), -1.0f },
    };

    for (const auto& c : cases)
    {
        generator.waveType = c.type;
        EXPECT_NEAR (generator.getSample (nullptr, c.angle, 1.0f), c.expected, 1.0e-6f) << c.type << " at " << c.angle;
    }

    generator.waveType = 2;
    generator.skew = 0.5f;
    // Here the skew acts as a shift of the angle in radians: the rising saw x / pi - 1 at x = 0.5
    // is about -0.841.
    EXPECT_NEAR (generator.getSample (nullptr, 0.0f, 1.0f), 0.5f / pi - 1.0f, 1.0e-6f);
}

TEST (WaveGenerator, ColumnsFollowSkewAndLevelsFollowDepth)
{
    // Skew -1 to 1 is spread over the 65 columns as (skew + 1) / 2 * 64, which puts zero skew on
    // column 32. A skew of 2 is held at the last column.
    const std::pair<float, int> columns[] = { { -1.0f, 0 }, { 0.0f, 32 }, { 1.0f, 64 }, { 2.0f, 64 } };
    for (auto [skew, column] : columns)
        EXPECT_EQ (WaveGenerator::columnFor (skew, 65), column) << skew;

    // Each 10 units of depth move one level up, so 0 to 100 covers levels 0 to 10.
    const std::pair<float, int> levels[] = { { 0.0f, 0 }, { 50.0f, 5 }, { 100.0f, 10 } };
    for (auto [depth, level] : levels)
        EXPECT_EQ (WaveGenerator::levelFor (depth, 1.0f), level) << depth;
}

TEST (WaveGenerator, TablePathReadsTheGrid)
{
    const auto grid = renderedGrid (2);
    WaveGenerator generator;
    generator.waveType = 2;

    // The table's saw is half a cycle from the analytic one: the middle of its ramp at angle 0.
    EXPECT_NEAR (generator.getSample (grid, 0.0f, 1.0f), 0.0f, 0.002f);

    generator.blepOvertoneDepth = 100.0f;
    // Depth 100 selects level 10 and zero skew selects column 32.
    const auto* row = grid->getRow (10, 32);
    // These angles fall on the table's own samples, apart from float rounding, which leaves a tiny
    // fraction between neighbours. That is why the comparison allows a small tolerance.
    for (int k = 0; k < 2048; ++k)
        ASSERT_NEAR (generator.getSample (grid, juce::MathConstants<float>::twoPi * (float) k / 2048.0f, 1.0f), row[k], 1.0e-4f) << k;

    // Between table samples the read is the cubic through four neighbours: exact on a pure sine.
    const auto sine = renderedGrid (0);
    generator.waveType = 0;
    for (float angle : { 0.3f, 1.7f, 4.0f, 6.2f })
        EXPECT_NEAR (generator.getSample (sine, angle, 1.0f), std::sin (angle), 1.0e-5f) << angle;
}

TEST (WaveGenerator, StateRoundTripsAndDefaults)
{
    WaveGenerator generator;
    generator.waveType = 3;
    generator.skew = 0.4f;
    generator.blepOvertoneDepth = 20.0f;
    generator.stereo = true;
    generator.volume = 0.3f;
    generator.pan = 0.2f;
    generator.phaseAngleTarget = 1.5f;
    // The ratio is set without touching the tone offset, so the 12 semitones expected in the saved
    // tree must be derived from it: 12 * log2 (2) = 12.
    generator.toneRatio = 2.0f;

    juce::ValueTree saved ("WaveGenProcessor");
    generator.saveState (saved);
    EXPECT_EQ (saved.getNumProperties(), 9);
    EXPECT_FLOAT_EQ ((float) saved.getProperty ("toneOffset"), 12.0f);
    EXPECT_TRUE ((bool) saved.getProperty ("hardSync"));

    // A tree without properties resets the wave type, skew, depth, tone and stereo to their
    // defaults, but leaves volume, pan and phase angle as they were.
    generator.loadState (juce::ValueTree ("empty"));
    EXPECT_EQ (generator.waveType.load(), 0);
    EXPECT_EQ (generator.skew.load(), 0.0f);
    EXPECT_EQ (generator.blepOvertoneDepth.load(), 50.0f);
    EXPECT_EQ (generator.toneOffset, 0.0f);
    EXPECT_EQ (generator.toneRatio.load(), 1.0f);
    EXPECT_FALSE (generator.stereo.load());
    EXPECT_TRUE (generator.hardSync);
    EXPECT_EQ (generator.volume.load(), 0.3f);
    EXPECT_EQ (generator.pan, 0.2f);
    EXPECT_EQ (generator.phaseAngleTarget.load(), 1.5f);

    saved.setProperty ("hardSync", false, nullptr);
    saved.setProperty ("toneOffset", 7.0f, nullptr);
    // Both the generator and the tree now say false, yet hard sync must be on after loading: the
    // stored flag is not followed.
    generator.hardSync = false;
    generator.loadState (saved);
    EXPECT_TRUE (generator.hardSync);
    EXPECT_EQ (generator.waveType.load(), 3);
    EXPECT_FLOAT_EQ (generator.skew.load(), 0.4f);
    EXPECT_FLOAT_EQ (generator.blepOvertoneDepth.load(), 20.0f);
    EXPECT_TRUE (generator.stereo.load());
    EXPECT_FLOAT_EQ (generator.toneOffset, 7.0f);
    // Loading also recomputes the ratio from the offset: 7 semitones give 2^(7/12), about 1.498.
    EXPECT_FLOAT_EQ (generator.toneRatio.load(), std::pow (2.0f, 7.0f / 12.0f));
}

TEST (WaveGenerator, RenderCycleFallsBackToTheAnalyticShape)
{
    WaveGenerator generator;
    // The tables are shared within the process, so an earlier test may already have caused this
    // one to be rendered. The analytic fallback could then no longer be observed.
    if (generator.manager->findWavetable ("ALG_2")->ready)
        GTEST_SKIP() << "needs a process in which the table has not been rendered";

    generator.waveType = 2;
    juce::AudioBuffer<float> buffer;
    generator.renderCycle (buffer, 256, -1);
    ASSERT_EQ (buffer.getNumChannels(), 1);
    ASSERT_EQ (buffer.getNumSamples(), 256);
    // The fallback draws one plain cycle across the 256 points, from -1 at the left and through 0
    // at point 128.
    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR (buffer.getSample (0, i), i / 128.0f - 1.0f, 1.0e-6f) << i;
}

TEST (WaveGenerator, RenderCycleDrawsSyncedCyclesWithSmoothedSteps)
{
    // The generator below gets its table from the shared manager, so that table must be finished
    // before anything is drawn.
    const auto grid = ql::test::waitForSharedWavetable (2);
    ASSERT_TRUE (grid->ready);

    WaveGenerator generator;
    generator.waveType = 2;
    juce::AudioBuffer<float> buffer;

    const auto* row = grid->getRow (3, 32);
    generator.renderCycle (buffer, 256, 2);
    // The picture spans one and a half cycles and starts a quarter cycle early: 12 table samples
    // per point from -512. C++ remainders keep the sign, so 2048 is added and the remainder taken
    // again; point 0 reads index 1536.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (buffer.getSample (0, i), row[(((12 * i - 512) % 2048) + 2048) % 2048]) << i;

    // An octave up doubles the ratio, so both the step per point and the starting index double, to
    // 24 and -1024.
    generator.setToneOffset (12.0f);
    generator.renderCycle (buffer, 256, -1);
    const auto& entry = BlepTable::get()[3];
    ASSERT_EQ (entry.length, 718);
    // A jump is the last value before the restart minus the value at the start of the cycle. Point
    // 42 reads 24 * 42 - 1024 = -16, which is index 2032, and point 213 reads 4088, which is index
    // 2040.
    const auto firstJump = row[2032] - row[0];
    const auto secondJump = row[2040] - row[0];
    for (int i = 0; i < 256; ++i)
    {
        auto expected = row[(((24 * i - 1024) % 2048) + 2048) % 2048];
        // The sync restarts lie at 512 / 12 = 42.7 and 2560 / 12 = 213.3, so the correction begins
        // at points 43 and 214. It advances 200 entries per point through a table of 718, which
        // gives four points: offsets 0, 200, 400 and 600. The wave's own wrap at point 128 gets no
        // correction.
        if (i >= 43 && i <= 46)
            expected += entry.step[(size_t) (200 * (i - 43))] * firstJump;
        if (i >= 214 && i <= 217)
            expected += entry.step[(size_t) (200 * (i - 214))] * secondJump;
        ASSERT_NEAR (buffer.getSample (0, i), expected, 1.0e-6f) << i;
    }

    generator.blepOvertoneDepth = 100.0f;
    generator.renderCycle (buffer, 256, -1);
    // At full depth the drawing reads level 0 and the restarts stay unsmoothed, so the values must
    // match the row exactly.
    const auto* full = grid->getRow (0, 32);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (buffer.getSample (0, i), full[(((24 * i - 1024) % 2048) + 2048) % 2048]) << i;
}

TEST (WaveGenerator, ReadsOnTheAudioThreadAllocateNothing)
{
    WaveGenerator generator;
    const auto grid = renderedGrid (4);
    generator.waveType = 4;
    // Fetches the table for this wave type once before counting, so that a first lookup is not
    // charged to the reads.
    generator.getWavetable();

    float sum = 0.0f;
    EXPECT_EQ (ql::test::countAllocations ([&] {
                   for (int i = 0; i < 4096; ++i)
                   {
                       const auto& table = generator.getWavetable();
                       sum += generator.getSample (table, (float) i * 0.01f, 1.0f);
                       sum += generator.getSample (grid, (float) i * 0.01f, 1.0f);
                   }
               }),
               0u);
    // Using the sum keeps the reads from being dropped as unused, and also shows that none of them
    // returned an infinity or a NaN.
    EXPECT_TRUE (std::isfinite (sum));
}

namespace
{
// Angles a block may carry: a sweep over several cycles in uneven steps, the edges of the cycle, the second
// cycle, negative and far-off angles, and angles that are not numbers. The count is not a multiple of four.
std::vector<float> awkwardAngles()
{
    constexpr float twoPi = juce::MathConstants<float>::twoPi;
    std::vector<float> angles;
    // Reaches about 18.4 radians, nearly three cycles.
    for (int i = 0; i < 1500; ++i)
        angles.push_back ((float) i * 0.0123f);
    // Includes the floats directly beside one and two full cycles, where a rounding slip in the
    // wrap would read past the end of the table.
    for (float a : { 0.0f, -0.0f, twoPi, std::nextafter (twoPi, 0.0f), std::nextafter (twoPi, 10.0f), 2.0f * twoPi,
                     std::nextafter (2.0f * twoPi, 0.0f), -1.0e-7f, -0.1f, -7.0f, -40.0f, 13.0f, 100.0f, 1.0e6f,
                     std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                     -std::numeric_limits<float>::infinity(), 3.0f, 3.0f })
        angles.push_back (a);
    // Whole groups of cycle edges: reads whose neighbours wrap around the table.
    for (int k : { 0, 1, 2, 2045, 2046, 2047, 2048 })
        angles.push_back (twoPi * (float) k / 2048.0f);
    // Slow sweeps, as LFOs read: whole groups on one table index, across the cycle's end and its start.
    for (int i = 0; i < 6000; ++i)
        angles.push_back (twoPi - 0.3f + (float) i * 0.0001f);
    // The slow sweep moves 0.0001 per step while table samples lie about 0.0031 apart, so some 30
    // angles in a row share an index. In total there are 1500 + 19 + 7 + 6000 = 7526 angles, which
    // leaves two over after groups of four.
    return angles;
}

// Comparing bits tells -0 from 0 and lets identical NaNs count as equal, neither of which a float
// comparison does.
std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}
} // namespace

// A block read gives what getSample gives for each angle, bit for bit: every wave type from its table, from
// the placeholder and without a table, at several skews and overtone depths.
TEST (WaveGenerator, BlockReadsEqualSingleReadsBitForBit)
{
    WaveGenerator generator;
    const auto angles = awkwardAngles();

    for (int type = 0; type < WaveGenerator::numTableTypes; ++type)
    {
        const auto rendered = renderedGrid (type);
        for (const auto& table : { WavetableManager::GridPtr (rendered), generator.manager->getPlaceholder(), WavetableManager::GridPtr() })
            for (float skew : { 0.0f, 0.5f, -1.0f })
                for (float depth : { 0.0f, 50.0f, 100.0f })
                {
                    generator.waveType = type;
                    generator.skew = skew;
                    generator.blepOvertoneDepth = depth;

                    // The reader replaces the angles with samples in place, so it works on a copy
                    // and the originals remain for the single reads.
                    auto block = angles;
                    // The reader is fetched anew for each combination, after type, skew and depth
                    // have been set.
                    generator.getBlockReader (table).read (block.data(), (int) block.size());
                    for (size_t i = 0; i < angles.size(); ++i)
                        ASSERT_EQ (bitsOf (block[i]), bitsOf (generator.getSample (table, angles[i], 1.0f)))
                            << "type " << type << " skew " << skew << " depth " << depth << " angle " << angles[i]
                            << (table == nullptr ? " no table" : table->ready ? " table" : " placeholder");
                }
    }
}

// The block read against the shapes themselves: the cubic through a pure sine table is the sine, the nodes of
// a table are its samples, and without a table the analytic shapes come back.
TEST (WaveGenerator, BlockReadsFollowTheShapes)
{
    constexpr float twoPi = juce::MathConstants<float>::twoPi;
    WaveGenerator generator;

    auto angles = awkwardAngles();
    angles.resize (1500); // the sweep: finite angles of the first cycles
    auto block = angles;
    generator.waveType = 0;
    generator.getBlockReader (renderedGrid (0)).read (block.data(), (int) block.size());
    for (size_t i = 0; i < angles.size(); ++i)
        ASSERT_NEAR (block[i], std::sin (angles[i]), 1.0e-5f) << angles[i];

    const auto square = renderedGrid (4);
    generator.waveType = 4;
    generator.blepOvertoneDepth = 100.0f;
    std::vector<float> nodes (2048);
    for (int k = 0; k < 2048; ++k)
        nodes[(size_t) k] = twoPi * (float) k / 2048.0f;
    generator.getBlockReader (square).read (nodes.data(), (int) nodes.size());
    const auto* row = square->getRow (10, 32);
    for (int k = 0; k < 2048; ++k)
        ASSERT_NEAR (nodes[(size_t) k], row[k], 1.0e-4f) << k;

    // The last two angles lie outside the first cycle, and 3.0 and 3.5 lie on either side of the
    // square's step at pi.
    const std::vector<float> analyticAngles { 0.0f, 1.0f, 3.0f, 3.5f, 5.0f, 6.0f, 7.0f, -1.0f };
    for (int type : { 0, 1, 2, 3, 4 })
    {
        generator.waveType = type;
        auto values = analyticAngles;
        generator.getBlockReader (nullptr).read (values.data(), (int) values.size());
        for (size_t i = 0; i < values.size(); ++i)
        {
            // The inner remainder can be negative, so a full turn is added before the second one:
            // -1 becomes about 5.283, and 7 becomes about 0.717.
            const auto x = std::fmod (std::fmod (analyticAngles[i], twoPi) + twoPi, twoPi);
            const auto u = x / twoPi;
            const float expected[] = { std::sin (x), 1.0f - x / pi, x / pi - 1.0f, u < 0.5f ? 4.0f * u - 1.0f : 3.0f - 4.0f * u,
                                       x < pi ? 1.0f : -1.0f };
            ASSERT_NEAR (values[i], expected[type], 1.0e-5f) << type << " at " << analyticAngles[i];
        }
    }
}

TEST (WaveGenerator, WrapTwoPiIsTheRemainderExactly)
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    for (double x : { 0.0, -0.0, 1.0, twoPi, std::nextafter (twoPi, 0.0), twoPi + 1.0e-12, 2.0 * twoPi - 1.0e-9, 2.0 * twoPi,
                      5.0 * twoPi + 0.3, -1.0e-300, -0.5, -twoPi, -100.0, 1.0e12 })
    {
        // The remainder keeps the sign of its argument, so negative phases stay negative: -100
        // gives about -5.75, not a value between 0 and 2 pi.
        const auto expected = std::fmod (x, twoPi);
        const auto got = WaveGenerator::wrapTwoPi (x);
        // Compares bytes because 0 and -0 are equal as numbers; -2 pi, for example, must give -0.
        ASSERT_EQ (std::memcmp (&got, &expected, sizeof got), 0) << x;
    }
    EXPECT_TRUE (std::isnan (WaveGenerator::wrapTwoPi (std::numeric_limits<double>::quiet_NaN())));
}

TEST (WaveGenerator, BlockReadsAllocateNothing)
{
    WaveGenerator generator;
    const auto grid = renderedGrid (0);
    auto block = awkwardAngles();
    // Fetching the reader is part of the counted call, so that step must not allocate either.
    EXPECT_EQ (ql::test::countAllocations ([&] { generator.getBlockReader (grid).read (block.data(), (int) block.size()); }), 0u);
}
