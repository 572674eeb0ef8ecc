/*
 * Gathers sums of squares per period and turns the last two into an RMS, while HistoryRun splits a
 * block where readings fall due. For each run, addMix takes its samples, and takeReading follows
 * when the run ends with a reading.
 */
#include "framework/HistoryMeter.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void HistoryMeter::setPeriod (int samplesPerPeriod) noexcept
{
    samplesPerPeriod = std::max (1, samplesPerPeriod);
    if (samplesPerPeriod == period)
        return;
    period = samplesPerPeriod;
    // Sums gathered over the old period would be divided by the new length in takeReading.
    current = previous = 0.0;
}

namespace
{
// The sum of the squares of 0.5 |a| + 0.5 |b|, each square taken in double, as four independent partial sums.
double sumOfMixSquares (const float* a, const float* b, int n) noexcept
{
    int i = 0;
    double sum = 0.0;
#if defined(__SSE2__)
    const __m128 half = _mm_set1_ps (0.5f);
    // Masking off the sign bit gives the magnitude.
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128d low = _mm_setzero_pd(), high = _mm_setzero_pd();
    for (; i + 4 <= n; i += 4)
    {
        const auto x = _mm_add_ps (_mm_mul_ps (half, _mm_and_ps (_mm_loadu_ps (a + i), magnitude)),
                                   _mm_mul_ps (half, _mm_and_ps (_mm_loadu_ps (b + i), magnitude)));
        // The conversion widens only the two lower floats, so the upper pair is moved down for the
        // second one.
        const auto x0 = _mm_cvtps_pd (x), x1 = _mm_cvtps_pd (_mm_movehl_ps (x, x));
        low = _mm_add_pd (low, _mm_mul_pd (x0, x0));
        high = _mm_add_pd (high, _mm_mul_pd (x1, x1));
    }
    double lanes[4];
    _mm_storeu_pd (lanes, low);
    _mm_storeu_pd (lanes + 2, high);
    sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#endif
    for (; i < n; ++i)
    {
        const double x = 0.5f * std::abs (a[i]) + 0.5f * std::abs (b[i]);
        sum += x * x;
    }
    return sum;
}
} // namespace

void HistoryMeter::addMix (const float* a, const float* b, int n) noexcept
{
    if (n <= 0)
        return;

    // Testing the total is enough: a NaN or infinity from one sample survives every later
    // addition.
    auto sum = sumOfMixSquares (a, b, n);
    if (!std::isfinite (sum))
    {
        // Rare: leave out the samples that are not finite (or whose square overflows).
        sum = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double x = 0.5f * std::abs (a[i]) + 0.5f * std::abs (b[i]);
            if (std::isfinite (x * x))
                sum += x * x;
        }
    }
    current += sum;
}

float HistoryMeter::takeReading() noexcept
{
    // Always two periods, even before the second is filled: with period 100, a steady level of 1
    // reads sqrt(100 / 200), about 0.71, first and 1 after that.
    const auto window = 2.0 * (double)std::max (1, period);
    const auto rms = std::sqrt (std::max (0.0, current + previous) / window);
    previous = current;
    current = 0.0;
    return (float)rms;
}

HistoryRun HistoryRun::next (int32_t& counter, int period, int samplesLeft) noexcept
{
    period = std::max (1, period);
    if (samplesLeft <= 0)
        return {0, false};

    if (counter >= period || counter < 0)
    {
        // With period 10, a counter of 12 becomes 3 after this one sample.
        counter = (counter + 1) % period;
        if (counter < 0)
            counter += period;
        return {1, false};
    }

    // The reading falls on the sample where the counter is 0: this one, or the one period - counter on.
    const auto toReading = counter == 0 ? 0 : period - counter;
    // With period 10 and counter 7 the reading is 3 samples on: given 20 samples, the run takes 4
    // and leaves the counter at 1. Given only 3, it takes them all and leaves 0, so the next run
    // is the reading sample alone.
    if (toReading >= samplesLeft)
    {
        counter = (int32_t)((counter + samplesLeft) % period);
        return {samplesLeft, false};
    }
    counter = (int32_t)((toReading + counter + 1) % period);
    return {toReading + 1, true};
}
