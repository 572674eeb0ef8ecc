// The drawing shortcuts of the animated views against the renderer's own operations, pixel for pixel: the
// mirrored vertical stretch against drawImageTransformed, the gradient layer against a gradient fill.
#include "ImageDifference.h"
#include "UiTestSupport.h"

#include "ui/GradientLayer.h"
#include "ui/MirroredStretch.h"

#include <gtest/gtest.h>

namespace
{
using ql::test::firstDifference;

// Random pixels, premultiplied as an ARGB image holds them; every fourth one translucent when asked.
juce::Image noiseImage (int w, int h, int seed, bool translucent)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Random random (seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto alpha =
                translucent && random.nextInt (4) == 0 ? (juce::uint8)random.nextInt (256) : (juce::uint8)255;
            image.setPixelAt (x, y,
                              juce::Colour ((juce::uint8)random.nextInt (256), (juce::uint8)random.nextInt (256),
                                            (juce::uint8)random.nextInt (256), alpha));
        }
    return image;
}
} // namespace

TEST (MirroredStretch, GivesTheRenderersPixelsForBothHalves)
{
    struct Case
    {
        int w, h;
        bool translucent;
        juce::Rectangle<int> area; // empty: the whole destination
    };
    const Case cases[] = {
        {1100, 185, false, {}},
        {1100, 400, false, {}},
        {1200, 200, true, {}},
        {7, 5, true, {}},
        {300, 2, true, {}},
        {64, 3, false, {}},
        {33, 97, true, {}},
        {1, 9, true, {}},
        {1100, 185, true, {270, 60, 200, 100}},
        {500, 301, false, {0, 150, 500, 3}},
    };
    MirroredStretch mirror;
    int seed = 1;
    for (const auto& c : cases)
    {
        const auto label = std::to_string (c.w) + " x " + std::to_string (c.h);
        const auto source = noiseImage (c.w, c.h, seed++, c.translucent);
        const auto background = noiseImage (c.w, c.h, seed++, c.translucent);
        const auto area = c.area.isEmpty() ? juce::Rectangle<int> (c.w, c.h) : c.area;

        auto expected = background.createCopy();
        {
            juce::Graphics g (expected);
            g.reduceClipRegion (area);
            const auto toTop = juce::AffineTransform::scale (1.0f, (float)(c.h / 2) / (float)c.h);
            g.drawImageTransformed (source, toTop);
            g.drawImageTransformed (source, toTop.followedBy (juce::AffineTransform::verticalFlip ((float)(c.h - 1))));
        }
        auto ours = background.createCopy();
        ASSERT_TRUE (mirror.draw (ours, source, c.h / 2, area)) << label;
        EXPECT_EQ (firstDifference (ours, expected), "") << label;
    }

    // Images of other widths or formats are left to the renderer.
    auto narrow = noiseImage (10, 10, 99, false);
    EXPECT_FALSE (mirror.draw (narrow, noiseImage (12, 10, 98, false), 5, narrow.getBounds()));
    juce::Image rgb (juce::Image::RGB, 10, 10, true);
    EXPECT_FALSE (mirror.draw (rgb, noiseImage (10, 10, 97, false), 5, rgb.getBounds()));
}

TEST (GradientLayer, BlitsTheFillsPixelsAndRendersOnlyOnChange)
{
    const auto base = juce::Colour (0xff3a6ea5);
    juce::ColourGradient radial (base.withAlpha (0.05f), 300.0f, -40.0f, juce::Colours::black.withAlpha (0.05f), 700.0f,
                                 360.0f, true);
    radial.addColour (0.4, base.withAlpha (0.0f).withRotatedHue (0.1f));
    radial.addColour (0.6, base.withAlpha (0.0f).withRotatedHue (0.15f));
    juce::ColourGradient linear (juce::Colours::red.withAlpha (0.5f), 0.0f, 0.0f, juce::Colours::blue, 0.0f, 90.0f,
                                 false);

    struct Case
    {
        const char* name;
        const juce::ColourGradient* gradient;
        int w, h;
        int renders; // after this step
    };
    const Case steps[] = {
        {"radial", &radial, 1100, 185, 1},       {"same again", &radial, 1100, 185, 1},
        {"resized", &radial, 1100, 400, 2},      {"linear", &linear, 1100, 400, 3},
        {"linear again", &linear, 1100, 400, 3}, {"radial back", &radial, 1100, 400, 4},
    };
    GradientLayer layer;
    int seed = 5;
    for (const auto& step : steps)
    {
        const auto background = noiseImage (step.w, step.h, seed++, true);
        auto expected = background.createCopy();
        {
            juce::Graphics g (expected);
            g.setGradientFill (*step.gradient);
            g.fillAll();
        }
        auto ours = background.createCopy();
        {
            juce::Graphics g (ours);
            layer.fill (g, *step.gradient, step.w, step.h);
        }
        EXPECT_EQ (firstDifference (ours, expected), "") << step.name;
        EXPECT_EQ (layer.getNumRenders(), step.renders) << step.name;
    }
}

// Random translucent pixels over random ones, as drawImageAt lays them, in whole and clipped areas, with widths
// that leave pixels past the last group of four.
TEST (BlendOver, GivesDrawImageAtsPixels)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> area;
    };
    const Case cases[] = {
        {1100, 40, {0, 0, 1100, 40}}, {7, 5, {0, 0, 7, 5}}, {333, 21, {3, 2, 301, 17}},
        {64, 16, {-10, -4, 500, 500}}, {50, 10, {49, 9, 5, 5}}, {50, 10, {60, 0, 5, 5}},
    };
    int seed = 11;
    for (const auto& c : cases)
    {
        const auto under = noiseImage (c.w, c.h, seed++, true);
        auto over = noiseImage (c.w, c.h, seed++, true);
        // Fully clear and fully opaque pixels too.
        over.setPixelAt (0, 0, juce::Colours::transparentBlack);
        over.setPixelAt (c.w - 1, c.h - 1, juce::Colours::white);

        auto expected = under.createCopy();
        {
            juce::Graphics g (expected);
            g.reduceClipRegion (c.area);
            g.drawImageAt (over, 0, 0);
        }
        auto blended = under.createCopy();
        EXPECT_TRUE (blendOver (blended, over, c.area));
        EXPECT_EQ (firstDifference (blended, expected), "") << c.w << " x " << c.h << " in " << c.area.toString();
    }
}
