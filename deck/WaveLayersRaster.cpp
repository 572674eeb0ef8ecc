#include "deck/WaveLayersRaster.h"

#include <cstring>

namespace
{
using Pixel = juce::PixelARGB;

// The renderer's blend of a layer's pixel at an edge table's coverage level: a full level blends the pixel as
// it is, a partial one scales it first.
inline void blendAt (Pixel& dest, Pixel src, int level) noexcept
{
    if (level >= 255)
        dest.blend (src);
    else
        dest.blend (src, (juce::uint32) level);
}

// Whether the renderer fills every row alike with the gradient: a linear gradient along x (after the half-pixel
// shift the renderer applies to a one-to-one context).
bool isAlongRows (const juce::ColourGradient& gradient)
{
    if (gradient.isRadial || gradient.getNumColours() == 0)
        return false;
    const auto shift = juce::AffineTransform().translated (-0.5f, -0.5f);
    auto p1 = gradient.point1, p2 = gradient.point2;
    p1.applyTransform (shift);
    p2.applyTransform (shift);
    return std::abs (p1.y - p2.y) < 0.001f && !(std::abs (p1.x - p2.x) < 0.001f);
}

// Whether the renderer fills the path at all: it skips paths whose bounds miss the clip.
bool reachesImage (const juce::Path& path, const juce::Image& image)
{
    return !path.isEmpty() && path.getBounds().getSmallestIntegerContainer().intersects (image.getBounds());
}

// Each layer's pixel per column, and what a pixel becomes under the layers for a given coverage of the path.
struct Columns
{
    const Pixel *background, *fill, *bar, *rim;
    const juce::uint8* barLevels;
    bool hasFill;

    // Everything but the stroke over column x, the path covering the pixel at `level`.
    Pixel under (int x, int level) const noexcept
    {
        auto p = background[x];
        if (level > 0 && hasFill)
            blendAt (p, fill[x], level);
        if (barLevels[x] > 0)
            blendAt (p, bar[x], barLevels[x]);
        if (level > 0)
            blendAt (p, rim[x], level);
        return p;
    }

    // The same with the stroke's pixel in between, at its own level.
    Pixel withStroke (int x, int level, Pixel stroke, int strokeLevel) const noexcept
    {
        auto p = background[x];
        if (level > 0 && hasFill)
            blendAt (p, fill[x], level);
        blendAt (p, stroke, strokeLevel);
        if (barLevels[x] > 0)
            blendAt (p, bar[x], barLevels[x]);
        if (level > 0)
            blendAt (p, rim[x], level);
        return p;
    }
};

// The path's edge table, row by row from the left: pixels it leaves out get the row with nothing over it, those
// it covers wholly the row with the path wholly over it, the rest their own blend; its levels go to the mask.
struct FillPass
{
    const Columns& columns;
    const Pixel* outside;
    const Pixel* inside;
    const juce::Image::BitmapData& pixels;
    juce::uint8* mask;
    int width;
    juce::Array<bool>& rowsDone;

    Pixel* line = nullptr;
    juce::uint8* levels = nullptr;
    int done = 0;

    void finishRow() noexcept
    {
        if (line != nullptr && done < width)
        {
            std::memcpy (line + done, outside + done, (size_t) (width - done) * sizeof (Pixel));
            std::memset (levels + done, 0, (size_t) (width - done));
        }
    }

    void catchUp (int x) noexcept
    {
        if (x > done)
        {
            std::memcpy (line + done, outside + done, (size_t) (x - done) * sizeof (Pixel));
            std::memset (levels + done, 0, (size_t) (x - done));
        }
    }

    void setEdgeTableYPos (int y) noexcept
    {
        finishRow();
        line = reinterpret_cast<Pixel*> (pixels.getLinePointer (y));
        levels = mask + (size_t) y * (size_t) width;
        done = 0;
        rowsDone.set (y, true);
    }

    void run (int x, int count, int level) noexcept
    {
        catchUp (x);
        if (level >= 255)
        {
            std::memcpy (line + x, inside + x, (size_t) count * sizeof (Pixel));
            std::memset (levels + x, 255, (size_t) count);
        }
        else
        {
            for (int i = x; i < x + count; ++i)
                line[i] = columns.under (i, level);
            std::memset (levels + x, level, (size_t) count);
        }
        done = x + count;
    }

    void handleEdgeTablePixel (int x, int level) noexcept { run (x, 1, level); }
    void handleEdgeTablePixelFull (int x) noexcept { run (x, 1, 255); }
    void handleEdgeTableLine (int x, int count, int level) noexcept { run (x, count, level); }
    void handleEdgeTableLineFull (int x, int count) noexcept { run (x, count, 255); }
};

// The stroke's edge table: each pixel it touches is made again from the background with every layer.
struct StrokePass
{
    const Columns& columns;
    const juce::Image::BitmapData& pixels;
    const juce::Image::BitmapData& gradient;
    const juce::uint8* mask;
    int width;

    Pixel* line = nullptr;
    const Pixel* strokeLine = nullptr;
    const juce::uint8* levels = nullptr;

    void setEdgeTableYPos (int y) noexcept
    {
        line = reinterpret_cast<Pixel*> (pixels.getLinePointer (y));
        strokeLine = reinterpret_cast<const Pixel*> (gradient.getLinePointer (y));
        levels = mask + (size_t) y * (size_t) width;
    }

    void run (int x, int count, int level) noexcept
    {
        for (int i = x; i < x + count; ++i)
            line[i] = columns.withStroke (i, levels[i], strokeLine[i], level);
    }

    void handleEdgeTablePixel (int x, int level) noexcept { run (x, 1, level); }
    void handleEdgeTablePixelFull (int x) noexcept { run (x, 1, 255); }
    void handleEdgeTableLine (int x, int count, int level) noexcept { run (x, count, level); }
    void handleEdgeTableLineFull (int x, int count) noexcept { run (x, count, 255); }
};

// The levels of the first row an edge table covers, per column.
struct FirstRowLevels
{
    juce::uint8* levels;
    int row = -1;
    bool first = true;

    void setEdgeTableYPos (int y) noexcept
    {
        first = row < 0 || row == y;
        row = row < 0 ? y : row;
    }
    void run (int x, int count, int level) noexcept
    {
        if (first)
            std::memset (levels + x, level, (size_t) count);
    }
    void handleEdgeTablePixel (int x, int level) noexcept { run (x, 1, level); }
    void handleEdgeTablePixelFull (int x) noexcept { run (x, 1, 255); }
    void handleEdgeTableLine (int x, int count, int level) noexcept { run (x, count, level); }
    void handleEdgeTableLineFull (int x, int count) noexcept { run (x, count, 255); }
};
} // namespace

void WaveLayersRaster::renderRow (const juce::ColourGradient& gradient, Pixel* out, int width)
{
    if (!line.isValid() || line.getWidth() != width)
        line = juce::Image (juce::Image::ARGB, width, 1, true, juce::SoftwareImageType());
    else
        line.clear (line.getBounds());
    {
        juce::Graphics g (line);
        g.setGradientFill (gradient);
        g.fillAll();
    }
    const juce::Image::BitmapData pixels (line, juce::Image::BitmapData::readOnly);
    std::memcpy (out, pixels.getLinePointer (0), (size_t) width * sizeof (Pixel));
}

bool WaveLayersRaster::draw (juce::Image& image, const Layers& layers)
{
    if (!image.isValid() || image.getFormat() != juce::Image::ARGB || layers.wave == nullptr ||
        layers.outline == nullptr || layers.rim == nullptr || !isAlongRows (*layers.rim) ||
        (layers.waveFill != nullptr && !isAlongRows (*layers.waveFill)) ||
        (layers.bar != nullptr && !isAlongRows (*layers.bar)))
        return false;

    const auto width = image.getWidth(), height = image.getHeight();
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    if (pixels.pixelStride != (int) sizeof (Pixel))
        return false;
    const auto* first = reinterpret_cast<const Pixel*> (pixels.getLinePointer (0));
    for (int x = 0; x < width; ++x)
        if (first[x].getAlpha() != 255)
            return false;

    if (rowWidth < width)
    {
        rows.malloc ((size_t) width * 6);
        coverage.malloc ((size_t) width);
        rowWidth = width;
    }
    const auto cells = (size_t) width * (size_t) height;
    if (maskSize < cells)
    {
        fillMask.malloc (cells);
        maskSize = cells;
    }

    auto* background = rows.get();
    auto* fill = background + width;
    auto* rim = fill + width;
    auto* bar = rim + width;
    auto* outside = bar + width;
    auto* inside = outside + width;
    std::memcpy (background, first, (size_t) width * sizeof (Pixel));

    if (layers.waveFill != nullptr)
        renderRow (*layers.waveFill, fill, width);
    renderRow (*layers.rim, rim, width);
    std::memset (coverage.get(), 0, (size_t) width);
    if (layers.bar != nullptr)
    {
        renderRow (*layers.bar, bar, width);
        // The renderer fills the rectangle as clipped to the image: a full-height bar covers every row alike.
        const auto area = image.getBounds().toFloat().getIntersection (layers.barArea);
        if (!area.isEmpty())
        {
            juce::EdgeTable table (area);
            FirstRowLevels levels { coverage.get() };
            table.iterate (levels);
        }
    }

    const Columns columns { background, fill, bar, rim, coverage.get(), layers.waveFill != nullptr };
    for (int x = 0; x < width; ++x)
    {
        outside[x] = columns.under (x, 0);
        inside[x] = columns.under (x, 255);
    }

    // The path, with the renderer's clip to the image.
    juce::Array<bool> rowsDone;
    rowsDone.insertMultiple (0, false, height);
    if (reachesImage (*layers.wave, image))
    {
        waveTable.build (image.getBounds(), *layers.wave);
        FillPass pass { columns, outside, inside, pixels, fillMask.get(), width, rowsDone };
        waveTable.iterate (pass);
        pass.finishRow();
    }
    for (int y = 0; y < height; ++y)
        if (!rowsDone[y])
        {
            std::memcpy (pixels.getLinePointer (y), outside, (size_t) width * sizeof (Pixel));
            std::memset (fillMask.get() + (size_t) y * (size_t) width, 0, (size_t) width);
        }

    // The stroke, as Graphics::strokePath outlines it on a one-to-one context.
    layers.stroke.createStrokedPath (outline, *layers.wave, juce::AffineTransform(), 1.0f);
    if (!outline.isEmpty() && reachesImage (outline, image))
    {
        const auto& strokeImage = outlineLayer.render (*layers.outline, width, height);
        const juce::Image::BitmapData strokePixels (strokeImage, juce::Image::BitmapData::readOnly);
        outlineTable.build (image.getBounds(), outline);
        StrokePass pass { columns, pixels, strokePixels, fillMask.get(), width };
        outlineTable.iterate (pass);
    }
    return true;
}
