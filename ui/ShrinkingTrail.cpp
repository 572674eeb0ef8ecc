/*
 * Fades a trail image and redraws it, transformed, into a second image, skipping the parts that
 * are empty. fadeInto first checks that its own resampler applies and otherwise hands the whole
 * step to fadeIntoDirectly. On the fast route fadeAndMap fades the source and flags the rows that
 * still hold something, then the cached edge table drives ShrinkFill across the target. ShrinkFill
 * maps each span back into the source, samples it there and blends the result. The row flags must
 * come from the same call, since the sampler trusts them to skip pixels.
 */
#include "ui/ShrinkingTrail.h"

#include <cstdint>
#include <cstring>

namespace
{
// Steps a fixed-point position (1/256 pixel) along a span in whole-number steps that add up exactly, as JUCE's
// renderer does for a transformed image.
struct SpanStepper
{
    // The ends are in 1/256 pixel and steps must be above zero, as it is the divisor. A span of 0
    // to 10 in 4 steps gives step 2 and remainder 2, and n then moves by 2, 3, 2 and 3, which adds
    // up to 10.
    void set (int n1, int n2, int steps) noexcept
    {
        numSteps = steps;
        step = (n2 - n1) / numSteps;
        remainder = modulo = (n2 - n1) % numSteps;
        n = n1 - 128; // sample centres: half a pixel back

        // Division truncates toward zero, so a remainder of zero or less is made positive by
        // taking one off the step. For -10 in 4 steps, step -2 and remainder -2 become -3 and 2:
        // four steps of -3 plus two carries still make -10.
        if (modulo <= 0)
        {
            modulo += numSteps;
            remainder += numSteps;
            --step;
        }
        modulo -= numSteps;
    }

    // The error in modulo stays at or below zero between calls; when it rises above zero, one
    // extra unit is paid out.
    void next() noexcept
    {
        modulo += remainder;
        n += step;
        if (modulo > 0)
        {
            modulo -= numSteps;
            ++n;
        }
    }

    int n = 0;
    int numSteps = 1, step = 0, modulo = 0, remainder = 0;
};

// Resamples the source with bilinear weights along the spans of the drawn area's edge table and blends onto the
// destination, pixel for pixel as the renderer's high-quality transformed-image fill; a sample whose source pixels
// are all transparent is transparent and leaves the destination as it is, so it is skipped.
struct ShrinkFill
{
    // Keeps references to both bitmaps and the bare pointer to the row flags, so all three must
    // outlive the fill. The flags need one entry per source row.
    ShrinkFill (const juce::Image::BitmapData& destination, const juce::Image::BitmapData& source,
                const juce::AffineTransform& transform, const char* rowsWithContent)
        : inverse (transform.inverted()), dest (destination), src (source), rowFilled (rowsWithContent),
          maxX (source.width - 1), maxY (source.height - 1)
    {
    }

    // Has to run before a row's pixels or lines are handled, because span takes both its y
    // coordinate and its destination pointer from here.
    void setEdgeTableYPos (int y) noexcept
    {
        currentY = y;
        line = reinterpret_cast<juce::PixelARGB*> (dest.getLinePointer (y));
    }

    // Multiplying by 256 and shifting back by 8 leaves the edge table's level as it was, so 100
    // stays 100; a fully covered pixel passes 256 instead.
    void handleEdgeTablePixel (int x, int alphaLevel) noexcept { span (x, 1, (alphaLevel * extraAlpha) >> 8, true); }
    void handleEdgeTablePixelFull (int x) noexcept { span (x, 1, extraAlpha, true); }
    void handleEdgeTableLine (int x, int width, int alphaLevel) noexcept
    {
        span (x, width, (alphaLevel * extraAlpha) >> 8, false);
    }
    void handleEdgeTableLineFull (int x, int width) noexcept { handleEdgeTableLine (x, width, 255); }

    void handleEdgeTableRectangle (int x, int y, int width, int height, int alphaLevel) noexcept
    {
        while (--height >= 0)
        {
            setEdgeTableYPos (y++);
            handleEdgeTableLine (x, width, alphaLevel);
        }
    }

    void handleEdgeTableRectangleFull (int x, int y, int width, int height) noexcept
    {
        while (--height >= 0)
        {
            setEdgeTableYPos (y++);
            handleEdgeTableLineFull (x, width);
        }
    }

private:
    // alpha: a single pixel's blend factor (up to 256) or, for a line, its level (0xfe and up blends plainly).
    void span (int x, int width, int alpha, bool single) noexcept
    {
        // Maps two points back into the source: the centre of the first pixel and the centre of
        // the one just past the last. An affine map is linear along a row, so the positions
        // between them can be stepped in integers without transforming each pixel.
        auto sx = (float) x + 0.5f, sy = (float) currentY + 0.5f;
        auto x1 = sx, y1 = sy;
        sx += (float) width;
        inverse.transformPoints (x1, y1, sx, sy);
        SpanStepper xs, ys;
        xs.set ((int) (x1 * 256.0f), (int) (sx * 256.0f), width);
        ys.set ((int) (y1 * 256.0f), (int) (sy * 256.0f), width);

        auto* d = line + x;
        for (int i = 0; i < width; ++i, ++d)
        {
            // The position is read before stepping, so the first pixel uses the start of the span.
            const auto hx = xs.n, hy = ys.n;
            xs.next();
            ys.next();
            const auto p = sample (hx, hy);
            if (p.getNativeARGB() == 0)
                continue;
            // A single pixel keeps its blend factor even at 254 and above, where a line drops it
            // and blends plainly.
            if (single)
                d->blend (p, (juce::uint32) alpha);
            else if (alpha < 0xfe)
                d->blend (p, (juce::uint32) alpha);
            else
                d->blend (p);
        }
    }

    bool emptyRow (int row) const noexcept { return rowFilled[row] == 0; }

    const juce::uint8* at (int column, int row) const noexcept { return src.getPixelPointer (column, row); }

    // Loads two neighbouring four-byte pixels in one go so both can be tested against zero
    // together. The column passed to at() must be below maxX, or the load runs past the row.
    // memcpy is used because the address need not be aligned for a 64-bit read.
    static std::uint64_t twoPixels (const juce::uint8* p) noexcept
    {
        std::uint64_t v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }

    static std::uint32_t onePixel (const juce::uint8* p) noexcept
    {
        std::uint32_t v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }

    // Takes a source position in 1/256 pixel: the upper bits pick the pixel and the low 8 bits
    // weigh its neighbour, so hx = 640 reads columns 2 and 3 at 128 each. Inside on both axes it
    // averages four pixels, outside on one axis two pixels of the border row or column, and
    // outside on both it returns the corner pixel.
    forcedinline juce::PixelARGB sample (int hx, int hy) const noexcept
    {
        const auto loX = hx >> 8, loY = hy >> 8;
        // Compared with maxX and not the width, because column loX + 1 is read too. A negative
        // position shifts down to -1 or less and fails the test as well.
        if (juce::isPositiveAndBelow (loX, maxX))
        {
            if (juce::isPositiveAndBelow (loY, maxY))
            {
                // The average spans both rows, so both must be flagged empty before the pixels can
                // be left unread.
                if (emptyRow (loY) && emptyRow (loY + 1))
                    return {};
                const auto* s = at (loX, loY);
                if ((twoPixels (s) | twoPixels (s + src.lineStride)) == 0)
                    return {};
                return average4 (s, hx & 255, hy & 255);
            }
            const auto* s = at (loX, loY < 0 ? 0 : maxY);
            if (twoPixels (s) == 0)
                return {};
            return average2 (s, src.pixelStride, (juce::uint32) (hx & 255));
        }
        if (juce::isPositiveAndBelow (loY, maxY))
        {
            const auto* s = at (loX < 0 ? 0 : maxX, loY);
            if ((onePixel (s) | onePixel (s + src.lineStride)) == 0)
                return {};
            return average2 (s, src.lineStride, (juce::uint32) (hy & 255));
        }
        const auto column = juce::jlimit (0, maxX, loX), row = juce::jlimit (0, maxY, loY);
        return *reinterpret_cast<const juce::PixelARGB*> (at (column, row));
    }

    // The four weights add up to 65536 and the starting 32768 rounds to nearest before the shift
    // by 16. With subX = 128, subY = 0 and bytes 10 and 21 side by side, the sum is 1015808 +
    // 32768 = 1048576, which gives 16.
    forcedinline juce::PixelARGB average4 (const juce::uint8* s, int subX, int subY) const noexcept
    {
        juce::uint32 c[4] = { 256 * 128, 256 * 128, 256 * 128, 256 * 128 };
        const auto add = [&c] (const juce::uint8* p, juce::uint32 weight)
        {
            c[0] += weight * p[0];
            c[1] += weight * p[1];
            c[2] += weight * p[2];
            c[3] += weight * p[3];
        };
        // The pointer walks round the square, upper left, upper right, lower right, lower left,
        // and each weight must match the corner it has reached.
        add (s, (juce::uint32) ((256 - subX) * (256 - subY)));
        s += src.pixelStride;
        add (s, (juce::uint32) (subX * (256 - subY)));
        s += src.lineStride;
        add (s, (juce::uint32) (subX * subY));
        s -= src.pixelStride;
        add (s, (juce::uint32) ((256 - subX) * subY));
        juce::PixelARGB p;
        p.setARGB ((juce::uint8) (c[juce::PixelARGB::indexA] >> 16), (juce::uint8) (c[juce::PixelARGB::indexR] >> 16),
                   (juce::uint8) (c[juce::PixelARGB::indexG] >> 16), (juce::uint8) (c[juce::PixelARGB::indexB] >> 16));
        return p;
    }

    // Here the weights add up to 256 and 128 does the rounding. The stride picks the neighbour:
    // pixelStride for the pixel to the right, lineStride for the one below.
    static juce::PixelARGB average2 (const juce::uint8* s, int stride, juce::uint32 sub) noexcept
    {
        juce::uint32 c[4] = { 128, 128, 128, 128 };
        for (int k = 0; k < 4; ++k)
            c[k] += (256 - sub) * s[k] + sub * s[stride + k];
        juce::PixelARGB p;
        p.setARGB ((juce::uint8) (c[juce::PixelARGB::indexA] >> 8), (juce::uint8) (c[juce::PixelARGB::indexR] >> 8),
                   (juce::uint8) (c[juce::PixelARGB::indexG] >> 8), (juce::uint8) (c[juce::PixelARGB::indexB] >> 8));
        return p;
    }

    static constexpr int extraAlpha = 256; // full opacity
    const juce::AffineTransform inverse;
    const juce::Image::BitmapData& dest;
    const juce::Image::BitmapData& src;
    // Borrowed from the ShrinkingTrail that runs the fill.
    const char* rowFilled;
    const int maxX, maxY;
    int currentY = 0;
    juce::PixelARGB* line = nullptr;
};

// Tests only the scale and shear terms, so the offset may be anything. A scale of 0.999 counts as
// a translation, 0.99 does not.
bool nearlyATranslation (const juce::AffineTransform& t) noexcept
{
    constexpr auto tolerance = 0.002f;
    return std::abs (t.mat01) < tolerance && std::abs (t.mat10) < tolerance && std::abs (t.mat00 - 1.0f) < tolerance
           && std::abs (t.mat11 - 1.0f) < tolerance;
}
} // namespace

// The source is changed too: its alphas stay faded after the call, as they do on the fast route.
void ShrinkingTrail::fadeIntoDirectly (juce::Image& from, juce::Image& into, float fade,
                                       const juce::AffineTransform& transform)
{
    from.multiplyAllAlphas (fade);
    into.clear (into.getBounds());
    juce::Graphics g (into);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageTransformed (from, transform);
}

void ShrinkingTrail::fadeAndMap (juce::Image& image, float fade)
{
    const auto w = image.getWidth(), h = image.getHeight();
    // Reuses the vector's storage when the height has not grown.
    rowsWithContent.assign ((size_t) h, 0);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < h; ++y)
    {
        auto* p = reinterpret_cast<juce::PixelARGB*> (data.getLinePointer (y));
        char filled = 0;
        for (int x = 0; x < w; ++x, ++p)
        {
            if (p->getNativeARGB() == 0)
                continue;
            p->multiplyAlpha (fade);
            // Checked after the multiplication, so a row whose last faint pixels fade to nothing
            // counts as empty.
            filled |= p->getNativeARGB() != 0 ? 1 : 0;
        }
        rowsWithContent[(size_t) y] = filled;
    }
}

void ShrinkingTrail::fadeInto (juce::Image& from, juce::Image& into, float fade, const juce::AffineTransform& transform)
{
    // The fast route reads and writes raw ARGB pixels and inverts the transform, so other formats,
    // unequal sizes and transforms without an inverse are sent to JUCE.
    const auto usable = from.getFormat() == juce::Image::ARGB && into.getFormat() == juce::Image::ARGB
                        && from.getBounds() == into.getBounds()
                        && ! transform.isSingularity() && ! nearlyATranslation (transform)
                        && from.getPixelData() != into.getPixelData();
    if (! usable)
    {
        fadeIntoDirectly (from, into, fade, transform);
        return;
    }

    fadeAndMap (from, fade);
    // Cleared before the coverage check, so the early return for an empty area still leaves a
    // blank target.
    into.clear (into.getBounds());

    // The area the renderer fills: the target's whole clip cut to the transformed source rectangle.
    if (! coverage.has_value() || coverageBounds != into.getBounds() || coverageTransform != transform)
    {
        juce::EdgeTable table (juce::RectangleList<int> (into.getBounds()));
        juce::Path sourceArea;
        sourceArea.addRectangle (from.getBounds());
        // The source rectangle goes through the transform as a path, which gives its slanted or
        // fractional edges partial coverage.
        table.clipToEdgeTable (juce::EdgeTable (table.getMaximumBounds(), sourceArea, transform));
        coverage.emplace (table);
        // Both images have equal bounds at this point, so these bounds and the transform settle
        // the table completely; the pixels play no part in it.
        coverageBounds = into.getBounds();
        coverageTransform = transform;
    }
    if (coverage->isEmpty())
        return;

    const juce::Image::BitmapData source (from, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData destination (into, juce::Image::BitmapData::readWrite);
    ShrinkFill fill (destination, source, transform, rowsWithContent.data());
    coverage->iterate (fill);
}
