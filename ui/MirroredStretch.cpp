#include "ui/MirroredStretch.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
using Pixel = juce::PixelARGB;

// What a destination row holds about the two draws, as bits.
enum RowState : juce::uint8
{
    firstReaches = 1,
    firstSpans = 2, // reaches every pixel of the row inside the clip
    secondReaches = 4,
    secondSpans = 8,
    overUnder = 16 // left unfilled: the first draw to reach it lays its pixels over `under`
};

// Which rows an edge table reaches, and which of them it reaches at every one of the clip's `width` pixels (at
// whatever level: each pixel is reached once).
struct RowReach
{
    juce::uint8* states;
    juce::uint8 reaches, spans;
    int width;
    int y = -1, reached = 0;

    void finish() noexcept
    {
        if (y < 0)
            return;
        states[y] |= reaches;
        if (reached == width)
            states[y] |= spans;
    }

    void setEdgeTableYPos (int row) noexcept
    {
        finish();
        y = row;
        reached = 0;
    }

    void handleEdgeTablePixel (int, int) noexcept { ++reached; }
    void handleEdgeTablePixelFull (int) noexcept { ++reached; }
    void handleEdgeTableLine (int, int count, int) noexcept { reached += count; }
    void handleEdgeTableLineFull (int, int count) noexcept { reached += count; }
};

// The renderer's edge-table callback for one of the two transforms: every destination row gets the source
// sample the renderer's interpolator picks for it (a vertical blend of two rows, or the nearest edge row
// outside the image), blended with the same pixel operations for full and partial coverage.
struct RowFill
{
    const juce::Image::BitmapData& src;
    const juce::Image::BitmapData& dst;
    juce::AffineTransform inverse;
    Pixel* row;
    const Pixel* under;   // null: blend over the destination as it is
    juce::uint8* states;  // per destination row, where `under` is given
    const std::function<void (int)>* rowDone; // told of the rows this draw is the last to reach
    juce::uint8 reachesLater = 0; // the state bit of a later draw
    Pixel* line = nullptr;
    bool overUnder = false;
    int finishing = -1;

    // Tells of the row just drawn where no later draw reaches it.
    void finish() noexcept
    {
        if (finishing >= 0)
            (*rowDone) (finishing);
        finishing = -1;
    }

    void setEdgeTableYPos (int y) noexcept
    {
        finish();
        if (rowDone != nullptr && (states[y] & reachesLater) == 0)
            finishing = y;
        line = reinterpret_cast<Pixel*> (dst.getLinePointer (y));
        overUnder = under != nullptr && (states[y] & RowState::overUnder) != 0;
        if (overUnder)
            states[y] = (juce::uint8) (states[y] & ~RowState::overUnder); // a second draw blends over the first
        computeRow (y);
    }

    // The pixel a blend goes over: `under` where the row was left unfilled for it.
    Pixel& base (int x) noexcept
    {
        if (overUnder)
            line[x] = *under;
        return line[x];
    }

    void handleEdgeTablePixel (int x, int alphaLevel) noexcept
    {
        base (x).blend (row[x], (juce::uint32) (alphaLevel * 256) >> 8);
    }

    void handleEdgeTablePixelFull (int x) noexcept { base (x).blend (row[x], 256u); }

    void handleEdgeTableLine (int x, int width, int alphaLevel) noexcept
    {
        if (alphaLevel < 0xfe)
        {
            for (int i = x; i < x + width; ++i)
                base (i).blend (row[i], (juce::uint32) alphaLevel);
            return;
        }
        const auto end = x + width;
        auto i = x;
#if defined(__SSE2__)
        // Four opaque pixels at a time are what blend gives for them: themselves.
        static_assert (Pixel::indexA == 3);
        const auto ones = _mm_set1_epi32 (-1);
        for (; i + 4 <= end; i += 4)
        {
            const auto pixels = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (row + i));
            if ((_mm_movemask_epi8 (_mm_cmpeq_epi8 (pixels, ones)) & 0x8888) == 0x8888)
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (line + i), pixels);
            else
                for (int k = i; k < i + 4; ++k)
                    layFull (k);
        }
#endif
        for (; i < end; ++i)
            layFull (i);
    }

    void handleEdgeTableLineFull (int x, int width) noexcept { handleEdgeTableLine (x, width, 255); }

    void layFull (int i) noexcept
    {
        if (row[i].getAlpha() == 255)
            line[i] = row[i]; // what blend gives for an opaque source
        else
            base (i).blend (row[i]);
    }

    // The renderer maps the pixel centre (x + 0.5, y + 0.5) back into the source in 1/256 steps, less half a
    // pixel. With a horizontal scale of exactly 1 the column lands on x with no fraction and the row's
    // position does not depend on x.
    void computeRow (int y) noexcept
    {
        float sx = 0.5f, sy = (float)y + 0.5f;
        inverse.transformPoint (sx, sy);
        const int hiResY = (int)(sy * 256.0f) - 128;
        const int loResY = hiResY >> 8;
        const auto maxY = src.height - 1;
        const auto bytes = src.width * 4;
        auto* out = reinterpret_cast<juce::uint8*> (row);

        if (loResY >= 0 && loResY < maxY)
        {
            // The four-pixel average with no horizontal fraction (and the two-pixel one at the right edge): the
            // same sum, (128 + (256 - f) a + f b) / 256 per byte, which never passes 16 bits.
            const auto f = (juce::uint32) (hiResY & 255);
            const auto* a = src.getLinePointer (loResY);
            const auto* b = src.getLinePointer (loResY + 1);
            int i = 0;
#if defined(__SSE2__)
            if (f == 128)
            {
                // Halfway: (128 + 128 a + 128 b) / 256 is the rounded-up average.
                for (; i + 16 <= bytes; i += 16)
                    _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + i),
                                      _mm_avg_epu8 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (a + i)),
                                                    _mm_loadu_si128 (reinterpret_cast<const __m128i*> (b + i))));
            }
            const auto zero = _mm_setzero_si128();
            const auto wa = _mm_set1_epi16 ((short) (256u - f)), wb = _mm_set1_epi16 ((short) f);
            const auto half = _mm_set1_epi16 (128);
            const auto sum = [&] (__m128i pa, __m128i pb)
            {
                return _mm_srli_epi16 (_mm_add_epi16 (_mm_add_epi16 (_mm_mullo_epi16 (pa, wa), _mm_mullo_epi16 (pb, wb)), half), 8);
            };
            for (; i + 16 <= bytes; i += 16)
            {
                const auto pa = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (a + i));
                const auto pb = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (b + i));
                const auto low = sum (_mm_unpacklo_epi8 (pa, zero), _mm_unpacklo_epi8 (pb, zero));
                const auto high = sum (_mm_unpackhi_epi8 (pa, zero), _mm_unpackhi_epi8 (pb, zero));
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + i), _mm_packus_epi16 (low, high));
            }
#endif
            for (; i < bytes; ++i)
                out[i] = (juce::uint8) ((128u + (256u - f) * a[i] + f * b[i]) >> 8);
        }
        else
        {
            // Above or below the image: the nearest edge row, unchanged.
            std::memcpy (out, src.getLinePointer (juce::jlimit (0, maxY, loResY)), (size_t)bytes);
        }
    }
};

// The pixels a draw with the transform reaches inside `bounds`, as the renderer clips the image's outline.
std::optional<juce::EdgeTable> coverageOf (juce::Rectangle<int> bounds, const juce::Image::BitmapData& src,
                                           const juce::AffineTransform& transform)
{
    if (transform.isSingularity())
        return std::nullopt;

    juce::Path outline;
    outline.addRectangle (juce::Rectangle<int> (src.width, src.height));
    juce::EdgeTable clip{juce::RectangleList<int> (bounds)};
    juce::EdgeTable shape (clip.getMaximumBounds(), outline, transform);
    clip.clipToEdgeTable (shape);
    if (clip.isEmpty())
        return std::nullopt;
    return clip;
}
} // namespace

bool MirroredStretch::draw (juce::Image& destination, const juce::Image& source, int half, juce::Rectangle<int> area,
                            std::optional<juce::PixelARGB> under, const std::function<void (int)>& rowDone)
{
    if (!destination.isValid() || !source.isValid() || destination.getFormat() != juce::Image::ARGB ||
        source.getFormat() != juce::Image::ARGB || destination.getWidth() != source.getWidth())
        return false;
    jassert (!under || under->getAlpha() == 255);

    const auto width = destination.getWidth(), height = destination.getHeight();
    if (rowCapacity < width)
    {
        row.malloc ((size_t)width);
        rowCapacity = width;
    }

    const auto toTop = juce::AffineTransform::scale (1.0f, (float)half / (float)source.getHeight());
    const auto flipped = toTop.followedBy (juce::AffineTransform::verticalFlip ((float)(height - 1)));
    const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (destination, juce::Image::BitmapData::readWrite);
    const auto bounds = area.getIntersection ({width, height});
    if (bounds.isEmpty())
        return true;
    const auto first = coverageOf (bounds, src, toTop), second = coverageOf (bounds, src, flipped);

    Pixel underPixel;
    if (under)
    {
        underPixel = *under;
        if (stateCapacity < height)
        {
            rowStates.malloc ((size_t)height);
            stateCapacity = height;
        }
        std::memset (rowStates.get(), 0, (size_t)height);
        for (auto [table, reaches, spans] : { std::tuple (&first, firstReaches, firstSpans),
                                              std::tuple (&second, secondReaches, secondSpans) })
            if (*table)
            {
                RowReach reach{rowStates.get(), reaches, spans, bounds.getWidth()};
                (*table)->iterate (reach);
                reach.finish();
            }
        for (int y = bounds.getY(); y < bounds.getBottom(); ++y)
        {
            auto& state = rowStates[y];
            const auto spanned = (state & firstReaches) != 0 ? (state & firstSpans) != 0 : (state & secondSpans) != 0;
            if (spanned)
                state |= RowState::overUnder;
            else
            {
                auto* line = reinterpret_cast<Pixel*> (dst.getLinePointer (y));
                std::fill (line + bounds.getX(), line + bounds.getRight(), underPixel);
            }
        }
    }

    const auto* done = under && rowDone ? &rowDone : nullptr;
    if (done != nullptr)
        for (int y = bounds.getY(); y < bounds.getBottom(); ++y)
            if ((rowStates[y] & (firstReaches | secondReaches)) == 0)
                rowDone (y);

    for (const auto& [table, transform, later] : { std::tuple (&first, toTop, juce::uint8 (secondReaches)),
                                                   std::tuple (&second, flipped, juce::uint8 (0)) })
        if (*table)
        {
            RowFill fill{src, dst, transform.inverted(), row.get(), under ? &underPixel : nullptr, rowStates.get(), done,
                         later};
            (*table)->iterate (fill);
            fill.finish();
        }
    return true;
}
