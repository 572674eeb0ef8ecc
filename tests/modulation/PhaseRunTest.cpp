/*
 * Holds PhaseRun to the exact bits of plain loops that add one step per sample and wrap at a full
 * turn. The list of runs supplies start, step and length; a serial helper computes the expected
 * phases and a byte comparison judges the result, in float and in double. Exact equality matters
 * because rounding errors build up from sample to sample, so a shortcut such as start plus n times
 * step would drift away from the loop. Further tests cover rounding ties, the accepted input range
 * and the adding of an offset to finished phases.
 */
#include "modulation/PhaseRun.h"

#include "modulation/WaveGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// The serial loops the LFOs ran before: the effect's float master phase (library remainder on the wrap) and
// the modulator's double phase (WaveGenerator::wrapTwoPi).
std::vector<float> serialMaster (float start, float step, int n)
{
    constexpr auto twoPiF = juce::MathConstants<float>::twoPi;
    std::vector<float> out;
    auto p = start;
    for (int i = 0; i < n; ++i)
    {
        // The step is added before the phase is stored, so the first output is start plus step and
        // the start itself never appears.
        p += step;
        // The remainder is taken only on reaching a full turn, in float throughout; wrapping in
        // double would round differently.
        if (p >= twoPiF)
            p = std::fmod (p, twoPiF);
        out.push_back (p);
    }
    return out;
}

std::vector<double> serialModulator (double start, double step, int n)
{
    std::vector<double> out;
    auto p = start;
    for (int i = 0; i < n; ++i)
    {
        p = WaveGenerator::wrapTwoPi (p + step);
        out.push_back (p);
    }
    return out;
}

template <typename T>
bool sameBits (const std::vector<T>& a, const std::vector<T>& b)
{
    // The sizes are compared first so that memcmp cannot read past the shorter vector. Comparing
    // bytes also tells 0 from -0, which the == operator does not.
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (T)) == 0;
}

// One case: start phase and step per sample, both in radians, and the number of samples. The float
// checks narrow the two doubles first.
struct Run
{
    double start, step;
    int n;
};

// Rates from 0.001 Hz to 20 kHz at 44.1 and 48 kHz, starts at 0, inside small binades, just below binade edges
// and just below 2 pi, block lengths across many cycles.
std::vector<Run> runs()
{
    constexpr auto twoPi = juce::MathConstants<double>::twoPi;
    std::vector<Run> cases;
    // The step is hz / rate * 2 pi, so 440 Hz at 44.1 kHz advances about 0.0627 radians per
    // sample. This gives 10 x 2 x 6 = 120 runs of 30000 samples.
    for (const auto hz : {0.001, 0.1, 0.5, 2.0, 7.3, 10.0, 128.0, 440.0, 5000.0, 20000.0})
        for (const auto rate : {44100.0, 48000.0})
            for (const auto start : {0.0, 1.0e-7, 0.49999999, 1.0, 3.999999, 6.28318})
                cases.push_back ({start, hz / rate * twoPi, 30000});
    // A step of 0 must hold the phase still for the whole run, at 0 and elsewhere.
    cases.push_back ({0.0, 0.0, 100});
    cases.push_back ({2.0, 0.0, 100});
    // A step just short of a full turn wraps on every sample, so the phase creeps backwards by
    // about 0.0032 each time: 6.0, then 5.9968.
    cases.push_back ({6.0, 6.28, 1000});

    // The fixed seed repeats the same cases on every run. Multiplying two random numbers favours
    // small steps, all below 0.01, and the length is at least 1, so back() is valid on the
    // expected phases.
    juce::Random random (33);
    for (int i = 0; i < 200; ++i)
        cases.push_back ({random.nextDouble() * twoPi, random.nextDouble() * random.nextDouble() * 0.01, 1 + random.nextInt (5000)});
    return cases;
}
} // namespace

TEST (PhaseRun, EveryPhaseEqualsTheSerialSumBitForBit)
{
    for (const auto& c : runs())
    {
        SCOPED_TRACE (juce::String (c.start, 12) + " + " + juce::String (c.step, 12) + " x " + juce::String (c.n));

        const auto step = (float) c.step;
        // Narrowing to float can round a start just below 2 pi up to a full turn, which handles()
        // refuses, so it is capped at the last float below that.
        const auto start = juce::jmin ((float) c.start, std::nextafter (juce::MathConstants<float>::twoPi, 0.0f));
        ASSERT_TRUE (PhaseRun::handles (start, step));
        std::vector<float> floats ((size_t) c.n);
        const auto floatEnd = PhaseRun::run (start, step, floats.data(), c.n);
        const auto expectedFloats = serialMaster (start, step, c.n);
        EXPECT_TRUE (sameBits (floats, expectedFloats));
        EXPECT_EQ (floatEnd, expectedFloats.back());
        // Without a buffer the run still returns the final phase. The cast gives the null pointer
        // the float type that the call needs.
        EXPECT_EQ (PhaseRun::run (start, step, (float*) nullptr, c.n), expectedFloats.back());

        ASSERT_TRUE (PhaseRun::handles (c.start, c.step));
        std::vector<double> doubles ((size_t) c.n);
        const auto doubleEnd = PhaseRun::run (c.start, c.step, doubles.data(), c.n);
        const auto expectedDoubles = serialModulator (c.start, c.step, c.n);
        EXPECT_TRUE (sameBits (doubles, expectedDoubles));
        EXPECT_EQ (doubleEnd, expectedDoubles.back());
    }
}

TEST (PhaseRun, RoundingTiesAreSteppedOneByOne)
{
    // A step exactly halfway between two multiples of the spacing in [1, 2): each sum rounds to even, so the
    // phases there do not advance by one fixed amount.
    const auto u = std::ldexp (1.0, -52);
    // The large term is a whole number of spacings, so only the half is left to round. From 1.0
    // the sum rounds down to the even neighbour, and two steps add 2000 spacings to the large
    // terms where exact addition would add 2001.
    const auto step = 1000.5 * u + std::ldexp (1.0, -20);
    const auto expected = serialModulator (1.0, step, 5000);
    std::vector<double> phases (expected.size());
    PhaseRun::run (1.0, step, phases.data(), (int) phases.size());
    EXPECT_TRUE (sameBits (phases, expected));

    const auto uf = std::ldexp (1.0f, -23);
    // In float the tie goes up: 3.5 spacings from 1.0 round to 4, so two steps advance 8 spacings
    // and not 7.
    const auto stepF = 3.5f * uf;
    const auto expectedF = serialMaster (1.0f, stepF, 5000);
    std::vector<float> phasesF (expectedF.size());
    PhaseRun::run (1.0f, stepF, phasesF.data(), (int) phasesF.size());
    EXPECT_TRUE (sameBits (phasesF, expectedF));
}

TEST (PhaseRun, HandlesOnlyPhasesAndStepsInsideOneTurn)
{
    constexpr auto twoPi = juce::MathConstants<double>::twoPi;
    // Start and step must both be finite, at least 0 and below 2 pi. Zero is accepted for both,
    // while a full turn is refused for either.
    EXPECT_TRUE (PhaseRun::handles (0.0, 0.0));
    EXPECT_FALSE (PhaseRun::handles (twoPi, 0.1));
    EXPECT_FALSE (PhaseRun::handles (-0.1, 0.1));
    EXPECT_FALSE (PhaseRun::handles (1.0, -0.1));
    EXPECT_FALSE (PhaseRun::handles (1.0, twoPi));
    EXPECT_FALSE (PhaseRun::handles (std::nan (""), 0.1));
    EXPECT_FALSE (PhaseRun::handles (1.0, std::numeric_limits<double>::infinity()));
}

TEST (PhaseRun, AnglesEqualTheWrappedSumBitForBit)
{
    constexpr auto twoPi = juce::MathConstants<double>::twoPi;
    juce::Random random (38);
    std::vector<double> phases;
    for (int i = 0; i < 4000; ++i)
        phases.push_back (random.nextDouble() * twoPi);
    // The random phases would hardly hit the two ends of the range, so 0 and the last double below
    // 2 pi are added by hand.
    phases.push_back (0.0);
    phases.push_back (std::nextafter (twoPi, 0.0));

    // Offsets of the "Phase" range, its ends, and far outside it (library remainder, negative sums).
    for (const auto offset : {0.0, 1.0, -1.0, juce::MathConstants<double>::pi, -juce::MathConstants<double>::pi, 7.0, 40.0, -20.0})
    {
        SCOPED_TRACE (offset);
        std::vector<float> angles (phases.size()), expected;
        // The added turn keeps the sum from going negative for offsets down to -2 pi; -20 stays
        // negative even so. The sum is wrapped in double and narrowed last, an order that decides
        // the final bits.
        for (const auto p : phases)
            expected.push_back ((float) WaveGenerator::wrapTwoPi (p + offset + twoPi));
        PhaseRun::anglesWithOffset (phases.data(), offset, angles.data(), (int) phases.size());
        EXPECT_TRUE (sameBits (angles, expected));

        // Float phases, in place.
        std::vector<float> inPlace, expectedFloat;
        for (const auto p : phases)
        {
            const auto f = juce::jmin ((float) p, std::nextafter (juce::MathConstants<float>::twoPi, 0.0f));
            inPlace.push_back (f);
            expectedFloat.push_back ((float) WaveGenerator::wrapTwoPi (offset + (double) f + twoPi));
        }
        // Source and destination are the same buffer, so each phase must be read before its angle
        // is written over it.
        PhaseRun::anglesWithOffset (inPlace.data(), offset, inPlace.data(), (int) inPlace.size());
        EXPECT_TRUE (sameBits (inPlace, expectedFloat));
    }
}
