#include "framework/DisplayLevelMeter.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
struct RunSums
{
    float sum = 0.0f, squares = 0.0f, largest = 0.0f;
};

// Sums a run of samples and copies it to the ring, a non-finite sample as 0 in both. Scaled, each sample is first
// multiplied by the gain and the product written back to the source.
template <bool scaled>
RunSums sumAndCopy (DisplayLevelMeter::Source<scaled> source, float* ring, int n, float gain) noexcept
{
    RunSums sums;
    int i = 0;
#if defined(__SSE2__)
    {
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const __m128 zero = _mm_setzero_ps();
        const __m128 gains = _mm_set1_ps (gain);
        // x - x is 0 for a finite x and NaN otherwise.
        const auto finite = [zero] (__m128 x) { return _mm_and_ps (x, _mm_cmpeq_ps (_mm_sub_ps (x, x), zero)); };
        const auto load = [source, gains] (int k) {
            auto x = _mm_loadu_ps (source + k);
            if constexpr (scaled)
            {
                x = _mm_mul_ps (x, gains);
                _mm_storeu_ps (source + k, x);
            }
            return x;
        };
        __m128 sum = zero, squares = zero, largest = zero;
        // Eight samples a step into two sets of sums, so that each sum waits on its own addition every other group.
        {
            __m128 sum2 = zero, squares2 = zero;
            for (; i + 8 <= n; i += 8)
            {
                const __m128 x = finite (load (i));
                const __m128 y = finite (load (i + 4));
                _mm_storeu_ps (ring + i, x);
                _mm_storeu_ps (ring + i + 4, y);
                sum = _mm_add_ps (sum, x);
                sum2 = _mm_add_ps (sum2, y);
                squares = _mm_add_ps (squares, _mm_mul_ps (x, x));
                squares2 = _mm_add_ps (squares2, _mm_mul_ps (y, y));
                largest = _mm_max_ps (largest, _mm_max_ps (_mm_and_ps (x, magnitude), _mm_and_ps (y, magnitude)));
            }
            sum = _mm_add_ps (sum, sum2);
            squares = _mm_add_ps (squares, squares2);
        }
        for (; i + 4 <= n; i += 4)
        {
            const __m128 x = finite (load (i));
            _mm_storeu_ps (ring + i, x);
            sum = _mm_add_ps (sum, x);
            squares = _mm_add_ps (squares, _mm_mul_ps (x, x));
            largest = _mm_max_ps (largest, _mm_and_ps (x, magnitude));
        }
        alignas (16) float lanes[3][4];
        _mm_store_ps (lanes[0], sum);
        _mm_store_ps (lanes[1], squares);
        _mm_store_ps (lanes[2], largest);
        sums.sum = (lanes[0][0] + lanes[0][1]) + (lanes[0][2] + lanes[0][3]);
        sums.squares = (lanes[1][0] + lanes[1][1]) + (lanes[1][2] + lanes[1][3]);
        sums.largest = std::max (std::max (lanes[2][0], lanes[2][1]), std::max (lanes[2][2], lanes[2][3]));
    }
#else
    (void) gain;
#endif
    for (; i < n; ++i)
    {
        if constexpr (scaled)
            source[i] *= gain;
        const auto x = std::isfinite (source[i]) ? source[i] : 0.0f;
        ring[i] = x;
        sums.sum += x;
        sums.squares += x * x;
        sums.largest = std::max (sums.largest, std::abs (x));
    }
    return sums;
}
} // namespace

DisplayLevelMeter::DisplayLevelMeter()
{
    setWindowLength (defaultWindow);
}

int DisplayLevelMeter::ringLengthFor (int n) noexcept
{
    // The window's chunks and the one its oldest sample may share with older samples.
    return ((n + chunkLength - 1) / chunkLength + 1) * chunkLength;
}

void DisplayLevelMeter::setWindowLength (int n)
{
    if (n == window || n <= 0)
        return;

    window = n;
    ringLength = ringLengthFor (n);
    written = 0;
    reserve (n);
    std::fill (samples.begin(), samples.end(), 0.0f);
    std::fill (chunks.begin(), chunks.end(), Chunk{});
    publish();
}

void DisplayLevelMeter::reserve (int maxWindow)
{
    const auto length = (size_t) ringLengthFor (std::max (maxWindow, 1));
    if (samples.size() < length)
    {
        samples.resize (length, 0.0f);
        chunks.resize (length / chunkLength);
    }
}

void DisplayLevelMeter::pushSample (float x) noexcept
{
    pushBlock (&x, 1);
}

void DisplayLevelMeter::pushBlock (const float* source, int count) noexcept
{
    pushRuns<false> (source, count, 1.0f);
}

void DisplayLevelMeter::pushScaledBlock (float* samples, float gain, int count) noexcept
{
    pushRuns<true> (samples, count, gain);
}

template <bool scaled>
void DisplayLevelMeter::pushRuns (Source<scaled> source, int count, float gain) noexcept
{
    if (window <= 0 || ringLength <= 0 || source == nullptr || count <= 0)
        return;

    // Runs that end at a chunk's end; a chunk starts empty with its first sample.
    while (count > 0)
    {
        const auto position = (int) (written % ringLength);
        const auto offset = position % chunkLength;
        const auto n = std::min (count, chunkLength - offset);
        auto& chunk = chunks[(size_t) (position / chunkLength)];
        if (offset == 0)
            chunk = Chunk{};

        const auto sums = sumAndCopy<scaled> (source, samples.data() + position, n, gain);
        chunk.sum += sums.sum;
        chunk.squares += sums.squares;
        chunk.largest = std::max (chunk.largest, sums.largest);

        written += n;
        source += n;
        count -= n;
    }

    publish();
}

void DisplayLevelMeter::publish() noexcept
{
    double sum = 0.0, squares = 0.0;
    float largest = 0.0f;

    // Before the first sample the window holds silence.
    auto from = std::max<std::int64_t> (0, written - window);
    if (from < written && from % chunkLength != 0)
    {
        // The part of the oldest chunk inside the window, from the ring.
        const auto to = std::min<std::int64_t> (written, (from / chunkLength + 1) * chunkLength);
        const auto* part = samples.data() + from % ringLength; // a chunk never wraps around the ring
        for (int i = 0; i < (int) (to - from); ++i)
        {
            const double x = part[i];
            sum += x;
            squares += x * x;
            largest = std::max (largest, (float) std::abs (x));
        }
        from = to;
    }
    const auto numChunks = ringLength / chunkLength;
    auto c = (from + chunkLength - 1) / chunkLength;
    // The chunks' places in the ring, wrapped as they go rather than divided out each time.
    for (auto index = (int) (c % numChunks); c * chunkLength < written; ++c)
    {
        const auto& chunk = chunks[(size_t) index];
        sum += chunk.sum;
        squares += chunk.squares;
        largest = std::max (largest, chunk.largest);
        if (++index == numChunks)
            index = 0;
    }

    publishedMean.store ((float) (sum / window), std::memory_order_relaxed);
    publishedRms.store ((float) std::sqrt (std::max (squares, 0.0) / window), std::memory_order_relaxed);
    publishedPeak.store (largest, std::memory_order_relaxed);
}
