#pragma once

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The largest magnitude of n samples, NaNs left out (0 for none): the value a running
// std::max (largest, std::abs (x)) from 0 reaches, in independent lanes.
inline float largestMagnitude (const float* x, int n) noexcept
{
    int i = 0;
    float largest = 0.0f;
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 m[4] = { _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps() };
    for (; i + 16 <= n; i += 16)
        for (int k = 0; k < 4; ++k) // max (|x|, m) keeps m when x is NaN
            m[k] = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x + i + 4 * k), magnitude), m[k]);
    float lanes[4];
    _mm_storeu_ps (lanes, _mm_max_ps (_mm_max_ps (m[0], m[1]), _mm_max_ps (m[2], m[3])));
    largest = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
#endif
    for (; i < n; ++i)
        largest = std::max (largest, std::abs (x[i]));
    return largest;
}
