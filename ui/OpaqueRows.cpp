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
// As layRowPlain, four pixels at a time in 16-bit lanes (the pack saturates at 255 as the renderer clamps), packed
// to RGB with a byte shuffle or given alpha 255.
template <int outBytes>
__attribute__ ((target ("ssse3"))) void layRowSsse3 (juce::uint8* out, const juce::uint8* under,
                                                     const juce::uint8* over, int count) noexcept
{
    static_assert (juce::PixelARGB::indexA == 3 && juce::PixelARGB::indexB == 0 && juce::PixelRGB::indexB == 0
                   && juce::PixelARGB::indexR == 2 && juce::PixelRGB::indexR == 2);
    const auto zero = _mm_setzero_si128(), full = _mm_set1_epi16 (256);
    const auto toRgb = _mm_setr_epi8 (0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const auto opaque = _mm_set1_epi32 ((int) 0xff000000u);
    const auto blendHalf = [full] (__m128i over16, __m128i under16)
    {
        auto a = _mm_shufflelo_epi16 (over16, _MM_SHUFFLE (3, 3, 3, 3));
        a = _mm_shufflehi_epi16 (a, _MM_SHUFFLE (3, 3, 3, 3));
        return _mm_add_epi16 (over16, _mm_srli_epi16 (_mm_mullo_epi16 (under16, _mm_sub_epi16 (full, a)), 8));
    };
    int x = 0;
    for (; x + 4 <= count; x += 4)
    {
        auto pixels = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (under + 4 * x));
        if (over != nullptr)
        {
            const auto o = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (over + 4 * x));
            const auto lo = blendHalf (_mm_unpacklo_epi8 (o, zero), _mm_unpacklo_epi8 (pixels, zero));
            const auto hi = blendHalf (_mm_unpackhi_epi8 (o, zero), _mm_unpackhi_epi8 (pixels, zero));
            pixels = _mm_packus_epi16 (lo, hi);
        }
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

// blendChannel on sixteen 16-bit lanes (four pixels, alpha in each pixel's top lane).
__attribute__ ((target ("avx2"))) inline __m256i blendWide (__m256i over16, __m256i under16, __m256i full) noexcept
{
    auto a = _mm256_shufflelo_epi16 (over16, _MM_SHUFFLE (3, 3, 3, 3));
    a = _mm256_shufflehi_epi16 (a, _MM_SHUFFLE (3, 3, 3, 3));
    return _mm256_add_epi16 (over16, _mm256_srli_epi16 (_mm256_mullo_epi16 (under16, _mm256_sub_epi16 (full, a)), 8));
}

// As layRowSsse3, eight pixels at a time in the two 128-bit halves of 256-bit registers (unpack and pack work
// within each half, so the pixels keep their order).
template <int outBytes>
__attribute__ ((target ("avx2"))) void layRowAvx2 (juce::uint8* out, const juce::uint8* under, const juce::uint8* over,
                                                   int count) noexcept
{
    const auto zero = _mm256_setzero_si256(), full = _mm256_set1_epi16 (256);
    const auto toRgb = _mm_setr_epi8 (0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const auto opaque = _mm256_set1_epi32 ((int) 0xff000000u);
    int x = 0;
    for (; x + 8 <= count; x += 8)
    {
        auto pixels = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (under + 4 * x));
        if (over != nullptr)
        {
            const auto o = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (over + 4 * x));
            const auto lo = blendWide (_mm256_unpacklo_epi8 (o, zero), _mm256_unpacklo_epi8 (pixels, zero), full);
            const auto hi = blendWide (_mm256_unpackhi_epi8 (o, zero), _mm256_unpackhi_epi8 (pixels, zero), full);
            pixels = _mm256_packus_epi16 (lo, hi);
        }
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
    layRowSsse3<outBytes> (out + outBytes * x, under + 4 * x, over != nullptr ? over + 4 * x : nullptr, count - x);
}
#endif
} // namespace

template <int outBytes>
void layOpaqueRow (juce::uint8* out, const juce::uint8* under, const juce::uint8* over, int count) noexcept
{
#if QL_LAY_ROW_SSSE3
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
