/*
 * Avoids repeated gradient fills by working on their pixels. GradientLayer keeps one rendered
 * image, which fill blits after render has brought it up to date. rowsOfVerticalFill instead
 * measures how a vertical gradient acts on each row, so that clear and solid rows can be told from
 * those that need blending. blendOver goes through an area row by row with blendRow, and both
 * forms of blendRow end in the same template.
 */
#include "ui/GradientLayer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

const juce::Image& GradientLayer::render (const juce::ColourGradient& gradient, int width, int height)
{
    // Dropping the image also makes the next real size draw anew, even with an unchanged gradient.
    if (width <= 0 || height <= 0)
    {
        image = {};
        return image;
    }

    if (!image.isValid() || image.getWidth() != width || image.getHeight() != height || !(drawn == gradient))
    {
        // The same size reuses the storage, but it must be cleared first, or a translucent
        // gradient would blend over the old one.
        if (!image.isValid() || image.getWidth() != width || image.getHeight() != height)
            image = juce::Image (juce::Image::ARGB, width, height, true);
        else
            image.clear (image.getBounds());

        juce::Graphics layer (image);
        layer.setGradientFill (gradient);
        layer.fillAll();
        drawn = gradient;
        ++renders;
    }
    return image;
}

void GradientLayer::fill (juce::Graphics& g, const juce::ColourGradient& gradient, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    g.drawImageAt (render (gradient, width, height), 0, 0);
}

VerticalFillRows rowsOfVerticalFill (const juce::ColourGradient& vertical, int height)
{
    VerticalFillRows rows;
    rows.opaqueStart = juce::jmax (0, height);
    if (height <= 0)
        return rows;

    // The fill's own pixels, one column: a vertical gradient gives every pixel of a row the same value.
    juce::Image column (juce::Image::ARGB, 1, height, true, juce::SoftwareImageType());
    {
        juce::Graphics g (column);
        g.setGradientFill (vertical);
        g.fillAll();
    }
    const juce::Image::BitmapData pixels (column, juce::Image::BitmapData::readOnly);
    const auto pixelAt = [&] (int y) { return *reinterpret_cast<const juce::PixelARGB*> (pixels.getLinePointer (y)); };

    // With rows 0, 0, half clear, A, A, where A is opaque, clearEnd becomes 2 and opaqueStart 3,
    // leaving row 2 to be blended.
    while (rows.clearEnd < height && pixelAt (rows.clearEnd).getNativeARGB() == 0)
        ++rows.clearEnd;
    // From the bottom up, as long as the rows are opaque and alike.
    const auto last = pixelAt (height - 1);
    // A translucent last row depends on what lies under it, so opaqueStart then stays at height
    // and opaquePixel has no row to apply to.
    if (last.getAlpha() == 255)
        while (rows.opaqueStart > rows.clearEnd && pixelAt (rows.opaqueStart - 1).getNativeARGB() == last.getNativeARGB())
            --rows.opaqueStart;
    rows.opaquePixel = last;
    return rows;
}

bool blendOver (juce::Image& destination, const juce::Image& source, juce::Rectangle<int> area)
{
    if (!destination.isValid() || !source.isValid() || destination.getFormat() != juce::Image::ARGB ||
        source.getFormat() != juce::Image::ARGB)
        return false;
    // Clipping to both images keeps the row pointers inside their pixels; no overlap counts as
    // success.
    area = area.getIntersection (destination.getBounds()).getIntersection (source.getBounds());
    if (area.isEmpty())
        return true;

    const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (destination, juce::Image::BitmapData::readWrite);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        blendRow (reinterpret_cast<juce::PixelARGB*> (dst.getPixelPointer (area.getX(), y)),
                  reinterpret_cast<const juce::PixelARGB*> (src.getPixelPointer (area.getX(), y)), area.getWidth());
    return true;
}

namespace
{
// PixelARGB::blend of `source` (one pixel, or `count` of them with sourceStep 1) over `count` pixels of d.
template <int sourceStep>
void blendPixels (juce::PixelARGB* d, const juce::PixelARGB* s, int n) noexcept
{
    // Shared by both loops: for n = 10 the vector loop takes 0 to 7 and the last loop 8 and 9.
    int i = 0;
#if defined(__SSE2__) && JUCE_LITTLE_ENDIAN
    // PixelARGB::blend per byte: d' = min (255, s + (d (256 - s alpha) >> 8)), the product fitting 16 bits.
    const auto zero = _mm_setzero_si128();
    const auto full = _mm_set1_epi32 (256);
    auto one = zero;
    // With step 0 only one pixel exists behind s, so it is repeated here; loading four would read
    // past it.
    if constexpr (sourceStep == 0)
        one = _mm_set1_epi32 ((int) s->getNativeARGB());
    for (; i + 4 <= n; i += 4)
    {
        const auto sp = sourceStep == 0 ? one : _mm_loadu_si128 (reinterpret_cast<const __m128i*> (s + i));
        const auto dp = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (d + i));
        auto alpha = _mm_sub_epi32 (full, _mm_srli_epi32 (sp, 24));
        // Alpha is copied into the upper 16 bits, and the unpacking below doubles it again, so all
        // four channels get the factor. A factor of 128 turns 200 into 25600 >> 8 = 100.
        alpha = _mm_or_si128 (alpha, _mm_slli_epi32 (alpha, 16));
        const auto low = _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpacklo_epi8 (dp, zero), _mm_unpacklo_epi32 (alpha, alpha)), 8);
        const auto high = _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpackhi_epi8 (dp, zero), _mm_unpackhi_epi32 (alpha, alpha)), 8);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (d + i), _mm_adds_epu8 (sp, _mm_packus_epi16 (low, high)));
    }
#endif
    for (; i < n; ++i)
        d[i].blend (s[i * sourceStep]);
}
} // namespace

void blendRow (juce::PixelARGB* destination, const juce::PixelARGB* source, int count) noexcept
{
    blendPixels<1> (destination, source, count);
}

void blendRow (juce::PixelARGB* destination, juce::PixelARGB colour, int count) noexcept
{
    blendPixels<0> (destination, &colour, count);
}
