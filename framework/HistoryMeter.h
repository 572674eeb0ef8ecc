#pragma once

#include <cstdint>

// The level a history graph shows once a period: the RMS of a signal over the last two periods of P samples,
// read at the end of each period. The audio thread adds whole runs of samples (one vectorised pass each) and
// takes a reading at each period's end, so a block costs O(1) work per reading plus one pass over its samples.
//
// The signal before the meter started, or before its period last changed, counts as silence; a non-finite
// sample counts as silence too. Audio thread only; allocates nothing.
class HistoryMeter
{
public:
    // Starts afresh when the period changes (and on the first call).
    void setPeriod (int samplesPerPeriod) noexcept;
    int getPeriod() const noexcept { return period; }

    // Adds the magnitude mix 0.5 |a| + 0.5 |b| of n samples of two channels.
    void addMix (const float* a, const float* b, int n) noexcept;

    // The RMS over the last two periods (the samples added since the previous reading and the ones before it),
    // and the start of the next period.
    float takeReading() noexcept;

private:
    int period = 0;
    double current = 0.0, previous = 0.0; // sums of squares since the last reading, and of the period before
};

// Where a run of samples ends for a meter read every `period` samples at the sample where a counter that
// advances once per sample (modulo the period) stands at 0: runs end just after such a sample. Steps the
// counter over the run and tells whether the run ends with a reading.
struct HistoryRun
{
    int length;
    bool endsWithReading;

    // counter: the counter at the run's first sample, advanced past the run. A counter left at or beyond
    // the period by a period change reads nothing at its first sample and then wraps.
    static HistoryRun next (int32_t& counter, int period, int samplesLeft) noexcept;
};
