#include "ui/OpaqueRows.h"

#include <utility>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>
#endif

namespace
{
// One channel of `under` with `over` blended on top exactly as the software renderer blends premultiplied
// pixels: over + ((under * (256 - over's alpha)) >> 8), at most 255.
inline juce::uint8 blendChannel (unsigned over, unsigned under, unsigned overAlpha) noexcept
{
    const auto v = over + ((under * (256u - overAlpha)) >> 8);
    return (juce::uint8) (v > 255u ? 255u : v);
}

// Writes `count` opaque premultiplied ARGB pixels of `under` to `out`, with the premultiplied ARGB pixels of
// `over` (if any) blended on top as blendChannel does: as RGB pixels (3 bytes) or as opaque ARGB pixels (4 bytes,
// alpha 255), which is what the renderer makes of an RGB image drawn onto either. An opaque result keeps no alpha
// to lose.
template <int outBytes>
void layRowPlain (juce::uint8* out, const juce::uint8* under, const juce::uint8* over, int count) noexcept
{
    using ARGB = juce::PixelARGB;
    static_assert (outBytes == 3 || outBytes == 4);
    constexpr int red = outBytes == 3 ? (int) juce::PixelRGB::indexR : (int) ARGB::indexR;
    constexpr int green = outBytes == 3 ? (int) juce::PixelRGB::indexG : (int) ARGB::indexG;
    constexpr int blue = outBytes == 3 ? (int) juce::PixelRGB::indexB : (int) ARGB::indexB;
    for (int x = 0; x < count; ++x, out += outBytes, under += 4)
    {
        const auto overAlpha = over != nullptr ? (unsigned) over[ARGB::indexA] : 0u;
        for (const auto& [to, from] : { std::pair<int, int> (red, ARGB::indexR), { green, ARGB::indexG },
                                       { blue, ARGB::indexB } })
            out[to] = over != nullptr ? blendChannel (over[from], under[from], overAlpha) : under[from];
        if constexpr (outBytes == 4)
            out[ARGB::indexA] = 255;
        if (over != nullptr)
            over += 4;
    }
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
 #define QL_LAY_ROW_SSSE3 1
// blendChannel on the bytes of four pixels: under placed in the top byte of a 16-bit lane and multiplied by
// 256 - alpha, the high half of the product is (under * (256 - alpha)) >> 8, at most 255, and a saturating byte
// add of over clamps as the renderer does. The alpha reaches the lanes of its pixel by a byte shuffle.
__attribute__ ((target ("ssse3"))) inline __m128i blendFour (__m128i over, __m128i under) noexcept
{
    const auto zero = _mm_setzero_si128(), full = _mm_set1_epi16 (256);
    const auto alphaLow = _mm_setr_epi8 (3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1);
    const auto alphaHigh = _mm_setr_epi8 (11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1);
    const auto low = _mm_mulhi_epu16 (_mm_unpacklo_epi8 (zero, under), _mm_sub_epi16 (full, _mm_shuffle_epi8 (over, alphaLow)));
    const auto high = _mm_mulhi_epu16 (_mm_unpackhi_epi8 (zero, under), _mm_sub_epi16 (full, _mm_shuffle_epi8 (over, alphaHigh)));
    return _mm_adds_epu8 (over, _mm_packus_epi16 (low, high));
}

// As layRowPlain, four pixels at a time (blendFour), packed to RGB with a byte shuffle or given alpha 255.
template <int outBytes>
__attribute__ ((target ("ssse3"))) void layRowSsse3 (juce::uint8* out, const juce::uint8* under,
                                                     const juce::uint8* over, int count) noexcept
{
    static_assert (juce::PixelARGB::indexA == 3 && juce::PixelARGB::indexB == 0 && juce::PixelRGB::indexB == 0
                   && juce::PixelARGB::indexR == 2 && juce::PixelRGB::indexR == 2);
    const auto toRgb = _mm_setr_epi8 (0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const auto opaque = _mm_set1_epi32 ((int) 0xff000000u);
    int x = 0;
    for (; x + 4 <= count; x += 4)
    {
        auto pixels = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (under + 4 * x));
        if (over != nullptr)
            pixels = blendFour (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (over + 4 * x)), pixels);
        if constexpr (outBytes == 4)
        {
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + 4 * x), _mm_or_si128 (pixels, opaque));
            continue;
        }
        const auto rgb = _mm_shuffle_epi8 (pixels, toRgb);
        // Twelve bytes; a whole 16-byte store only where the next two pixels of this run overwrite its tail.
        if (x + 6 <= count)
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + 3 * x), rgb);
        else
        {
            alignas (16) juce::uint8 bytes[16];
            _mm_store_si128 (reinterpret_cast<__m128i*> (bytes), rgb);
            std::memcpy (out + 3 * x, bytes, 12);
        }
    }
    layRowPlain<outBytes> (out + outBytes * x, under + 4 * x, over != nullptr ? over + 4 * x : nullptr, count - x);
}

// blendFour on eight pixels, in the two 128-bit halves of 256-bit registers (unpack, shuffle and pack work within
// each half, so the pixels keep their order).
__attribute__ ((target ("avx2"))) inline __m256i blendEight (__m256i over, __m256i under) noexcept
{
    const auto zero = _mm256_setzero_si256(), full = _mm256_set1_epi16 (256);
    const auto alphaLow = _mm256_setr_epi8 (3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1,
                                            3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1);
    const auto alphaHigh = _mm256_setr_epi8 (11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1,
                                             11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1);
    const auto low = _mm256_mulhi_epu16 (_mm256_unpacklo_epi8 (zero, under),
                                         _mm256_sub_epi16 (full, _mm256_shuffle_epi8 (over, alphaLow)));
    const auto high = _mm256_mulhi_epu16 (_mm256_unpackhi_epi8 (zero, under),
                                          _mm256_sub_epi16 (full, _mm256_shuffle_epi8 (over, alphaHigh)));
    return _mm256_adds_epu8 (over, _mm256_packus_epi16 (low, high));
}

// As layRowSsse3, eight pixels at a time.
template <int outBytes>
__attribute__ ((target ("avx2"))) void layRowAvx2 (juce::uint8* out, const juce::uint8* under, const juce::uint8* over,
                                                   int count) noexcept
{
    const auto toRgb = _mm_setr_epi8 (0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const auto opaque = _mm256_set1_epi32 ((int) 0xff000000u);
    int x = 0;
    for (; x + 8 <= count; x += 8)
    {
        auto pixels = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (under + 4 * x));
        if (over != nullptr)
            pixels = blendEight (_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (over + 4 * x)), pixels);
        if constexpr (outBytes == 4)
        {
            _mm256_storeu_si256 (reinterpret_cast<__m256i*> (out + 4 * x), _mm256_or_si256 (pixels, opaque));
            continue;
        }
        const auto first = _mm_shuffle_epi8 (_mm256_castsi256_si128 (pixels), toRgb);
        const auto second = _mm_shuffle_epi8 (_mm256_extracti128_si256 (pixels, 1), toRgb);
        // Twelve bytes each; the first half's 16-byte store has its tail overwritten by the second's, and the
        // second's only where the next two pixels of this run overwrite its own.
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + 3 * x), first);
        if (x + 10 <= count)
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + 3 * x + 12), second);
        else
        {
            alignas (16) juce::uint8 bytes[16];
            _mm_store_si128 (reinterpret_cast<__m128i*> (bytes), second);
            std::memcpy (out + 3 * x + 12, bytes, 12);
        }
    }
    // GCC emits no vzeroupper for these target-attributed functions: without it the wide registers' upper halves
    // stay marked in use after the row, and every SSE instruction this thread runs later pays for it (seen: the
    // filters' packed-double code almost three times slower after one painted frame).
    _mm256_zeroupper();
    layRowSsse3<outBytes> (out + outBytes * x, under + 4 * x, over != nullptr ? over + 4 * x : nullptr, count - x);
}

// As layRowAvx2 for opaque ARGB pixels, sixteen at a time in the four 128-bit quarters of 512-bit registers.
__attribute__ ((target ("avx512bw"))) void layRowAvx512 (juce::uint8* out, const juce::uint8* under,
                                                         const juce::uint8* over, int count) noexcept
{
    const auto zero = _mm512_setzero_si512(), full = _mm512_set1_epi16 (256);
    const auto alphaLow = _mm512_broadcast_i32x4 (_mm_setr_epi8 (3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1));
    const auto alphaHigh = _mm512_broadcast_i32x4 (_mm_setr_epi8 (11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15,
                                                                  -1, 15, -1));
    const auto opaque = _mm512_set1_epi32 ((int) 0xff000000u);
    int x = 0;
    for (; x + 16 <= count; x += 16)
    {
        auto pixels = _mm512_loadu_si512 (under + 4 * x);
        if (over != nullptr)
        {
            const auto o = _mm512_loadu_si512 (over + 4 * x);
            const auto low = _mm512_mulhi_epu16 (_mm512_unpacklo_epi8 (zero, pixels),
                                                 _mm512_sub_epi16 (full, _mm512_shuffle_epi8 (o, alphaLow)));
            const auto high = _mm512_mulhi_epu16 (_mm512_unpackhi_epi8 (zero, pixels),
                                                  _mm512_sub_epi16 (full, _mm512_shuffle_epi8 (o, alphaHigh)));
            pixels = _mm512_adds_epu8 (o, _mm512_packus_epi16 (low, high));
        }
        _mm512_storeu_si512 (out + 4 * x, _mm512_or_si512 (pixels, opaque));
    }
    _mm256_zeroupper(); // as in layRowAvx2
    layRowAvx2<4> (out + 4 * x, under + 4 * x, over != nullptr ? over + 4 * x : nullptr, count - x);
}
#endif
} // namespace

template <int outBytes>
void layOpaqueRow (juce::uint8* out, const juce::uint8* under, const juce::uint8* over, int count) noexcept
{
#if QL_LAY_ROW_SSSE3
    if constexpr (outBytes == 4)
    {
        static const bool avx512 = __builtin_cpu_supports ("avx512bw");
        if (avx512)
            return layRowAvx512 (out, under, over, count);
    }
    static const bool avx2 = __builtin_cpu_supports ("avx2");
    if (avx2)
        return layRowAvx2<outBytes> (out, under, over, count);
    static const bool ssse3 = __builtin_cpu_supports ("ssse3");
    if (ssse3)
        return layRowSsse3<outBytes> (out, under, over, count);
#endif
    layRowPlain<outBytes> (out, under, over, count);
}

template void layOpaqueRow<3> (juce::uint8*, const juce::uint8*, const juce::uint8*, int) noexcept;
template void layOpaqueRow<4> (juce::uint8*, const juce::uint8*, const juce::uint8*, int) noexcept;
