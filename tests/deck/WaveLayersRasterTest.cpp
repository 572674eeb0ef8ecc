// The deck strip's one-pass waveform layers against the same layers drawn with juce::Graphics, pixel for pixel:
// jagged and smooth waveforms, gaps, a waveform at the image's edges, with and without its fill and the speed
// bar (whole, fractional, partly or wholly outside the image), translucent and opaque colours, and sizes from
// a few pixels up to the tall strip; then a frame drawn again after a change of size and colours.
#include "deck/WaveLayersRaster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace
{
// Holds all that both renderers need, so their images can differ just by the way they were drawn.
// An empty waveFill or bar means that the layer is left out.
struct Scene
{
    juce::Path wave;
    std::optional<juce::ColourGradient> waveFill;
    juce::ColourGradient outline;
    juce::PathStrokeType stroke { 1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::butt };
    std::optional<juce::ColourGradient> bar;
    juce::Rectangle<float> barArea;
    juce::ColourGradient rim;
    juce::ColourGradient background;
};

// "gaps" leaves out three columns in seven, and "edges" reaches the very top and bottom of the
// image.
enum class Shape
{
    jagged,
    smooth,
    gaps,
    edges
};

// A waveform as the strip builds it: one point a column from the bottom left to the bottom right, with a
// horizontal gradient stop every other column.
Scene makeScene (int w, int h, Shape shape, juce::uint32 seed, bool withFill, std::optional<std::pair<float, float>> bar,
                 juce::Colour control)
{
    Scene s;
    const auto fw = (float) w, fh = (float) h;
    // The seed fixes the waveform, so a failing case can be drawn again exactly.
    juce::Random random ((juce::int64) seed);
    juce::ColourGradient fill;
    // Both ends share the same y, so the colour changes along x alone; the raster declines a fill
    // that also changes down the rows.
    fill.point1 = { 0.0f, fh / 2.0f };
    fill.point2 = { fw, fh / 2.0f };
    s.wave.startNewSubPath (0.0f, fh);
    for (int i = 0; i < w; ++i)
    {
        float level = 0.0f;
        switch (shape)
        {
            case Shape::jagged: level = random.nextFloat(); break;
            case Shape::smooth: level = 0.5f + 0.4f * std::sin ((float) i * 0.05f); break;
            case Shape::gaps:
                // Leaves the column loop, not just the switch: columns 0 to 2 of each seven get
                // neither a point nor a gradient stop, and the path crosses them in a straight
                // line.
                if (i % 7 < 3)
                    continue;
                level = random.nextFloat() * 0.6f;
                break;
            case Shape::edges: level = i % 5 == 0 ? 1.0f : (i % 5 == 1 ? 0.0f : random.nextFloat()); break;
        }
        // y grows downward, so level 1 is the top row, y 0, and level 0 is the bottom.
        s.wave.lineTo ((float) i, fh - fh * level);
        if (i % 2 == 0)
            fill.addColour ((double) i / w, control.withBrightness (0.05f + 0.5f * level).withMultipliedAlpha (0.7f + 0.3f * level));
    }
    s.wave.lineTo (fw, fh);
    if (withFill && fill.getNumColours() > 0)
    {
        // The stops need not reach the gradient's ends: the last is below 1 since i < w, and with
        // gaps the first is at column 4. Repeating the outer colours at 0 and 1 completes the
        // gradient.
        if (fill.getColourPosition (0) > 0.0)
            fill.addColour (0.0, fill.getColour (0));
        if (fill.getColourPosition (fill.getNumColours() - 1) < 1.0)
            fill.addColour (1.0, fill.getColour (fill.getNumColours() - 1));
        s.waveFill = fill;
    }

    const auto edge = control.withBrightness (1.0f).withSaturation (0.6f).withAlpha (0.8f);
    s.outline = juce::ColourGradient (edge, fw / 2.0f, fh / 2.0f, edge.withMultipliedBrightness (0.2f), fw / 4.0f, fh, true);
    if (bar)
    {
        const auto [from, to] = *bar;
        s.bar = juce::ColourGradient (juce::Colours::transparentBlack, from, 0.0f, juce::Colours::yellowgreen.withAlpha (0.4f), to, 0.0f, false);
        // The bar may run backwards, so the rectangle uses the smaller end and the absolute
        // distance: 615.3 to 600 gives x 600 and width 15.3. The gradient keeps its direction.
        s.barArea = { juce::jmin (from, to), 0.0f, std::abs (to - from), fh };
    }
    s.rim = juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, 0.0f, juce::Colours::transparentBlack, fw, 0.0f, false);
    // The rim rises from transparent to its brightest at 0.99 of the width, then falls back to
    // transparent at the right edge.
    s.rim.addColour (0.99, juce::Colours::blanchedalmond.withAlpha (0.8f));
    s.background = juce::ColourGradient (control.withBrightness (0.15f), 0.0f, 0.0f, control.withBrightness (0.05f), fw, 0.0f, false);
    s.background.addColour (0.3, control.withBrightness (0.1f));
    return s;
}

// The background's first row only (what the raster starts from), or every row.
juce::Image background (const Scene& s, int w, int h, bool firstRowOnly)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.setGradientFill (s.background);
    // Rows below the first stay transparent, so the raster has to carry the background down by
    // itself to match the full picture.
    if (firstRowOnly)
        g.reduceClipRegion (0, 0, w, 1);
    g.fillAll();
    return image;
}

// The reference picture. The order of fill, outline, bar and rim matters, since the layers are
// translucent and blend with what lies beneath.
juce::Image drawnByGraphics (const Scene& s, int w, int h)
{
    auto image = background (s, w, h, false);
    juce::Graphics g (image);
    if (s.waveFill)
    {
        g.setGradientFill (*s.waveFill);
        g.fillPath (s.wave);
    }
    g.setGradientFill (s.outline);
    g.strokePath (s.wave, s.stroke);
    if (s.bar)
    {
        g.setGradientFill (*s.bar);
        g.fillRect (s.barArea);
    }
    g.setGradientFill (s.rim);
    g.fillPath (s.wave);
    return image;
}

juce::Image drawnByRaster (WaveLayersRaster& raster, const Scene& s, int w, int h)
{
    auto image = background (s, w, h, true);
    // The layers point into the scene, which therefore has to outlive draw(); a null pointer
    // leaves out the fill or the bar.
    WaveLayersRaster::Layers layers;
    layers.wave = &s.wave;
    layers.waveFill = s.waveFill ? &*s.waveFill : nullptr;
    layers.outline = &s.outline;
    layers.stroke = s.stroke;
    layers.bar = s.bar ? &*s.bar : nullptr;
    layers.barArea = s.barArea;
    layers.rim = &s.rim;
    // draw() returns false when it declines, which would otherwise show up just as a confusing
    // pixel difference.
    EXPECT_TRUE (raster.draw (image, layers));
    return image;
}

// Returns an empty string when the images match, so a failed EXPECT_EQ prints the first differing
// pixel, searched row by row. There is no tolerance: one step in one channel counts.
std::string firstDifference (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return "sizes differ";
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                return "(" + std::to_string (x) + ", " + std::to_string (y) + "): " +
                       a.getPixelAt (x, y).toDisplayString (true).toStdString() + " vs " +
                       b.getPixelAt (x, y).toDisplayString (true).toStdString();
    return {};
}
} // namespace

TEST (WaveLayersRaster, GivesTheRenderersPixels)
{
    struct Case
    {
        const char* name;
        int w, h;
        Shape shape;
        bool fill;
        std::optional<std::pair<float, float>> bar; // the gradient's ends, transparent to coloured
    };
    const Case cases[] = {
        { "strip, playing", 1100, 185, Shape::jagged, true, std::pair (525.0f, 550.0f) },
        { "tall strip", 1100, 400, Shape::jagged, true, std::pair (525.0f, 550.0f) },
        { "reversed, fractional bar", 1200, 200, Shape::smooth, true, std::pair (615.3f, 600.0f) },
        { "gaps, no bar", 640, 120, Shape::gaps, true, std::nullopt },
        { "at the edges, no fill", 333, 101, Shape::edges, false, std::pair (160.5f, 166.5f) },
        { "bar past the image", 200, 60, Shape::jagged, true, std::pair (-20.0f, 10.25f) },
        { "bar outside the image", 200, 60, Shape::smooth, true, std::pair (250.0f, 300.0f) },
        { "thin bar", 300, 80, Shape::jagged, true, std::pair (150.0f, 150.4f) },
        { "tiny", 6, 3, Shape::jagged, true, std::pair (2.0f, 3.0f) },
        { "upright", 60, 300, Shape::jagged, true, std::pair (5.0f, 30.0f) },
    };
    // One raster draws all the cases, so anything it keeps from one size or colour must not show
    // in the next.
    WaveLayersRaster raster;
    juce::uint32 seed = 1;
    for (const auto& c : cases)
        for (const auto control : { juce::Colour (0xff3aa0c8), juce::Colour (0xffe0407a) })
        {
            // Each drawing takes a new seed, so the two colours of a case also get different
            // random waveforms.
            const auto scene = makeScene (c.w, c.h, c.shape, seed++, c.fill, c.bar, control);
            EXPECT_EQ (firstDifference (drawnByRaster (raster, scene, c.w, c.h), drawnByGraphics (scene, c.w, c.h)), "")
                << c.name << ", " << control.toDisplayString (false);
        }
}

TEST (WaveLayersRaster, KeepsTheOutlineGradientUntilItOrTheSizeChanges)
{
    WaveLayersRaster raster;
    const auto a = makeScene (500, 150, Shape::jagged, 3, true, std::pair (240.0f, 250.0f), juce::Colours::teal);
    drawnByRaster (raster, a, 500, 150);
    // Later counts are compared with this one, so the test does not depend on how many renders the
    // first frame took.
    const auto renders = raster.getNumOutlineRenders();
    // A new frame of the same size and colours: the waveform differs, the outline's gradient is reused.
    const auto b = makeScene (500, 150, Shape::jagged, 4, true, std::pair (240.0f, 250.0f), juce::Colours::teal);
    EXPECT_EQ (firstDifference (drawnByRaster (raster, b, 500, 150), drawnByGraphics (b, 500, 150)), "");
    EXPECT_EQ (raster.getNumOutlineRenders(), renders);

    // Same seed and size as the frame before, so the colour alone must cause the one new render.
    const auto recoloured = makeScene (500, 150, Shape::jagged, 4, true, std::pair (240.0f, 250.0f), juce::Colours::orange);
    EXPECT_EQ (firstDifference (drawnByRaster (raster, recoloured, 500, 150), drawnByGraphics (recoloured, 500, 150)), "");
    EXPECT_EQ (raster.getNumOutlineRenders(), renders + 1);

    // Here the colour stays and the size changes, which must add exactly one more render. The
    // pixels are compared as well, since a stale gradient would give a wrong picture.
    const auto resized = makeScene (420, 170, Shape::jagged, 4, true, std::pair (200.0f, 210.0f), juce::Colours::orange);
    EXPECT_EQ (firstDifference (drawnByRaster (raster, resized, 420, 170), drawnByGraphics (resized, 420, 170)), "");
    EXPECT_EQ (raster.getNumOutlineRenders(), renders + 2);
}

// A false result tells the caller to draw the layers another way, so a refused image must be left
// as it was.
TEST (WaveLayersRaster, DeclinesWhatItCannotDrawInOnePass)
{
    WaveLayersRaster raster;
    auto scene = makeScene (100, 40, Shape::smooth, 5, true, std::nullopt, juce::Colours::teal);
    WaveLayersRaster::Layers layers;
    layers.wave = &scene.wave;
    layers.outline = &scene.outline;
    layers.rim = &scene.rim;

    // A translucent background, and a fill that changes down the rows: nothing drawn.
    juce::Image translucent (juce::Image::ARGB, 100, 40, true);
    translucent.clear (translucent.getBounds(), juce::Colours::red.withAlpha (0.5f));
    // A plain copy of a juce::Image shares its pixels, so a real copy is needed to notice a
    // change.
    const auto before = translucent.createCopy();
    EXPECT_FALSE (raster.draw (translucent, layers));
    EXPECT_EQ (firstDifference (translucent, before), "");

    // This background is opaque in its first row, as in the cases that succeed, which leaves the
    // fill as the reason to decline.
    auto opaque = background (scene, 100, 40, true);
    // Runs from y 0 to y 40 at a fixed x, so its colour differs from row to row and one set of
    // column colours cannot describe it.
    const juce::ColourGradient downwards (juce::Colours::red, 0.0f, 0.0f, juce::Colours::blue, 0.0f, 40.0f, false);
    layers.waveFill = &downwards;
    EXPECT_FALSE (raster.draw (opaque, layers));
}
