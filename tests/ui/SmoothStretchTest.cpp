#include "ui/SmoothStretch.h"

#include <gtest/gtest.h>

namespace
{
// A source of unrelated premultiplied pixels: every weighting error shows.
juce::Image noiseImage (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, false);
    juce::Random random (width * 7919 + height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint32)random.nextInt()));
    return image;
}

// The largest difference of one byte of one pixel.
int largestDifference (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    int worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int i = 0; i < a.getWidth() * 4; ++i)
            worst = juce::jmax (worst, std::abs ((int)da.getLinePointer (y)[i] - (int)db.getLinePointer (y)[i]));
    return worst;
}
} // namespace

// The stretched copy against the renderer's own scaled draw onto a clear image: the same bytes where the scale
// is a whole factor (the top bar's glow at 1/2 and 1/4 of the bar), within one level where the renderer steps
// through a fractional one.
TEST (SmoothStretch, GivesTheRenderersScaledDraw)
{
    struct Case
    {
        int sourceWidth, sourceHeight, width, height, tolerance;
    };
    for (const auto& c : { Case{ 554, 295, 1108, 590, 0 }, Case{ 277, 147, 1108, 588, 0 }, Case{ 50, 40, 100, 80, 0 },
                           Case{ 553, 294, 1107, 589, 1 }, Case{ 30, 20, 75, 41, 1 }, Case{ 3, 2, 10, 7, 1 },
                           Case{ 1, 1, 5, 4, 0 }, Case{ 40, 30, 20, 15, 0 } })
    {
        const auto source = noiseImage (c.sourceWidth, c.sourceHeight);
        juce::Image drawn (juce::Image::ARGB, c.width, c.height, true);
        {
            juce::Graphics g (drawn);
            g.drawImage (source, drawn.getBounds().toFloat());
        }
        const auto stretched = stretchSmoothly (source, c.width, c.height);
        ASSERT_EQ (stretched.getBounds(), drawn.getBounds());
        EXPECT_LE (largestDifference (stretched, drawn), c.tolerance)
            << c.sourceWidth << " x " << c.sourceHeight << " to " << c.width << " x " << c.height;
    }
}

TEST (SmoothStretch, AnInvalidSourceGivesAClearImage)
{
    const auto stretched = stretchSmoothly ({}, 4, 3);
    EXPECT_EQ (stretched.getBounds(), juce::Rectangle<int> (0, 0, 4, 3));
    EXPECT_EQ (stretched.getPixelAt (2, 1), juce::Colour());
}
