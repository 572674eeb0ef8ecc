// The shared sheen and the frame and box painters of the top bar's companions.
#include "UiTestSupport.h"

#include "ui/SharedDrawing.h"

#include <gtest/gtest.h>

using namespace ql::test;

namespace
{
juce::Image paintWith (juce::Component& c, const std::function<void (juce::Graphics&)>& painter)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    painter (g);
    return image;
}
} // namespace

TEST (Sheen, FaintLightWhoseEndColourIsTheCallers)
{
    defaultStyleSheet();
    juce::Component c;
    c.setBounds (0, 0, 200, 100);

    const auto toBlack = paintWith (c, [&] (juce::Graphics& g) { drawSheenOverlay (g, c); });
    const auto screenLight = paintWith (c, [&] (juce::Graphics& g) { paintScreenLight (g, c); });
    const auto base = sheenBaseColour (c);
    const auto toGrey = paintWith (c, [&] (juce::Graphics& g)
                                   { drawSheenOverlay (g, c, base.withAlpha (0.05f).withSaturation (0.0f).withRotatedHue (0.2f)); });

    EXPECT_TRUE (samePixels (toBlack, screenLight)) << "the screen light is the sheen fading to black";
    EXPECT_EQ (base, c.findColour (StyleSheet::controlColourId).interpolatedWith (juce::Colours::white, 0.33f));
    bool differs = false;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
        {
            ASSERT_LE (toBlack.getPixelAt (x, y).getAlpha(), 13) << "at most alpha 0.05";
            differs = differs || toBlack.getPixelAt (x, y) != toGrey.getPixelAt (x, y);
        }
    EXPECT_TRUE (differs);

    juce::Component empty;
    juce::Image none (juce::Image::ARGB, 4, 4, true);
    juce::Graphics g (none);
    drawSheenOverlay (g, empty);
    EXPECT_TRUE (fullyTransparent (none));
}

TEST (Sheen, FrameAndRaisedBox)
{
    defaultStyleSheet();
    juce::Component c;
    c.setBounds (0, 0, 7, 40);
    EXPECT_TRUE (fullyTransparent (paintWith (c, [&] (juce::Graphics& g) { paintGradientFrame (g, c); })));

    c.setBounds (0, 0, 60, 40);
    const auto frame = paintWith (c, [&] (juce::Graphics& g) { paintGradientFrame (g, c); });
    EXPECT_NE (frame.getPixelAt (0, 20).getAlpha(), 0);
    EXPECT_EQ (frame.getPixelAt (30, 20).getAlpha(), 0);

    const auto box = paintWith (c, [&] (juce::Graphics& g) { paintRaisedBox (g, { 10, 10, 40, 20 }, juce::Colours::blue); });
    EXPECT_EQ (box.getPixelAt (30, 20), juce::Colours::blue);
    EXPECT_EQ (box.getPixelAt (5, 5).getAlpha(), 0);
    EXPECT_NE (box.getPixelAt (11, 20), juce::Colours::blue) << "outlined";
}
