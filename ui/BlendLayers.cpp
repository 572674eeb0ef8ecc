/*
 * Records a painting as separate drawings, sorts them into layers and later blends those layers
 * over other pixels. BlendLayers::record runs the paint function through a Recorder, which draws
 * on a scratch image, lifts off what each drawing left and gives it a layer number. The drawings
 * are then merged into one image per layer, with the used span of each row noted. layOver walks
 * the layers from the bottom up and blends only those spans. The scheme rests on the scratch being
 * fully transparent before each drawing, and a recording that breaks this is dropped.
 */
#include "ui/BlendLayers.h"

#include "ui/GradientLayer.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace
{
// What one drawing left on transparent pixels, and the layer it goes to.
struct Drawing
{
    int layer;
    juce::Rectangle<int> bounds;
    juce::Image pixels; // bounds' size
};

// The software renderer on a transparent scratch image that, after each drawing, takes what the drawing left
// there (within its bounds and two pixels around them) into a Drawing and clears it again.
class Recorder final : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit Recorder (const juce::Image& scratchToUse)
        : juce::LowLevelGraphicsSoftwareRenderer (scratchToUse), scratch (scratchToUse),
          topLayer ((size_t) scratchToUse.getWidth() * (size_t) scratchToUse.getHeight(), -1)
    {
    }

    void fillRect (const juce::Rectangle<int>& r, bool replaceExistingContents) override
    {
        // This kind of fill overwrites instead of blending, which a layer cannot reproduce. The
        // flag is never reset, so one such call fails the whole recording.
        failed = failed || replaceExistingContents;
        record (r.toFloat(), [&] { LowLevelGraphicsSoftwareRenderer::fillRect (r, replaceExistingContents); });
    }
    void fillRect (const juce::Rectangle<float>& r) override
    {
        record (r, [&] { LowLevelGraphicsSoftwareRenderer::fillRect (r); });
    }
    void fillRectList (const juce::RectangleList<float>& list) override
    {
        record (list.getBounds(), [&] { LowLevelGraphicsSoftwareRenderer::fillRectList (list); });
    }
    void fillPath (const juce::Path& path, const juce::AffineTransform& t) override
    {
        record (path.getBoundsTransformed (t), [&] { LowLevelGraphicsSoftwareRenderer::fillPath (path, t); });
    }
    void drawLine (const juce::Line<float>& line) override
    {
        // A horizontal or vertical line gives a rectangle with no height or width. The two pixels
        // that record adds on each side turn it into a real area.
        record (juce::Rectangle<float> (line.getStart(), line.getEnd()),
                [&] { LowLevelGraphicsSoftwareRenderer::drawLine (line); });
    }
    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        // The glyph's outline at the font's size, where the renderer's glyph cache makes its edge table from.
        const auto& font = getFont();
        juce::Path outline;
        font.getTypefacePtr()->getOutlineForGlyph (glyphNumber, outline);
        const auto h = font.getHeight();
        // The union with a unit square at the glyph's origin leaves a usable area for a glyph
        // without an outline, such as a space.
        const auto area = outline.getBoundsTransformed (juce::AffineTransform::scale (h * font.getHorizontalScale(), h)
                                                            .followedBy (t))
                              .getUnion ({ t.getTranslationX(), t.getTranslationY(), 1.0f, 1.0f });
        record (area, [&] { LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t); });
    }
    void drawImage (const juce::Image& image, const juce::AffineTransform& t) override
    {
        // The whole scratch image is the area here, already in device pixels, so record must not
        // transform it. This makes each image cost a scan of the full scratch, before and after.
        record (scratch.getBounds().toFloat(), [&] { LowLevelGraphicsSoftwareRenderer::drawImage (image, t); }, false);
    }
    void beginTransparencyLayer (float opacity) override
    {
        // A transparency layer is composited as a group at its end, so its drawings do not reach
        // the scratch one by one. The call is still passed on to keep it paired with the matching
        // end call.
        failed = true;
        LowLevelGraphicsSoftwareRenderer::beginTransparencyLayer (opacity);
    }

    // True when every drawing was one blend per pixel and all it left was taken.
    bool finish() const { return ! failed && isClear (scratch.getBounds()); }

    std::vector<Drawing> drawings;

private:
    // Draws, with what lies in the drawing's area (a user area, or a device one) clear before and taken after.
    template <typename Draw>
    void record (juce::Rectangle<float> area, Draw&& draw, bool userArea = true)
    {
        const auto& transform = stack->transform;
        if (userArea)
            area = transform.isOnlyTranslated ? transform.translated (area) : transform.transformed (area);
        // Rounds outwards, then adds the margin for edges that spill over. An area from x = 10.25
        // to 14.75 becomes columns 10 to 15, then 8 to 17, cut to the scratch image.
        const auto device = area
                                .getSmallestIntegerContainer()
                                .expanded (2)
                                .getIntersection (scratch.getBounds());
        // Anything an earlier drawing left beyond its own area would be taken as this one's.
        failed = failed || ! isClear (device);
        // Drawing goes on after a failure. The result is thrown away as a whole once finish
        // returns false.
        draw();
        keepArea (device);
    }

    // Compares whole 32-bit pixels with zero, so the area must lie within the scratch image. An
    // empty area counts as clear.
    bool isClear (juce::Rectangle<int> area) const
    {
        const juce::Image::BitmapData data (scratch, juce::Image::BitmapData::readOnly);
        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            const auto* row = reinterpret_cast<const std::uint32_t*> (data.getLinePointer (y));
            if (std::any_of (row + area.getX(), row + area.getRight(), [] (std::uint32_t p) { return p != 0; }))
                return false;
        }
        return true;
    }

    // Scans the area twice: first to find the touched bounds and the layer, then to copy the
    // pixels out and wipe them. For example, A goes to layer 0, B overlapping A to 1, C touching
    // neither to 0 again, and D overlapping B to 2. Sharing a single pixel is enough to push a
    // drawing up.
    void keepArea (juce::Rectangle<int> area)
    {
        if (area.isEmpty())
            return;
        const auto w = (size_t) scratch.getWidth();
        juce::Image::BitmapData data (scratch, juce::Image::BitmapData::readWrite);
        const auto pixelAt = [&data] (int x, int y)
        { return reinterpret_cast<std::uint32_t*> (data.getLinePointer (y)) + x; };

        // The drawing's own bounds, and the first layer above every earlier drawing under it.
        int left = INT_MAX, right = INT_MIN, top = INT_MAX, bottom = INT_MIN, layer = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (*pixelAt (x, y) != 0)
                {
                    // right and bottom are exclusive, so a single pixel at x = 7 gives left 7 and
                    // right 8.
                    left = std::min (left, x);
                    right = std::max (right, x + 1);
                    top = std::min (top, y);
                    bottom = std::max (bottom, y + 1);
                    layer = std::max (layer, topLayer[(size_t) y * w + (size_t) x] + 1);
                }
        // No pixel was touched, for instance because the drawing was clipped away or fully
        // transparent. It gets no entry.
        if (left >= right)
            return;

        const juce::Rectangle<int> bounds (left, top, right - left, bottom - top);
        // Created without clearing, since the copy below fills each row over its full width.
        juce::Image pixels (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), false, juce::SoftwareImageType());
        {
            const juce::Image::BitmapData out (pixels, juce::Image::BitmapData::writeOnly);
            for (int y = top; y < bottom; ++y)
            {
                // topLayer can change only in this second pass, because the layer number is not
                // final until the whole area has been scanned. Zeroing the source pixels gives the
                // next drawing its clear scratch.
                auto* from = pixelAt (left, y);
                std::memcpy (out.getLinePointer (y - top), from, (size_t) bounds.getWidth() * 4);
                for (int x = left; x < right; ++x, ++from)
                    if (*from != 0)
                    {
                        topLayer[(size_t) y * w + (size_t) x] = layer;
                        *from = 0;
                    }
            }
        }
        drawings.push_back ({ layer, bounds, std::move (pixels) });
    }

    juce::Image scratch;
    std::vector<int> topLayer; // per pixel: the highest layer holding a drawing there, or -1
    bool failed = false;
};
} // namespace

void BlendLayers::clear()
{
    layers.clear();
}

bool BlendLayers::record (int width, int height, const std::function<void (juce::Graphics&)>& paint)
{
    // Dropping the old layers first means a failed recording leaves none behind. An empty size
    // succeeds without calling paint.
    clear();
    if (width <= 0 || height <= 0)
        return true;

    juce::Image scratch (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    Recorder recorder (scratch);
    {
        juce::Graphics g (recorder);
        paint (g);
    }
    if (! recorder.finish())
        return false;

    // Layer numbers have no gaps: a drawing reaches layer n only by touching a pixel held by layer
    // n - 1. So each layer has at least one drawing, and its bounds and image are not empty.
    int depth = 0;
    for (const auto& drawing : recorder.drawings)
        depth = std::max (depth, drawing.layer + 1);
    layers.resize ((size_t) depth);
    for (const auto& drawing : recorder.drawings)
    {
        auto& bounds = layers[(size_t) drawing.layer].bounds;
        bounds = bounds.isEmpty() ? drawing.bounds : bounds.getUnion (drawing.bounds);
    }
    for (auto& layer : layers)
    {
        layer.pixels = juce::Image (juce::Image::ARGB, layer.bounds.getWidth(), layer.bounds.getHeight(), true,
                                    juce::SoftwareImageType());
        // An inverted span marks an empty row. The min and max below replace it at the first
        // pixel, and layOver skips rows that keep it.
        layer.rows.assign ((size_t) layer.bounds.getHeight(), { INT_MAX, INT_MIN });
    }

    // The drawings of one layer touch no pixel in common: each goes in where it left anything.
    for (const auto& drawing : recorder.drawings)
    {
        auto& layer = layers[(size_t) drawing.layer];
        const juce::Image::BitmapData from (drawing.pixels, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (layer.pixels, juce::Image::BitmapData::readWrite);
        // Where the drawing sits inside its layer's image: a drawing at (12, 7) in a layer
        // starting at (10, 5) goes to (2, 2).
        const auto origin = drawing.bounds.getPosition() - layer.bounds.getPosition();
        for (int y = 0; y < drawing.bounds.getHeight(); ++y)
        {
            const auto* source = reinterpret_cast<const std::uint32_t*> (from.getLinePointer (y));
            auto* target = reinterpret_cast<std::uint32_t*> (to.getLinePointer (origin.y + y)) + origin.x;
            auto& row = layer.rows[(size_t) (origin.y + y)];
            for (int x = 0; x < drawing.bounds.getWidth(); ++x)
                if (source[x] != 0)
                {
                    target[x] = source[x];
                    // Spans are kept in the recorded area's columns, not relative to the layer's
                    // bounds, so layOver can compare them directly with the requested area.
                    row.first = std::min (row.first, drawing.bounds.getX() + x);
                    row.second = std::max (row.second, drawing.bounds.getX() + x + 1);
                }
        }
    }
    return true;
}

bool BlendLayers::layOver (juce::Image& destination, juce::Rectangle<int> area, juce::Point<int> at) const
{
    if (! destination.isValid() || destination.getFormat() != juce::Image::ARGB)
        return false;
    // In the recorded area's coordinates, what lands within the destination.
    const auto shift = at - area.getPosition();
    // With the area at (10, 10) and at = (0, 0), shift is (-10, -10), and a 50 x 50 destination
    // covers recorded columns and rows 10 to 60. Anything outside is cut off, so no pixel pointer
    // leaves the destination.
    area = area.getIntersection (destination.getBounds() - shift);
    if (area.isEmpty() || layers.empty())
        return true;

    const juce::Image::BitmapData out (destination, juce::Image::BitmapData::readWrite);
    // The order matters: a higher layer holds drawings made over those below, and blending is not
    // commutative.
    for (const auto& layer : layers)
    {
        const auto within = area.getIntersection (layer.bounds);
        if (within.isEmpty())
            continue;
        const juce::Image::BitmapData from (layer.pixels, juce::Image::BitmapData::readOnly);
        for (int y = within.getY(); y < within.getBottom(); ++y)
        {
            const auto& row = layer.rows[(size_t) (y - layer.bounds.getY())];
            // Cuts the row's span to the requested area. An empty row still holds INT_MAX and
            // INT_MIN, so first stays above end and nothing is blended.
            const auto first = std::max (row.first, within.getX()), end = std::min (row.second, within.getRight());
            if (first < end)
                blendRow (reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (first + shift.x, y + shift.y)),
                          reinterpret_cast<const juce::PixelARGB*> (
                              from.getPixelPointer (first - layer.bounds.getX(), y - layer.bounds.getY())),
                          end - first);
        }
    }
    return true;
}
