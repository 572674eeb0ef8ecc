// The bar clock against the formula, with the host values that must not break it.
#include "framework/BarClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using Position = juce::AudioPlayHead::PositionInfo;

// Sets only the fields it is given, so a case can leave out tempo, time signature or position. A
// numerator of 0 or less means no time signature at all, not a signature holding that number.
Position position (juce::Optional<double> bpm, int numerator, juce::Optional<double> ppq = {})
{
    Position p;
    if (bpm.hasValue())
        p.setBpm (*bpm);
    if (numerator > 0)
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature{ numerator, 4 });
    if (ppq.hasValue())
        p.setPpqPosition (*ppq);
    return p;
}

// Every ordered comparison with NaN is false, so a plain "x <= 0" check would let it through; it
// needs cases of its own.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
} // namespace

TEST (BarClock, SamplesPerBarFollowsTempoAndMetreWithSafeFallbacks)
{
    struct Case
    {
        double rate;
        juce::Optional<double> bpm;
        int numerator;
        double expected;
    };
    // 48000 * 60 / 120 is 24000 samples a quarter, times 4 is 96000. Numerator 1 gives 48000, so
    // it counts as 2, and 32 gives 480000, so it counts as 20. An unusable tempo counts as 120,
    // while an unusable rate or an absent time signature gives a flat 44100.
    const Case cases[] = {
        { 48000.0, 120.0, 4, 96000.0 },  { 48000.0, 120.0, 1, 48000.0 },   { 48000.0, 120.0, 32, 480000.0 },
        { 44100.0, 90.0, 3, 88200.0 },   { 48000.0, {}, 4, 96000.0 },      { 48000.0, 0.0, 4, 96000.0 },
        { 48000.0, notANumber, 4, 96000.0 },    { 48000.0, -5.0, 4, 96000.0 },    { 0.0, 120.0, 4, 44100.0 },
        { -1.0, 120.0, 4, 44100.0 },     { notANumber, 120.0, 4, 44100.0 },       { 48000.0, 120.0, 0, 44100.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (getSamplesPerBar (c.rate, position (c.bpm, c.numerator)), c.expected)
            << c.rate << " " << c.bpm.orFallback (-1.0) << " " << c.numerator;
}

TEST (BarClock, BarPhaseCountsQuarterNotesAgainstTheNumerator)
{
    struct Case
    {
        juce::Optional<Position> pos;
        double expected;
    };
    // The phase is the position modulo the numerator, divided by it: 7.5 in 3 leaves 1.5, so 0.5.
    // With no time signature the numerator is 4, so 6.0 gives 0.5.
    const Case cases[] = {
        { position (120.0, 4, 8.0), 0.0 },
        { position (120.0, 4, 5.0), 0.25 },
        { position (120.0, 3, 7.5), 0.5 },
        { position (120.0, 4, -1.0), 0.0 },
        { {}, 0.0 },
        { position (0.0, 4, 5.0), 0.0 },
        { position (120.0, 4, notANumber), 0.0 },
        { position (120.0, 0, 6.0), 0.5 },
        { position (120.0, 4, std::numeric_limits<double>::infinity()), 0.0 },
        { position ({}, 4, {}), 0.0 },
    };
    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_DOUBLE_EQ (getBarPhase (cases[i].pos), cases[i].expected) << "case " << i;
}

TEST (BarClock, BarNumberCountsWholeBarsWithSafeFallbacks)
{
    // The helper would leave a numerator of 0 out, so it is set here directly. It counts as 2, and
    // 9.0 / 2 gives bar 4.
    Position zeroNumerator = position (120.0, 4, 9.0);
    zeroNumerator.setTimeSignature (juce::AudioPlayHead::TimeSignature{ 0, 4 });
    struct Case
    {
        juce::Optional<Position> pos;
        int expected;
    };
    // Whole bars are rounded down: 7.99 / 4 is still bar 1. A position too large for an int stops
    // at its maximum.
    const Case cases[] = {
        { position (120.0, 4, 8.0), 2 },
        { position (120.0, 4, 7.99), 1 },
        { position (120.0, 3, 7.5), 2 },
        { position (120.0, 1, 5.0), 2 },   // a numerator of 1 counts as 2
        { position (120.0, 32, 45.0), 2 }, // and one above 20 as 20
        { zeroNumerator, 4 },
        { position (120.0, -1, 9.0), 2 }, // no time signature: 4
        { position (120.0, 4, -3.0), 0 },
        { position (120.0, 4, notANumber), 0 },
        { position (120.0, 4, std::numeric_limits<double>::infinity()), 0 },
        { position (120.0, 4, 1.0e30), std::numeric_limits<int>::max() },
        { position (120.0, 4, {}), 0 },
        { {}, 0 },
    };
    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (getBarNumber (cases[i].pos), cases[i].expected) << "case " << i;
}
