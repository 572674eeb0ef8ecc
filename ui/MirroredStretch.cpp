#include "ui/MirroredStretch.h"

namespace
{
// The renderer's edge-table callback for one of the two transforms: every destination row gets the source
// sample the renderer's interpolator picks for it (a vertical blend of two rows, or the nearest edge row
// outside the image), blended with the same pixel operations for full and partial coverage.
struct RowFill
{
    const juce::Image::BitmapData& src;
    const juce::Image::BitmapData& dst;
    juce::AffineTransform inverse;
    juce::PixelARGB* row;
    juce::PixelARGB* line = nullptr;

    void setEdgeTableYPos (int y) noexcept
    {
        line = reinterpret_cast<juce::PixelARGB*> (dst.getLinePointer (y));
        computeRow (y);
    }

    void handleEdgeTablePixel (int x, int alphaLevel) noexcept
    {
        line[x].blend (row[x], (juce::uint32) (alphaLevel * 256) >> 8);
    }

    void handleEdgeTablePixelFull (int x) noexcept { line[x].blend (row[x], 256u); }

    void handleEdgeTableLine (int x, int width, int alphaLevel) noexcept
    {
        if (alphaLevel < 0xfe)
        {
            for (int i = x; i < x + width; ++i)
                line[i].blend (row[i], (juce::uint32)alphaLevel);
            return;
        }
        for (int i = x; i < x + width; ++i)
        {
            if (row[i].getAlpha() == 255)
                line[i] = row[i]; // what blend gives for an opaque source
            else
                line[i].blend (row[i]);
        }
    }

    void handleEdgeTableLineFull (int x, int width) noexcept { handleEdgeTableLine (x, width, 255); }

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
            // same sum, (128 + (256 - f) a + f b) / 256 per byte.
            const auto f = (juce::uint32) (hiResY & 255);
            const auto* a = src.getLinePointer (loResY);
            const auto* b = src.getLinePointer (loResY + 1);
            for (int i = 0; i < bytes; ++i)
                out[i] = (juce::uint8) ((128u + (256u - f) * a[i] + f * b[i]) >> 8);
        }
        else
        {
            // Above or below the image: the nearest edge row, unchanged.
            std::memcpy (out, src.getLinePointer (juce::jlimit (0, maxY, loResY)), (size_t)bytes);
        }
    }
};

void drawOne (juce::Image::BitmapData& dst, const juce::Image::BitmapData& src, juce::Rectangle<int> bounds,
              const juce::AffineTransform& transform, juce::PixelARGB* row)
{
    if (transform.isSingularity())
        return;

    juce::Path outline;
    outline.addRectangle (juce::Rectangle<int> (src.width, src.height));
    juce::EdgeTable clip{juce::RectangleList<int> (bounds)};
    juce::EdgeTable shape (clip.getMaximumBounds(), outline, transform);
    clip.clipToEdgeTable (shape);
    if (clip.isEmpty())
        return;

    RowFill fill{src, dst, transform.inverted(), row};
    clip.iterate (fill);
}
} // namespace

bool MirroredStretch::draw (juce::Image& destination, const juce::Image& source, int half, juce::Rectangle<int> area)
{
    if (!destination.isValid() || !source.isValid() || destination.getFormat() != juce::Image::ARGB ||
        source.getFormat() != juce::Image::ARGB || destination.getWidth() != source.getWidth())
        return false;

    const auto width = destination.getWidth(), height = destination.getHeight();
    if (rowCapacity < width)
    {
        row.malloc ((size_t)width);
        rowCapacity = width;
    }

    const auto toTop = juce::AffineTransform::scale (1.0f, (float)half / (float)source.getHeight());
    const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (destination, juce::Image::BitmapData::readWrite);
    const auto bounds = area.getIntersection ({width, height});
    if (bounds.isEmpty())
        return true;
    drawOne (dst, src, bounds, toTop, row.get());
    drawOne (dst, src, bounds, toTop.followedBy (juce::AffineTransform::verticalFlip ((float)(height - 1))), row.get());
    return true;
}
