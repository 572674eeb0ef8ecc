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

// An edge table's levels written into a mask of one byte per pixel, within the columns [from, to).
struct MaskPass
{
    juce::uint8* mask;
    int width, from, to;
    juce::uint8* row = nullptr;

    void setEdgeTableYPos (int y) noexcept { row = mask + (size_t) y * (size_t) width; }

    void run (int x, int count, int level) noexcept
    {
        const auto first = juce::jmax (x, from), end = juce::jmin (x + count, to);
        if (first < end)
            std::memset (row + first, juce::jmin (level, 255), (size_t) (end - first));
    }

    void handleEdgeTablePixel (int x, int level) noexcept { run (x, 1, level); }
    void handleEdgeTablePixelFull (int x) noexcept { run (x, 1, 255); }
    void handleEdgeTableLine (int x, int count, int level) noexcept { run (x, count, level); }
    void handleEdgeTableLineFull (int x, int count) noexcept { run (x, count, 255); }
};

// The points of a polyline drawn from left to right whose x lies in [first, last], as a polygon closed along
// `bottom` where it starts or ends inside the line (the line's own ends are kept as they are). Inside the columns
// a pixel or more away from its cut ends, it covers what the whole line covers, and so does its stroke. False for
// a path of another kind.
bool columnsOf (const juce::Path& wave, float first, float last, float bottom, juce::Path& out)
{
    out.clear();
    juce::Path::Iterator element (wave);
    int index = 0;
    float previousX = 0.0f, keptX = 0.0f;
    bool keptLast = false;
    while (element.next())
    {
        if (element.elementType == juce::Path::Iterator::closePath)
            continue;
        const auto starts = element.elementType == juce::Path::Iterator::startNewSubPath;
        if (starts != (index == 0) || (! starts && element.elementType != juce::Path::Iterator::lineTo))
            return false;
        const juce::Point<float> p (element.x1, element.y1);
        if (index > 0 && p.x < previousX)
            return false;
        previousX = p.x;
        keptLast = p.x >= first && p.x <= last;
        if (keptLast)
        {
            if (! out.isEmpty())
                out.lineTo (p);
            else if (index == 0)
                out.startNewSubPath (p);
            else
            {
                out.startNewSubPath (p.x, bottom);
                out.lineTo (p);
            }
            keptX = p.x;
        }
        ++index;
    }
    if (out.isEmpty())
        return false;
    if (! keptLast)
        out.lineTo (keptX, bottom);
    return true;
}

// Moves every row of a mask left by `shift` bytes (right where negative); what moves in is left as it was.
void shiftRows (juce::uint8* mask, int width, int height, int shift)
{
    const auto kept = (size_t) (width - std::abs (shift));
    for (int y = 0; y < height; ++y)
    {
        auto* row = mask + (size_t) y * (size_t) width;
        if (shift > 0)
            std::memmove (row, row + shift, kept);
        else
            std::memmove (row - shift, row, kept);
    }
}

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
        strokeMask.malloc (cells);
        maskSize = cells;
        masksValid = false;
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

    // The coverages: moved along and found for the columns brought in where the wave only scrolled, else found
    // for every column. The columns beside the seam are found again too: the old right (or left) end of the wave
    // and its stroke reached into them.
    constexpr int seam = 3;
    const auto shift = layers.movedLeftBy.value_or (0);
    const auto scrolled = masksValid && layers.movedLeftBy.has_value() && maskWidth == width && maskHeight == height
                          && std::abs (shift) + 2 * seam < width;
    masksValid = false;
    if (! scrolled)
        cover (image, layers, *layers.wave, 0, width, true);
    else if (shift != 0)
    {
        shiftRows (fillMask.get(), width, height, shift);
        shiftRows (strokeMask.get(), width, height, shift);
        const auto from = shift > 0 ? width - shift - seam : 0;
        const auto to = shift > 0 ? width : seam - shift;
        if (columnsOf (*layers.wave, (float) (from - seam), (float) (to + seam), (float) height, part))
        {
            cover (image, layers, part, from, to, false);
            ++scrolledDraws;
        }
        else
            cover (image, layers, *layers.wave, 0, width, true);
    }
    maskWidth = width;
    maskHeight = height;
    masksValid = true;

    // Every pixel from its coverages: with none of the stroke, the row with nothing over it, the row with the
    // wave wholly over it, or its own blend; under the stroke, made again from the background with every layer.
    const auto& strokeImage = outlineLayer.render (*layers.outline, width, height);
    const juce::Image::BitmapData strokePixels (strokeImage, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < height; ++y)
    {
        auto* line = reinterpret_cast<Pixel*> (pixels.getLinePointer (y));
        const auto* strokeLine = reinterpret_cast<const Pixel*> (strokePixels.getLinePointer (y));
        const auto* levels = fillMask.get() + (size_t) y * (size_t) width;
        const auto* strokeLevels = strokeMask.get() + (size_t) y * (size_t) width;
        for (int x = 0; x < width; ++x)
        {
            const int level = levels[x], strokeLevel = strokeLevels[x];
            if (strokeLevel != 0)
                line[x] = columns.withStroke (x, level, strokeLine[x], strokeLevel);
            else if (level == 0)
                line[x] = outside[x];
            else
                line[x] = level == 255 ? inside[x] : columns.under (x, level);
        }
    }
    return true;
}

void WaveLayersRaster::cover (const juce::Image& image, const Layers& layers, const juce::Path& wave, int from, int to,
                              bool whole)
{
    const auto width = image.getWidth(), height = image.getHeight();
    for (int y = 0; y < height; ++y)
    {
        std::memset (fillMask.get() + (size_t) y * (size_t) width + from, 0, (size_t) (to - from));
        std::memset (strokeMask.get() + (size_t) y * (size_t) width + from, 0, (size_t) (to - from));
    }
    // The tables span a column more each way than they write, so that what their clip does at its edges stays
    // outside the columns written; over the whole image they have the renderer's own clip to it.
    const auto area = juce::Rectangle<int> (from - 1, 0, to - from + 2, height).getIntersection (image.getBounds());

    if (! whole || reachesImage (wave, image))
    {
        waveTable.build (area, wave);
        MaskPass pass { fillMask.get(), width, from, to };
        waveTable.iterate (pass);
    }

    // The stroke, as Graphics::strokePath outlines it on a one-to-one context.
    layers.stroke.createStrokedPath (outline, wave, juce::AffineTransform(), 1.0f);
    if (! outline.isEmpty() && (! whole || reachesImage (outline, image)))
    {
        outlineTable.build (area, outline);
        MaskPass pass { strokeMask.get(), width, from, to };
        outlineTable.iterate (pass);
    }
}
