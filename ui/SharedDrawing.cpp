/*
 * Paints the look shared by several views, taking colours from the component's colour ids and
 * building each effect from flat fills, gradients and outlines. Two effects keep their results:
 * GraphCurvePainter holds the shapes, fills and images of one curve, and SheenCache holds rendered
 * sheens for its thread. Both compare the current inputs with those the stored result was made
 * from, and their images are laid only on one-to-one contexts up to a size limit; otherwise the
 * gradients are filled directly. The sheen functions start from sheenGeometry, which yields
 * nothing for an empty component, so nothing is drawn then.
 */
#include "ui/SharedDrawing.h"

#include "ui/GradientLayer.h"
#include "ui/StyleSheet.h"

#include <algorithm>
#include <optional>
#include <vector>

void paintComboBackground (juce::Graphics& g, juce::Component& c)
{
    g.fillAll (c.findColour (StyleSheet::trackColourId).withAlpha (0.25f));

    const auto control = c.findColour (StyleSheet::controlColourId);
    g.setGradientFill (juce::ColourGradient::vertical (control.withAlpha (0.0f), 0.0f, control.withAlpha (0.9f),
                                                       (float) c.getHeight()));
    g.drawRect (0, 0, c.getWidth(), c.getHeight(), 1);
}

// Copies the curve between two points on the baseline: with baseline 20, the curve (0, 10), (50,
// 2), (100, 8) becomes (0, 20), (0, 10), (50, 2), (100, 8), (100, 20). The shape is left open,
// since a fill closes it by itself.
juce::Path makeAreaToBaseline (const juce::Path& curve, float baselineY)
{
    const auto bounds = curve.getBounds();
    juce::Path area;
    area.startNewSubPath (bounds.getX(), baselineY);

    juce::Path::Iterator it (curve);
    bool started = false;
    while (it.next())
    {
        using Type = juce::Path::Iterator::PathElementType;
        if (it.elementType == Type::startNewSubPath)
        {
            if (started)
                break;
            started = true;
            area.lineTo (it.x1, it.y1);
        }
        else if (it.elementType == Type::lineTo)
            area.lineTo (it.x1, it.y1);
        else if (it.elementType == Type::quadraticTo)
            area.quadraticTo (it.x1, it.y1, it.x2, it.y2);
        else if (it.elementType == Type::cubicTo)
            area.cubicTo (it.x1, it.y1, it.x2, it.y2, it.x3, it.y3);
    }

    area.lineTo (bounds.getRight(), baselineY);
    return area;
}

juce::Font fontWithKerning (float height, float kerning, int styleFlags)
{
    return juce::Font (height, styleFlags).withExtraKerningFactor (kerning);
}

namespace
{
// The graph curve's pieces: what each takes, and the part of drawGraphCurve that decides whether anything is drawn.
bool graphCurveShows (float w, float h, juce::Rectangle<float> pathBounds)
{
    // Both extents must be zero to refuse a path, so a level line, which has width but no height,
    // is still drawn. Passing here also means that h is at least 10, which the division in
    // graphCurveAreaGradient relies on.
    return ! (w < 20.0f || h < 10.0f || (pathBounds.getWidth() == 0.0f && pathBounds.getHeight() == 0.0f));
}

juce::Colour graphCurveColour (juce::Colour track)
{
    // Moves the brightness half way round its range, so that the curve stands out from the track
    // colour: 0.2 becomes 0.7, and 0.8 becomes 1.3, which wraps to 0.3.
    return track.withBrightness (std::fmod (track.getBrightness() + 0.5f, 1.0f));
}

juce::ColourGradient graphCurveAreaGradient (juce::Colour colour, float h, float baselineY)
{
    juce::ColourGradient fill (colour.withAlpha (0.4f), 0.0f, 0.0f, colour.withAlpha (0.4f).withRotatedHue (0.1f), 0.0f, h,
                               false);
    // The clear stop sits at the baseline: 75 in a height of 100 gives 0.75. The limits keep it
    // strictly between the two end colours, so a baseline at or beyond an edge does not displace
    // one of them.
    fill.addColour (juce::jlimit (0.01, 0.99, (double) (baselineY / h)), colour.withAlpha (0.0f));
    return fill;
}

juce::ColourGradient graphCurveStrokeGradient (juce::Colour colour, float w, float h)
{
    juce::ColourGradient stroke (colour, w * 0.5f, h * 0.5f, colour.withRotatedHue (0.2f).withAlpha (0.2f), 0.0f, 0.0f,
                                 true);
    stroke.addColour (0.7, colour.withAlpha (0.8f));
    return stroke;
}

constexpr float graphCurveThickness = 1.5f;
constexpr int graphCurveImageMaxPixels = 1280 * 720;
} // namespace

void drawGraphCurve (juce::Graphics& g, juce::Component& c, const juce::Path& path, float baselineY)
{
    const auto w = (float) c.getWidth(), h = (float) c.getHeight();
    if (! graphCurveShows (w, h, path.getBounds()))
        return;

    const auto colour = graphCurveColour (c.findColour (StyleSheet::trackColourId));
    g.setGradientFill (graphCurveAreaGradient (colour, h, baselineY));
    g.fillPath (makeAreaToBaseline (path, baselineY));
    g.setGradientFill (graphCurveStrokeGradient (colour, w, h));
    g.strokePath (path, juce::PathStrokeType (graphCurveThickness));
}

void GraphCurvePainter::draw (juce::Graphics& g, juce::Component& c, const juce::Path& path, float baselineY)
{
    const auto w = (float) c.getWidth(), h = (float) c.getHeight();
    if (! graphCurveShows (w, h, path.getBounds()))
        return;

    const auto track = c.findColour (StyleSheet::trackColourId);
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Exact comparison suits these floats: they repeat unchanged from frame to frame, and a
    // needless rebuild only costs time. Whatever the stored shapes, fills and images depend on
    // must be tested here, or a stale curve stays on screen.
    if (! built || path != source || baselineY != builtBaseline || w != builtWidth || h != builtHeight
        || scale != builtScale || track != builtTrack)
    {
        built = true;
        source = path;
        builtBaseline = baselineY;
        builtWidth = w;
        builtHeight = h;
        builtScale = scale;
        builtTrack = track;
        const auto colour = graphCurveColour (track);
        area = makeAreaToBaseline (path, baselineY);
        areaFill = juce::FillType (graphCurveAreaGradient (colour, h, baselineY));
        strokeFill = juce::FillType (graphCurveStrokeGradient (colour, w, h));
        stroke.clear();
        // The scale is passed as the stroker's accuracy, so curved parts are split more finely on
        // a magnified context; this is why a new scale forces a rebuild.
        juce::PathStrokeType (graphCurveThickness).createStrokedPath (stroke, path, {}, scale);
        areaPixels = {};
        strokePixels = {};
    }

    const auto iw = c.getWidth(), ih = c.getHeight();
    if (scale == 1.0f && iw * ih <= graphCurveImageMaxPixels)
    {
        if (! areaPixels.isValid())
        {
            const auto pixelsOf = [iw, ih] (const juce::FillType& fill, const juce::Path& shape)
            {
                // Cleared to transparent, so that laying it down changes no pixel outside the
                // shape.
                juce::Image image (juce::Image::ARGB, iw, ih, true, juce::SoftwareImageType());
                juce::Graphics ig (image);
                ig.setFillType (fill);
                ig.fillPath (shape);
                return image;
            };
            areaPixels = pixelsOf (areaFill, area);
            strokePixels = pixelsOf (strokeFill, stroke);
        }
        g.setColour (juce::Colours::black); // an opaque fill, so that the images are laid at full strength
        g.drawImageAt (areaPixels, 0, 0);
        g.drawImageAt (strokePixels, 0, 0);
        return;
    }

    g.setFillType (areaFill);
    g.fillPath (area);
    g.setFillType (strokeFill);
    g.fillPath (stroke);
}

juce::Colour sheenBaseColour (const juce::Component& c)
{
    return c.findColour (StyleSheet::controlColourId).interpolatedWith (juce::Colours::white, 0.33f);
}

namespace
{
// What the sheen's gradient over a component is made of, found without building the gradient.
struct SheenGeometry
{
    int w = 0, h = 0;
    juce::Point<float> centre;
    // The gradient's outer point lies r2 to the right of the centre and r2 below it, so the radius
    // is r2 times the square root of 2: 90 gives about 127.
    float r2 = 0.0f;
    juce::Colour base, end;

    bool operator== (const SheenGeometry& other) const noexcept
    {
        // Compares every value that makeGradient reads, plus the image size. A field added to the
        // struct must be added here too, or SheenCache would hand out an image made for other
        // values.
        return w == other.w && h == other.h && centre == other.centre && r2 == other.r2 && base == other.base
               && end == other.end;
    }

    juce::ColourGradient makeGradient() const
    {
        juce::ColourGradient gradient (base.withAlpha (0.05f), centre, end, centre + juce::Point<float> (r2, r2), true);
        // Both inner stops are fully clear: the light is gone by 0.4 of the radius, and the end
        // colour grows in from 0.6 outward.
        gradient.addColour (0.4, base.withAlpha (0.0f).withRotatedHue (0.1f));
        gradient.addColour (0.6, base.withAlpha (0.0f).withRotatedHue (0.15f));
        return gradient;
    }
};

// The sheen's geometry over the component; nothing for an empty component.
std::optional<SheenGeometry> sheenGeometry (juce::Component& c, juce::Colour endColour)
{
    const auto w = c.getWidth(), h = c.getHeight();
    if (w <= 0 || h <= 0)
        return std::nullopt;

    const auto screen = c.getScreenBounds().getCentre();
    auto monitorCentreX = 0;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (c.getScreenBounds()))
        monitorCentreX = display->userArea.getCentreX();
    // Turns the light toward the top middle of the monitor, with angle 0 pointing up. Straight
    // below that middle, atan2 gives pi and the sum is a full turn, so the sine is 0 and the
    // cosine 1. For a component 500 left of it and 500 down, the sum is a quarter of pi: up and to
    // the right.
    const auto angle = std::atan2 ((float) (screen.x - monitorCentreX), (float) -screen.y) + juce::MathConstants<float>::pi;

    // The smaller half places the centre and the larger one sets the reach. A 200 x 100 component
    // straight below the monitor's top middle gets r1 = 62.5, r2 = 90 and the centre (100, -12.5),
    // just above its own top edge.
    const auto halfW = w / 2, halfH = h / 2;
    const auto r1 = 1.25f * (float) juce::jmin (halfH, halfW);
    const auto r2 = 0.9f * (float) juce::jmax (halfH, halfW);
    const juce::Point<float> centre ((float) halfW + std::sin (angle) * r1, (float) halfH - std::cos (angle) * r1);
    return SheenGeometry { w, h, centre, r2, sheenBaseColour (c), endColour };
}

// The sheen's gradient over the component; nothing for an empty component.
std::optional<juce::ColourGradient> sheenGradient (juce::Component& c, juce::Colour endColour)
{
    if (const auto geometry = sheenGeometry (c, endColour))
        return geometry->makeGradient();
    return std::nullopt;
}

// Bounds the cache's memory: 160000 pixels of four bytes in each of 24 entries come to about 15 MB
// per thread at most.
constexpr int sheenCacheMaxPixels = 400 * 400;

// The last few sheens rendered on this thread, most recently used first. Each image is made once for its
// geometry, and a frame that finds its sheen here builds no gradient.
class SheenCache
{
public:
    // Finds the sheen or renders it, and leaves it at the front either way. The returned reference
    // points into the vector, so it holds only until the next call, which may move or drop
    // entries.
    const juce::Image& find (const SheenGeometry& key)
    {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].key == key)
            {
                // With A, B, C stored, a hit on C gives C, A, B. The last entry is thus the one
                // unused for longest, and a full cache drops that one.
                std::rotate (entries.begin(), entries.begin() + (std::ptrdiff_t) i, entries.begin() + (std::ptrdiff_t) i + 1);
                return entries.front().image;
            }

        if (entries.size() >= capacity)
            entries.pop_back();
        juce::Image image (juce::Image::ARGB, key.w, key.h, true, juce::SoftwareImageType());
        {
            juce::Graphics imageGraphics (image);
            imageGraphics.setGradientFill (key.makeGradient());
            imageGraphics.fillAll();
        }
        entries.insert (entries.begin(), Entry { key, std::move (image) });
        return entries.front().image;
    }

private:
    struct Entry
    {
        SheenGeometry key;
        juce::Image image;
    };
    static constexpr size_t capacity = 24;
    std::vector<Entry> entries;
};

SheenCache& sheenCache()
{
    thread_local SheenCache cache;
    return cache;
}

juce::Colour sheenEndColour (const juce::Component& c)
{
    return sheenBaseColour (c).withAlpha (0.05f).withBrightness (0.0f).withRotatedHue (0.2f);
}
} // namespace

void drawSheenOverlay (juce::Graphics& g, juce::Component& c, juce::Colour endColour)
{
    const auto geometry = sheenGeometry (c, endColour);
    if (! geometry)
        return;

    // Animated views lay the same sheen over themselves every frame, and a radial gradient over the whole
    // component is the dearest fill they make. On a plain one-to-one context the fill is rendered once into an
    // image and laid over again from there: blending the stored premultiplied pixels is the very step the fill
    // itself ends with, so the result is the same. Scaled or transformed contexts fill directly.
    const auto w = c.getWidth(), h = c.getHeight();
    if (g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f && w * h <= sheenCacheMaxPixels)
    {
        const auto& image = sheenCache().find (*geometry);
        g.setColour (juce::Colours::black); // an opaque fill, so that the image is laid at full strength
        g.drawImageAt (image, 0, 0);
        return;
    }
    g.setGradientFill (geometry->makeGradient());
    g.fillAll();
}

void drawSheenOverlay (juce::Graphics& g, juce::Component& c)
{
    drawSheenOverlay (g, c, sheenEndColour (c));
}

void drawAmbientShading (juce::Graphics& g, juce::Component& c)
{
    drawSheenOverlay (g, c, juce::Colours::black.withAlpha (0.05f));
}

void paintScreenLight (juce::Graphics& g, juce::Component& c)
{
    drawSheenOverlay (g, c);
}

void drawSheen (juce::Graphics& g, juce::Component& c)
{
    drawSheenOverlay (g, c);
}

void drawSheen (juce::Graphics& g, juce::Component& c, GradientLayer& layer)
{
    if (const auto gradient = sheenGradient (c, sheenEndColour (c)))
        layer.fill (g, *gradient, c.getWidth(), c.getHeight());
}

// Null for an empty component or when the layer gives no valid image, so callers must test the
// result.
const juce::Image* sheenPixels (juce::Component& c, GradientLayer& layer)
{
    if (const auto gradient = sheenGradient (c, sheenEndColour (c)))
        if (const auto& image = layer.render (*gradient, c.getWidth(), c.getHeight()); image.isValid())
            return &image;
    return nullptr;
}

void paintGradientFrame (juce::Graphics& g, juce::Component& c)
{
    const auto w = c.getWidth(), h = c.getHeight();
    if (w < 8 || h < 8)
        return;

    auto top = c.findColour (StyleSheet::controlColourId);
    top = top.withBrightness (top.getBrightness() * 0.5f);
    auto bottom = c.findColour (StyleSheet::sectionColourId).withRotatedHue ((float) w / 15000.0f);

    // Hover and focus multiply when both hold: the top gets 1.2 x 1.4 = 1.68 and the bottom 1.25 x
    // 1.5 = 1.875. Both tests count child components too.
    if (c.isMouseOverOrDragging (true))
    {
        top = top.withMultipliedBrightness (1.2f);
        bottom = bottom.withMultipliedBrightness (1.25f);
    }
    if (c.hasKeyboardFocus (true))
    {
        bottom = bottom.withMultipliedBrightness (1.5f);
        top = top.withMultipliedBrightness (1.4f);
    }
    g.setGradientFill (juce::ColourGradient::vertical (top, 0.0f, bottom, (float) h));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h), (float) gradientFrameWidth);
}

void paintRaisedBox (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour colour)
{
    const auto x = (float) area.getX(), y = (float) area.getY(), w = (float) area.getWidth(), h = (float) area.getHeight();
    g.setColour (colour);
    g.fillRoundedRectangle (x + 1.0f, y + 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f), 4.0f);

    const auto light = colour.withMultipliedBrightness (1.35f).withRotatedHue (x / 15000.0f);
    const auto shade = colour.withMultipliedBrightness (0.75f).withRotatedHue ((x + w) / 15000.0f);
    const juce::Point<float> near (0.2f * w, 0.2f * h), far (0.9f * w, 0.9f * h);

    // The inner outline comes first, then the outer one with the two colours swapped, partly over
    // it; the opposed gradients make the edge look raised.
    g.setGradientFill (juce::ColourGradient (light, near, shade, far, true));
    g.drawRoundedRectangle (x + 1.5f, y + 1.5f, juce::jmax (w - 3.0f, 0.0f), juce::jmax (h - 3.0f, 0.0f), 4.0f, 1.5f);
    g.setGradientFill (juce::ColourGradient (shade, near, light, far, true));
    g.drawRoundedRectangle (x + 0.75f, y + 0.75f, juce::jmax (w - 1.5f, 0.0f), juce::jmax (h - 1.5f, 0.0f), 4.0f, 1.5f);
}

void drawSectionLabel (juce::Graphics& g, const juce::Component& c, const juce::String& text,
                       juce::Rectangle<float> area)
{
    g.setGradientFill (juce::ColourGradient (c.findColour (StyleSheet::controlColourId), area.getCentreX(), area.getY(),
                                             c.findColour (StyleSheet::sectionColourId), area.getX(), area.getY(), true));
    g.fillRect (area);

    g.setColour (c.findColour (StyleSheet::textAccentColourId));
    g.setFont (juce::Font (10.0f, juce::Font::italic));
    g.drawText (text.toUpperCase(), area, juce::Justification::centred, true);

    g.setColour (c.findColour (StyleSheet::textColourId).withAlpha (0.5f));
    g.drawLine (area.getX(), area.getBottom(), area.getRight(), area.getBottom());
}

void drawTagBox (juce::Graphics& g, const juce::Component& c, const juce::String& text, juce::Rectangle<float> area)
{
    g.setColour (c.findColour (StyleSheet::tagFillColourId));
    g.fillRoundedRectangle (area, 4.0f);

    g.setColour (c.findColour (StyleSheet::tagTextColourId));
    g.setFont (juce::Font (10.0f, juce::Font::italic));
    // An area 120 wide leaves 100 for the caption; below 20 the width is held at zero instead of
    // going negative.
    const auto inner = area.withTrimmedLeft (10.0f).withWidth (juce::jmax (0.0f, area.getWidth() - 20.0f));
    g.drawText (text.toUpperCase(), inner, juce::Justification::centred, false);
}

void paintShadedPanel (juce::Graphics& g, const juce::Component& c)
{
    const float w = (float)c.getWidth(), h = (float)c.getHeight(), x = w / 15000.0f;
    const auto fill = c.findColour (StyleSheet::panelColourId);
    g.setGradientFill (juce::ColourGradient::vertical (fill, 0.0f, fill.withMultipliedBrightness (0.75f).withRotatedHue (x), h));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    const auto outline = c.findColour (StyleSheet::strongColourId);
    g.setGradientFill (
        juce::ColourGradient::vertical (outline, 0.0f, outline.withMultipliedBrightness (1.2f).withRotatedHue (x), h));
    // Inset by half its thickness of 1.5, so that the outline stays inside the component instead
    // of being cut at the edges.
    g.drawRoundedRectangle (0.75f, 0.75f, w - 1.5f, h - 1.5f, 4.0f, 1.5f);
}

juce::Image makeGlowSprite()
{
    juce::Image sprite (juce::Image::SingleChannel, 128, 128, true);
    juce::Graphics g (sprite);
    // Each rectangle is laid over the larger ones, so the opacity builds up inward: 0.01 at the
    // rim, 0.0496 after the second, and solid in the tenth, which covers 101 x 101 from (13.5,
    // 13.5).
    for (int i = 0; i < 10; ++i)
    {
        const float o = (float)(i + 1) / 10.0f;
        g.setColour (juce::Colours::white.withAlpha (o * o));
        g.fillRoundedRectangle (1.5f * (float)i, 1.5f * (float)i, 128.0f - 3.0f * (float)i, 128.0f - 3.0f * (float)i,
                                24.0f - (float)i);
    }
    return sprite;
}

juce::Image sharedGlowImage()
{
    // Kept in the toolkit's image cache, which the process shuts down with the message manager.
    constexpr juce::int64 glowSpriteHash = 0x516c476c6f77;
    // The image cache lets go of images that nothing else holds after a while, so an invalid
    // result can come later than the first call too, and the sprite is then made again.
    auto sprite = juce::ImageCache::getFromHashCode (glowSpriteHash);
    if (!sprite.isValid())
    {
        sprite = makeGlowSprite();
        juce::ImageCache::addImageToCache (sprite, glowSpriteHash);
    }
    return sprite;
}

void drawGlowPanel (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour a)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    g.setColour (a);
    g.fillRoundedRectangle (x + 1.0f, y + 1.0f, w - 2.0f, h - 2.0f, 4.0f);
    const auto c1 = a.withMultipliedBrightness (1.35f).withRotatedHue (x / 15000.0f);
    const auto c2 = a.withMultipliedBrightness (0.75f).withRotatedHue ((x + w) / 15000.0f);
    // One gradient serves both outlines; unlike in paintRaisedBox, the colours are not swapped
    // between them.
    g.setGradientFill (juce::ColourGradient (c1, 0.2f * w, 0.2f * h, c2, 0.9f * w, 0.9f * h, true));
    g.drawRoundedRectangle (x + 1.5f, y + 1.5f, w - 3.0f, h - 3.0f, 4.0f, 1.5f);
    g.drawRoundedRectangle (x + 0.75f, y + 0.75f, w - 1.5f, h - 1.5f, 4.0f, 1.5f);
}
