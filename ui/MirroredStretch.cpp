#include "ui/MirroredStretch.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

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

using Run = MirroredStretch::Run;
using RowRuns = MirroredStretch::RowRuns;

// Records an edge table's rows and runs, to be laid later in any order of rows.
struct RunRecorder
{
    std::vector<Run>& runs;
    std::vector<RowRuns>& rows;

    void add (Run::Kind kind, int x, int count, int level)
    {
        runs.push_back ({kind, x, count, level});
        ++rows.back().count;
    }

    void setEdgeTableYPos (int y) { rows.push_back ({y, (int) runs.size(), 0}); }
    void handleEdgeTablePixel (int x, int alphaLevel) { add (Run::pixel, x, 1, alphaLevel); }
    void handleEdgeTablePixelFull (int x) { add (Run::pixelFull, x, 1, 255); }
    void handleEdgeTableLine (int x, int width, int alphaLevel) { add (Run::line, x, width, alphaLevel); }
    void handleEdgeTableLineFull (int x, int width) { add (Run::lineFull, x, width, 255); }
};

// The source row the renderer's interpolator gives a destination row under a transform's inverse, as one number:
// the row position in 1/256 steps less half a pixel (at least 0) where it blends two rows, or -1 - the nearest
// edge row outside the image. Rows with equal numbers get equal pixels.
// The renderer maps the pixel centre (x + 0.5, y + 0.5) back into the source in 1/256 steps, less half a pixel.
// With a horizontal scale of exactly 1 the column lands on x with no fraction and the row's position does not
// depend on x.
int sourceRowOf (const juce::AffineTransform& inverse, int y, int sourceHeight) noexcept
{
    float sx = 0.5f, sy = (float) y + 0.5f;
    inverse.transformPoint (sx, sy);
    const int hiResY = (int) (sy * 256.0f) - 128;
    const int loResY = hiResY >> 8;
    const auto maxY = sourceHeight - 1;
    if (loResY >= 0 && loResY < maxY)
        return hiResY;
    return -1 - juce::jlimit (0, maxY, loResY);
}

// The sample row for sourceRowOf's number: a vertical blend of two rows, or an edge row unchanged.
void computeRow (const juce::Image::BitmapData& src, int sourceRow, Pixel* row) noexcept
{
    const auto bytes = src.width * 4;
    auto* out = reinterpret_cast<juce::uint8*> (row);

    if (sourceRow < 0)
    {
        // Above or below the image: the nearest edge row, unchanged.
        std::memcpy (out, src.getLinePointer (-1 - sourceRow), (size_t) bytes);
        return;
    }

    // The four-pixel average with no horizontal fraction (and the two-pixel one at the right edge): the same
    // sum, (128 + (256 - f) a + f b) / 256 per byte, which never passes 16 bits.
    const auto loResY = sourceRow >> 8;
    const auto f = (juce::uint32) (sourceRow & 255);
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

// Lays the sample row over destination rows with the pixel operations the renderer's image fill uses for full
// and partial coverage.
struct RowFill
{
    const juce::Image::BitmapData& dst;
    const Pixel* row;
    const Pixel* under;   // null: blend over the destination as it is
    juce::uint8* states;  // per destination row
    Pixel* line = nullptr;
    bool overUnder = false;

    void lay (int y, const Run* runs, int count) noexcept
    {
        line = reinterpret_cast<Pixel*> (dst.getLinePointer (y));
        overUnder = under != nullptr && (states[y] & RowState::overUnder) != 0;
        if (overUnder)
            states[y] = (juce::uint8) (states[y] & ~RowState::overUnder); // a later draw blends over this one
        for (const auto* run = runs; run != runs + count; ++run)
            switch (run->kind)
            {
                case Run::pixel: handleEdgeTablePixel (run->x, run->level); break;
                case Run::pixelFull: base (run->x).blend (row[run->x], 256u); break;
                case Run::line: handleEdgeTableLine (run->x, run->count, run->level); break;
                case Run::lineFull: handleEdgeTableLine (run->x, run->count, 255); break;
            }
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

    void layFull (int i) noexcept
    {
        if (row[i].getAlpha() == 255)
            line[i] = row[i]; // what blend gives for an opaque source
        else
            base (i).blend (row[i]);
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

    // Each draw's rows and runs, and which rows each reaches (at every pixel of the clip or not).
    if (stateCapacity < height)
    {
        rowStates.malloc ((size_t)height);
        stateCapacity = height;
    }
    std::memset (rowStates.get(), 0, (size_t)height);
    const juce::AffineTransform transforms[] = {toTop, flipped};
    const juce::uint8 reachBits[] = {firstReaches, secondReaches}, spanBits[] = {firstSpans, secondSpans};
    for (int d = 0; d < 2; ++d)
    {
        auto& draw = draws[d];
        draw.runs.clear();
        draw.rows.clear();
        draw.inverse = transforms[d].inverted();
        if (const auto table = coverageOf (bounds, src, transforms[d]))
        {
            RunRecorder recorder{draw.runs, draw.rows};
            table->iterate (recorder);
        }
        for (const auto& rowRuns : draw.rows)
        {
            int reached = 0;
            for (int i = rowRuns.first; i < rowRuns.first + rowRuns.count; ++i)
                reached += draw.runs[(size_t) i].count;
            auto& state = rowStates[rowRuns.y];
            state |= reachBits[d];
            if (reached == bounds.getWidth())
                state |= spanBits[d];
        }
    }

    Pixel underPixel;
    if (under)
    {
        underPixel = *under;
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

    // The halves mirror each other, so most rows of the second draw sample the same source row as one of the
    // first: that row is computed once and laid into both, the second's as soon as the first's, unless the first
    // draw has yet to reach it (a row reached by both takes the first draw's pixels first).
    // Plain references, not a structured binding: the lambdas below capture them, which clang before 16 refuses.
    auto& first = draws[0];
    auto& second = draws[1];
    const auto sourceHeight = src.height;
    secondBySource.clear();
    for (size_t i = 0; i < second.rows.size(); ++i)
        secondBySource.push_back ({sourceRowOf (second.inverse, second.rows[i].y, sourceHeight), (int) i});
    std::sort (secondBySource.begin(), secondBySource.end());
    secondLaid.assign (second.rows.size(), 0);

    int computed = std::numeric_limits<int>::min();
    const auto sample = [&] (int sourceRow)
    {
        if (std::exchange (computed, sourceRow) != sourceRow)
            computeRow (src, sourceRow, row.get());
    };
    RowFill fill{dst, row.get(), under ? &underPixel : nullptr, rowStates.get()};
    const auto laySecond = [&] (size_t i)
    {
        const auto& rowRuns = second.rows[i];
        fill.lay (rowRuns.y, second.runs.data() + rowRuns.first, rowRuns.count);
        secondLaid[i] = 1;
        if (done != nullptr)
            rowDone (rowRuns.y);
    };

    for (const auto& rowRuns : first.rows)
    {
        const auto y = rowRuns.y;
        const auto sourceRow = sourceRowOf (first.inverse, y, sourceHeight);
        sample (sourceRow);
        fill.lay (y, first.runs.data() + rowRuns.first, rowRuns.count);
        if (done != nullptr && (rowStates[y] & secondReaches) == 0)
            rowDone (y);

        auto match = std::lower_bound (secondBySource.begin(), secondBySource.end(), std::pair (sourceRow, 0));
        for (; match != secondBySource.end() && match->first == sourceRow; ++match)
        {
            const auto i = (size_t) match->second;
            const auto r = second.rows[i].y;
            if (secondLaid[i] == 0 && (r <= y || (rowStates[r] & firstReaches) == 0))
                laySecond (i);
        }
    }
    for (size_t i = 0; i < second.rows.size(); ++i)
        if (secondLaid[i] == 0)
        {
            sample (sourceRowOf (second.inverse, second.rows[i].y, sourceHeight));
            laySecond (i);
        }
    return true;
}
