/*
 * Checks the edge fade effect and the shared drawing helpers against worked values and rendered
 * pixels. The fade tests start with the border width and the per-channel arithmetic, then use that
 * arithmetic to predict what the filter draws into in-memory images. The filter publishes its mask
 * through getMask(), so tests that need it run applyEffect first and read the mask afterwards. The
 * remaining tests look at path geometry, one painted pixel and font settings.
 */
#include "UiTestSupport.h"

#include "ui/EdgeFadeFilter.h"
#include "ui/SharedDrawing.h"

#include <gtest/gtest.h>

using ql::test::defaultStyleSheet;

// The expected widths follow the shorter side times the fade, with the fraction dropped: 100 x 100
// gives 3, while 20 x 20 gives 0.6 and so 0. The 4000 x 3000 case pins an upper limit, since 3000
// * 0.03 would be 90 but 40 is expected.
TEST (EdgeFadeFilter, BorderWidth)
{
    struct Case
    {
        int w, h, e;
    };
    for (auto c : { Case { 2000, 1000, 30 }, Case { 4000, 3000, 40 }, Case { 20, 20, 0 }, Case { 100, 100, 3 },
                    Case { 1000, 1000, 30 } })
        EXPECT_EQ (EdgeFadeFilter::edgeWidth (c.w, c.h, 0.03f), c.e) << c.w << " x " << c.h;
}

// These cases tell apart similar roundings. They fit c * (m + 1) / 256 rounded down: 200 * 128 /
// 256 is 100, and 1 * 255 / 256 is 0. Truncating c * m / 255 would give 99 for the first, and
// rounding it to nearest would give 1 for the last.
TEST (EdgeFadeFilter, ChannelRule)
{
    struct Case
    {
        int c, m, result;
    };
    for (auto k : { Case { 200, 127, 100 }, Case { 255, 254, 254 }, Case { 1, 254, 0 } })
        EXPECT_EQ ((int) EdgeFadeFilter::fadeChannel ((juce::uint8) k.c, (juce::uint8) k.m), k.result);
}

TEST (EdgeFadeFilter, FadesTheBordersOfAnImage)
{
    EdgeFadeFilter filter;
    juce::Image source (juce::Image::ARGB, 200, 200, false);
    source.clear (source.getBounds(), juce::Colour (0xff336699));

    juce::Image dest (juce::Image::ARGB, 200, 200, true);
    {
        juce::Graphics g (dest);
        filter.applyEffect (source, g, 1.0f, 1.0f);
    }
    EXPECT_EQ (dest.getPixelAt (0, 0).getARGB(), 0u);
    EXPECT_EQ (dest.getPixelAt (100, 100), juce::Colour (0xff336699));
    EXPECT_EQ (source.getPixelAt (0, 0), juce::Colour (0xff336699)) << "the source is left alone";

    // Pixels where the mask is 0 become all zero, 255 stay, others follow the channel rule.
    const auto& mask = filter.getMask();
    // Row 100 is halfway down, so the left border alone affects these pixels.
    for (int i = 0; i < 8; ++i)
    {
        const auto m = (juce::uint8) mask.getPixelAt (i, 100).getAlpha();
        const auto p = dest.getPixelAt (i, 100);
        if (m == 0)
            EXPECT_EQ (p.getARGB(), 0u);
        else if (m == 255)
            EXPECT_EQ (p, juce::Colour (0xff336699));
        else
            EXPECT_EQ (p.getAlpha(), EdgeFadeFilter::fadeChannel (255, m));
    }
}

TEST (EdgeFadeFilter, GivesThePixelsOfTheWholeFadedImageDrawnOver)
{
    // The filter draws the inside straight and only the border faded; the result must be that of the whole image
    // faded by the channel rule and drawn over the destination in one go.
    const auto noise = [] (int w, int h, int seed, bool opaque)
    {
        // Fixed seeds make the noise repeat on every run, so a failure can be reproduced.
        juce::Image image (juce::Image::ARGB, w, h, false);
        juce::Random random (seed);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt()).withAlpha (opaque ? (juce::uint8) 255 : (juce::uint8) random.nextInt (256)));
        return image;
    };
    for (const auto size : { juce::Point<int> (595, 520), juce::Point<int> (200, 200), juce::Point<int> (31, 17),
                             juce::Point<int> (3, 3), juce::Point<int> (1000, 60) })
    {
        EdgeFadeFilter filter;
        // The second frame reuses the filter at the same size but with a translucent source,
        // covering both a fresh mask and a kept one.
        for (int frame = 0; frame < 2; ++frame)
        {
            auto source = noise (size.x, size.y, frame, frame == 0);
            // juce::Image is a handle to shared pixels, so plain assignment would let changes to
            // the source show up here too.
            const auto original = source.createCopy();
            auto dest = noise (size.x, size.y, 10 + frame, false);
            auto expected = dest.createCopy();
            {
                juce::Graphics g (dest);
                filter.applyEffect (source, g, 1.0f, 1.0f);
            }

            auto faded = original.createCopy();
            {
                const juce::Image::BitmapData mask (filter.getMask(), juce::Image::BitmapData::readOnly);
                const juce::Image::BitmapData pixels (faded, juce::Image::BitmapData::readWrite);
                for (int y = 0; y < size.y; ++y)
                    for (int x = 0; x < size.x; ++x)
                    {
                        const auto m = *mask.getPixelPointer (x, y);
                        auto* p = pixels.getPixelPointer (x, y);
                        // ARGB pixels are stored premultiplied, so alpha and colour bytes must all
                        // be scaled by the same rule.
                        for (int c = 0; c < 4; ++c)
                            p[c] = m == 255 ? p[c] : m == 0 ? 0 : EdgeFadeFilter::fadeChannel (p[c], m);
                    }
            }
            {
                juce::Graphics g (expected);
                g.drawImageAt (faded, 0, 0);
            }
            // One flag gives a single message per frame instead of one for each differing pixel.
            bool same = true;
            for (int y = 0; y < size.y && same; ++y)
                for (int x = 0; x < size.x && same; ++x)
                    same = dest.getPixelAt (x, y) == expected.getPixelAt (x, y);
            EXPECT_TRUE (same) << size.x << " x " << size.y << ", frame " << frame;
            for (int y = 0; y < size.y; y += 7)
                for (int x = 0; x < size.x; x += 7)
                    ASSERT_EQ (source.getPixelAt (x, y), original.getPixelAt (x, y)) << "the source is left alone";
        }
    }
}

TEST (EdgeFadeFilter, MaskIsRebuiltOnlyWhenSizeOrFadeChange)
{
    EdgeFadeFilter filter;
    auto apply = [&] (int w, int h)
    {
        juce::Image source (juce::Image::ARGB, w, h, true);
        juce::Image dest (juce::Image::ARGB, w, h, true);
        juce::Graphics g (dest);
        filter.applyEffect (source, g, 1.0f, 1.0f);
        // Comparing juce::Image objects tests whether they share pixel data, not whether they look
        // alike. The returned handle also keeps the old mask alive, so a rebuilt one cannot take
        // its place in memory.
        return filter.getMask();
    };

    const auto first = apply (120, 80);
    EXPECT_EQ (apply (120, 80), first);
    const auto resized = apply (121, 80);
    EXPECT_NE (resized, first);
    // The size stays at 121 x 80, so a new mask here can come from the fade alone.
    filter.fade = 0.05f;
    EXPECT_NE (apply (121, 80), resized);
}

TEST (EdgeFadeFilter, TemplateIsOpaqueInTheMiddleAndClearAtTheCorner)
{
    const auto mask = MySharedData::makeFadeTemplate();
    EXPECT_EQ (mask.getFormat(), juce::Image::SingleChannel);
    EXPECT_EQ (mask.getWidth(), 128);
    EXPECT_EQ (mask.getPixelAt (64, 64).getAlpha(), 255);
    EXPECT_EQ (mask.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_LT (mask.getPixelAt (64, 1).getAlpha(), mask.getPixelAt (64, 10).getAlpha());
}

namespace
{
// Collects the end points of move and line elements. Curve and close elements are skipped, so
// comparisons made with it say nothing about them.
std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    juce::Path::Iterator it (path);
    while (it.next())
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.push_back ({ it.x1, it.y1 });
    return points;
}
} // namespace

TEST (SharedDrawing, AreaToBaseline)
{
    juce::Path curve;
    curve.startNewSubPath (10.0f, 5.0f);
    curve.lineTo (20.0f, 0.0f);
    curve.lineTo (30.0f, 8.0f);
    const std::vector<juce::Point<float>> expected { { 10, 50 }, { 10, 5 }, { 20, 0 }, { 30, 8 }, { 30, 50 } };
    EXPECT_EQ (pointsOf (makeAreaToBaseline (curve, 50.0f)), expected);

    // Only the first sub-path is followed; the ends sit at the edges of the whole curve's bounds.
    curve.startNewSubPath (100.0f, 100.0f);
    curve.lineTo (110.0f, 100.0f);
    // The second sub-path widens the bounds to 10..110, so the closing point moves to x = 110
    // although the followed line ends at x = 30.
    const std::vector<juce::Point<float>> firstOnly { { 10, 50 }, { 10, 5 }, { 20, 0 }, { 30, 8 }, { 110, 50 } };
    EXPECT_EQ (pointsOf (makeAreaToBaseline (curve, 50.0f)), firstOnly);

    juce::Path curved;
    curved.startNewSubPath (10.0f, 5.0f);
    curved.quadraticTo (20.0f, 0.0f, 30.0f, 8.0f);
    curved.cubicTo (32.0f, 8.0f, 34.0f, 6.0f, 40.0f, 2.0f);
    // The curves reach no lower than y = 8, so a bottom of 50 must come from the baseline.
    EXPECT_EQ (makeAreaToBaseline (curved, 50.0f).getBounds().getBottom(), 50.0f);
}

TEST (SharedDrawing, ComboBackgroundAndKerning)
{
    defaultStyleSheet();
    juce::Component box;
    box.setSize (100, 20);
    juce::Image image (juce::Image::ARGB, 100, 20, true);
    {
        juce::Graphics g (image);
        paintComboBackground (g, box);
    }
    // The image starts transparent, so this alpha is purely what was painted, about a quarter of
    // full opacity.
    EXPECT_EQ (image.getPixelAt (50, 10).getAlpha(), 64);

    // Extra kerning is a proportion of the font height, here 0.075 * 12 = 0.9 units per character.
    const auto font = fontWithKerning (12.0f, 0.075f, juce::Font::bold);
    EXPECT_FLOAT_EQ (font.getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.075f);
    EXPECT_TRUE (font.isBold());
}
