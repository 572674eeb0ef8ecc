#pragma once

#include <cmath>

// A stretch of a block over which a free-running cycle's clock does not wrap. Sample start + k of the block
// lies at phaseAt (k): the clock within the cycle over the cycle, clamped to 0..1; it never falls as k grows.
struct ClockRun
{
    int start = 0;
    int length = 0;
    double within = 0.0;    // the clock within the cycle at the run's first sample
    double perSample = 0.0; // one over the cycle's length in samples

    double phaseAt (int k) const noexcept
    {
        const auto phase = unclampedPhaseAt (k);
        return phase < 0.0 ? 0.0 : (phase > 1.0 ? 1.0 : phase);
    }

    // The phase before the clamp: for samples from..end - 1 it equals phaseAt when phasesNeedNoClamp (from, end),
    // which loops over many samples use so that no comparison stands in their way.
    double unclampedPhaseAt (int k) const noexcept { return (within + (double) k) * perSample; }
    bool phasesNeedNoClamp (int from, int end) const noexcept
    {
        return from >= end || (unclampedPhaseAt (from) >= 0.0 && unclampedPhaseAt (end - 1) <= 1.0);
    }
};

// Cuts numSamples samples of a free-running cycle of `cycle` samples (above 0), which has run for `clock` samples,
// into the runs between its wraps and calls fn (run) for each in order. The clock wraps once it reaches the cycle.
template <typename Fn>
inline void forEachClockRun (double cycle, unsigned long long clock, int numSamples, Fn&& fn)
{
    ClockRun run;
    run.perSample = 1.0 / cycle;
    run.within = std::fmod ((double) clock, cycle);
    while (run.start < numSamples)
    {
        // At least one sample, as a clock that a wrap leaves past the cycle (a cycle shorter than a sample) wraps
        // after every sample.
        const auto left = numSamples - run.start;
        const auto untilWrap = std::ceil (cycle - run.within);
        run.length = untilWrap >= 1.0 ? (untilWrap < (double) left ? (int) untilWrap : left) : 1;
        fn (static_cast<const ClockRun&> (run));
        run.within += (double) run.length;
        if (run.within >= cycle)
            run.within -= cycle;
        run.start += run.length;
    }
}

// The first k in from..to at which position (k) reaches bound, or to when none does, for a position that never
// falls as k grows and moves by about perSample a sample: a guess from that slope, corrected against the
// positions themselves, so the answer is exact.
template <typename Position>
inline int firstReaching (const Position& position, double bound, int from, int to, double perSample) noexcept
{
    auto end = to;
    if (from < to && perSample > 0.0)
    {
        const auto guess = (double) from + std::ceil ((bound - (double) position (from)) / perSample);
        if (guess < (double) to)
            end = guess > (double) from ? (int) guess : from;
    }
    while (end > from && (double) position (end - 1) >= bound)
        --end;
    while (end < to && (double) position (end) < bound)
        ++end;
    return end;
}
