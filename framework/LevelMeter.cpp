#include "framework/LevelMeter.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

LevelMeter::LevelMeter()
{
    setWindowLength (defaultWindow);
}

void LevelMeter::setWindowLength (int n)
{
    if (n == window || n <= 0)
        return;

    window = n;
    position = 0;
    sumOfSquares = 0.0;
    mean = 0.0;
    rms = 0.0;
    prefixMax = 0.0f;

    const auto capacity = (size_t)n * 2;
    if (samples.size() < capacity)
    {
        samples.resize (capacity);
        suffixMax.resize (capacity);
    }

    std::fill (samples.begin(), samples.end(), 0.0f);
    std::fill (suffixMax.begin(), suffixMax.end(), 0.0f);
    publish();
}

void LevelMeter::reserve (int maxWindow)
{
    const auto capacity = (size_t)std::max (maxWindow, 0) * 2;
    if (samples.size() < capacity)
    {
        samples.resize (capacity, 0.0f);
        suffixMax.resize (capacity, 0.0f);
    }
}

void LevelMeter::pushSample (float x) noexcept
{
    pushBlock (&x, 1);
}

namespace
{
// The eight-lane sums of pushBlock over whole groups of eight samples, two lanes to a register: the same sums,
// lane by lane, as the plain loop that follows it (which takes what is left). Returns the samples taken.
int accumulateLanes (const float* source, const float* old, int n, double (&meanDelta)[8], double (&squareDelta)[8],
                     float (&maxima)[8]) noexcept
{
#if defined(__SSE2__)
    const int whole = n - n % 8;
    if (whole == 0)
        return 0;

    __m128d mean[4], square[4];
    for (int r = 0; r < 4; ++r)
    {
        mean[r] = _mm_loadu_pd (meanDelta + 2 * r);
        square[r] = _mm_loadu_pd (squareDelta + 2 * r);
    }
    __m128 low = _mm_loadu_ps (maxima), high = _mm_loadu_ps (maxima + 4);
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));

    for (int i = 0; i < whole; i += 8)
    {
        const __m128 x[2] = { _mm_loadu_ps (source + i), _mm_loadu_ps (source + i + 4) };
        const __m128 o[2] = { _mm_loadu_ps (old + i), _mm_loadu_ps (old + i + 4) };
        for (int half = 0; half < 2; ++half)
        {
            const __m128d xs[2] = { _mm_cvtps_pd (x[half]), _mm_cvtps_pd (_mm_movehl_ps (x[half], x[half])) };
            const __m128d os[2] = { _mm_cvtps_pd (o[half]), _mm_cvtps_pd (_mm_movehl_ps (o[half], o[half])) };
            for (int pair = 0; pair < 2; ++pair)
            {
                const int r = 2 * half + pair;
                mean[r] = _mm_add_pd (mean[r], _mm_sub_pd (xs[pair], os[pair]));
                square[r] = _mm_add_pd (square[r], _mm_sub_pd (_mm_mul_pd (xs[pair], xs[pair]),
                                                               _mm_mul_pd (os[pair], os[pair])));
            }
        }
        // max (|x|, m) keeps m when x is NaN, as std::max (m, |x|) does.
        low = _mm_max_ps (_mm_and_ps (x[0], magnitude), low);
        high = _mm_max_ps (_mm_and_ps (x[1], magnitude), high);
    }

    for (int r = 0; r < 4; ++r)
    {
        _mm_storeu_pd (meanDelta + 2 * r, mean[r]);
        _mm_storeu_pd (squareDelta + 2 * r, square[r]);
    }
    _mm_storeu_ps (maxima, low);
    _mm_storeu_ps (maxima + 4, high);
    return whole;
#else
    (void) source, (void) old, (void) n, (void) meanDelta, (void) squareDelta, (void) maxima;
    return 0;
#endif
}
} // namespace

// The ring of 2W samples is two halves of W. The window ending at the newest sample t covers the part of
// t's half written so far (its running maximum, prefixMax) and the tail of the other half, whose maxima
// from each index to that half's end (suffixMax) are computed once when the half is completed. The largest
// magnitude in the window is the larger of the two: O(1) per sample, with no data-dependent branches.
//
// A block is taken in runs that end at a half's end. Inside a run the samples leaving the window lie in the
// other half, written earlier, so the changes of the sums can be gathered in independent partial sums.
void LevelMeter::pushBlock (const float* source, int count) noexcept
{
    if (window <= 0 || samples.empty() || source == nullptr || count <= 0)
        return;

    // The rings may be larger than twice the window after the window shrank; only 2W entries are used.
    const int capacity = window * 2;
    const double inverseWindow = 1.0 / (double)window;

    while (count > 0)
    {
        const int halfEnd = position < window ? window : capacity;
        const int n = std::min (count, halfEnd - position);
        const int leaving = position >= window ? position - window : position + window;

        float* const ring = samples.data() + position;
        const float* const old = samples.data() + leaving;

        constexpr int lanes = 8;
        double meanDelta[lanes] = {}, squareDelta[lanes] = {};
        const float startMax = (position == 0 || position == window) ? 0.0f : prefixMax;
        float maxima[lanes];
        std::fill (maxima, maxima + lanes, startMax);

        // The square of a leaving sample is recomputed from the sample itself: the same value as the one
        // added when it arrived.
        int i = accumulateLanes (source, old, n, meanDelta, squareDelta, maxima);
        for (; i + lanes <= n; i += lanes)
        {
            for (int lane = 0; lane < lanes; ++lane)
            {
                const double x = source[i + lane], o = old[i + lane];
                meanDelta[lane] += x - o;
                squareDelta[lane] += x * x - o * o;
                maxima[lane] = std::max (maxima[lane], std::abs (source[i + lane]));
            }
        }
        for (; i < n; ++i)
        {
            const double x = source[i], o = old[i];
            meanDelta[0] += x - o;
            squareDelta[0] += x * x - o * o;
            maxima[0] = std::max (maxima[0], std::abs (source[i]));
        }

        std::copy (source, source + n, ring);

        double meanSum = 0.0, squareSum = 0.0;
        float largest = 0.0f;
        for (int lane = 0; lane < lanes; ++lane)
        {
            meanSum += meanDelta[lane];
            squareSum += squareDelta[lane];
            largest = std::max (largest, maxima[lane]);
        }
        mean += meanSum * inverseWindow;
        sumOfSquares = std::max (0.0, sumOfSquares + squareSum);
        prefixMax = largest;

        position += n;
        if (position == halfEnd)
            completeHalf (halfEnd - window);
        if (position == capacity)
            position = 0;

        source += n;
        count -= n;
    }

    publish();
}

void LevelMeter::completeHalf (int start) noexcept
{
    // A backward running maximum over the half. The half is scanned as eight interleaved chunks, whose
    // results are then joined from the last chunk to the first, so the scan is not one long serial chain.
    constexpr int chunks = 8;
    const float* const ring = samples.data() + start;
    float* const suffix = suffixMax.data() + start;

#if defined(__SSE2__)
    // Four at a time from the end: the suffix maxima inside a group of four by two shifted maxima, then the
    // group joined with the maximum of everything after it. A NaN counts as 0, as std::max skips it below.
    {
        float after = 0.0f;
        const int groups = window - window % 4;
        for (int j = window - 1; j >= groups; --j)
            suffix[j] = after = std::max (after, std::abs (ring[j]));

        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        __m128 carryAll = _mm_set1_ps (after);
        for (int j = groups - 4; j >= 0; j -= 4)
        {
            __m128 v = _mm_and_ps (_mm_loadu_ps (ring + j), magnitude);
            v = _mm_and_ps (v, _mm_cmpord_ps (v, v));
            v = _mm_max_ps (v, _mm_castsi128_ps (_mm_srli_si128 (_mm_castps_si128 (v), 4)));
            v = _mm_max_ps (v, _mm_castsi128_ps (_mm_srli_si128 (_mm_castps_si128 (v), 8)));
            v = _mm_max_ps (v, carryAll);
            _mm_storeu_ps (suffix + j, v);
            carryAll = _mm_shuffle_ps (v, v, 0);
        }
        return;
    }
#endif
    const int chunkLength = window / chunks;
    const int chunked = chunkLength * chunks;

    float carry = 0.0f;
    for (int j = window - 1; j >= chunked; --j)
        suffix[j] = carry = std::max (carry, std::abs (ring[j]));

    if (chunkLength == 0)
        return;

    float running[chunks] = {};
    for (int k = chunkLength - 1; k >= 0; --k)
    {
        for (int c = 0; c < chunks; ++c)
        {
            const int j = c * chunkLength + k;
            running[c] = std::max (running[c], std::abs (ring[j]));
            suffix[j] = running[c];
        }
    }

    for (int c = chunks - 1; c >= 0; --c)
    {
        float* const chunk = suffix + c * chunkLength;
        for (int k = 0; k < chunkLength; ++k)
            chunk[k] = std::max (chunk[k], carry);
        carry = chunk[0];
    }
}

float LevelMeter::windowMaximum() const noexcept
{
    if (window <= 0 || suffixMax.empty())
        return 0.0f;

    // The newest sample and the oldest one still inside the window.
    const int capacity = window * 2;
    const int newest = position == 0 ? capacity - 1 : position - 1;
    const int oldest = position >= window ? position - window : position + window; // newest - W + 1
    const bool sameHalf = (newest < window) == (oldest < window);
    return sameHalf ? prefixMax : std::max (prefixMax, suffixMax[(size_t)oldest]);
}

void LevelMeter::publish() noexcept
{
    rms = window > 0 ? std::sqrt (std::max (sumOfSquares, 0.0) / (double)window) : 0.0;
    publishedMean.store (mean, std::memory_order_relaxed);
    publishedRms.store (rms, std::memory_order_relaxed);
    publishedPeak.store (windowMaximum(), std::memory_order_relaxed);
}
