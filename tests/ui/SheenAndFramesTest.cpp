// The shared sheen and the frame and box painters of the top bar's companions.
#include "UiTestSupport.h"

#include "ui/SharedDrawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace ql::test;

namespace
{
// The component is not painted here; it only lends its size. The image starts clear, so a pixel
// the painter leaves alone reads back with alpha 0.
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
    // At saturation 0 this end colour is a grey of the base's brightness, and the hue turn no
    // longer shows. It differs from the black fade in brightness alone, which is enough to prove
    // that the caller's colour is used.
    const auto toGrey = paintWith (c, [&] (juce::Graphics& g)
                                   { drawSheenOverlay (g, c, base.withAlpha (0.05f).withSaturation (0.0f).withRotatedHue (0.2f)); });

    EXPECT_TRUE (samePixels (toBlack, screenLight)) << "the screen light is the sheen fading to black";
    EXPECT_EQ (base, c.findColour (StyleSheet::controlColourId).interpolatedWith (juce::Colours::white, 0.33f));
    bool differs = false;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
        {
            // An alpha of 0.05 is 0.05 * 255 = 12.75, stored as 13, so no pixel may be stronger
            // than the centre of the light.
            ASSERT_LE (toBlack.getPixelAt (x, y).getAlpha(), 13) << "at most alpha 0.05";
            differs = differs || toBlack.getPixelAt (x, y) != toGrey.getPixelAt (x, y);
        }
    EXPECT_TRUE (differs);

    // A component without bounds is 0 x 0: the sheen has to return without drawing, and the image
    // stays clear.
    juce::Component empty;
    juce::Image none (juce::Image::ARGB, 4, 4, true);
    juce::Graphics g (none);
    drawSheenOverlay (g, empty);
    EXPECT_TRUE (fullyTransparent (none));
}

// Views lay the sheen over themselves every frame, so it is kept as an image: laid again over any background,
// at an offset inside a parent's paint and after a translucent colour, it leaves the very pixels the gradient
// fill itself leaves, the first time and every time after.
TEST (Sheen, LaidAgainFromItsImageIsTheGradientFillItself)
{
    defaultStyleSheet();
    juce::Component c;
    c.setBounds (0, 0, 120, 90);
    const auto base = sheenBaseColour (c);
    const auto end = base.withAlpha (0.05f).withBrightness (0.0f).withRotatedHue (0.2f);

    // The same light filled directly: centre and reach as the sheen derives them for a component away from the
    // screen (its centre at the left of the monitor's top).
    const auto background = [] (juce::Graphics& g)
    {
        // Opaque tiles of 10 pixels cover the whole 150 x 110 image, with hue and brightness
        // changing from tile to tile, so a blending error shows whatever colour lies beneath it.
        for (int y = 0; y < 110; y += 10)
            for (int x = 0; x < 150; x += 10)
            {
                g.setColour (juce::Colour::fromHSV ((float) (x + y) / 260.0f, 0.6f, 0.3f + (float) y / 200.0f, 1.0f));
                g.fillRect (x, y, 10, 10);
            }
    };
    const auto paintAt = [&] (const std::function<void (juce::Graphics&)>& sheen)
    {
        juce::Image image (juce::Image::ARGB, 150, 110, true);
        juce::Graphics g (image);
        background (g);
        g.setOrigin (13, 7);
        // The clip is the component's own 120 x 90. Without it the fillAll of the direct fill
        // would spill over the rest of the image, and the two renders could not match.
        g.reduceClipRegion (0, 0, 120, 90);
        // JUCE draws images with the opacity of the current colour, while a gradient fill replaces
        // that colour. A kept image laid without resetting the opacity would come out at 30
        // percent and fail here.
        g.setColour (juce::Colours::red.withAlpha (0.3f));
        sheen (g);
        return image;
    };

    const auto directFill = [&] (juce::Graphics& g)
    {
        const auto screen = c.getScreenBounds().getCentre();
        auto monitorCentreX = 0;
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (c.getScreenBounds()))
            monitorCentreX = display->userArea.getCentreX();
        // The component is on no window, so its screen centre is (60, 45). With a monitor centred
        // at x = 960 the angle is atan2 (-900, -45) + pi, about 1.52, which puts the light's
        // centre near (116.2, 42.2), towards the monitor's middle.
        const auto angle = std::atan2 ((float) (screen.x - monitorCentreX), (float) -screen.y) + juce::MathConstants<float>::pi;
        // 45 and 60 are half the component's height and width, giving r1 = 56.25 and r2 = 54. The
        // gradient ends at an offset of (54, 54), so its radius is about 76.4 pixels.
        const auto r1 = 1.25f * 45.0f, r2 = 0.9f * 60.0f;
        const juce::Point<float> centre (60.0f + std::sin (angle) * r1, 45.0f - std::cos (angle) * r1);
        juce::ColourGradient gradient (base.withAlpha (0.05f), centre, end, centre + juce::Point<float> (r2, r2), true);
        // Both inner stops have alpha 0: the light is gone at 0.4 of the radius, stays gone until
        // 0.6, then rises to the end colour at the rim.
        gradient.addColour (0.4, base.withAlpha (0.0f).withRotatedHue (0.1f));
        gradient.addColour (0.6, base.withAlpha (0.0f).withRotatedHue (0.15f));
        g.setGradientFill (gradient);
        g.fillAll();
    };
    const auto direct = paintAt (directFill);
    for (int pass = 0; pass < 3; ++pass)
        EXPECT_TRUE (samePixels (paintAt ([&] (juce::Graphics& g) { drawSheenOverlay (g, c, end); }), direct)) << pass;

    // A scaled context fills directly, as before.
    const auto scaledBy2 = [] (const std::function<void (juce::Graphics&)>& sheen)
    {
        juce::Image image (juce::Image::ARGB, 240, 180, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        sheen (g);
        return image;
    };
    const auto scaled = scaledBy2 ([&] (juce::Graphics& g) { drawSheenOverlay (g, c, end); });
    // Two blank images would also compare equal, so the scaled sheen must first be shown to paint
    // something.
    EXPECT_FALSE (fullyTransparent (scaled));
    EXPECT_TRUE (samePixels (scaled, scaledBy2 (directFill)));
}

TEST (Sheen, FrameAndRaisedBox)
{
    defaultStyleSheet();
    juce::Component c;
    // At a width of 7 the frame painter leaves every pixel clear, although the height would have
    // room for a frame.
    c.setBounds (0, 0, 7, 40);
    EXPECT_TRUE (fullyTransparent (paintWith (c, [&] (juce::Graphics& g) { paintGradientFrame (g, c); })));

    c.setBounds (0, 0, 60, 40);
    const auto frame = paintWith (c, [&] (juce::Graphics& g) { paintGradientFrame (g, c); });
    // The left edge carries the frame and the middle stays hollow, so a frame can be laid over
    // content without hiding it.
    EXPECT_NE (frame.getPixelAt (0, 20).getAlpha(), 0);
    EXPECT_EQ (frame.getPixelAt (30, 20).getAlpha(), 0);

    // The box covers x 10 to 49 and y 10 to 29. The samples are its middle, a point outside it,
    // and a point one pixel in from its left edge, where the outline must have changed the fill.
    const auto box = paintWith (c, [&] (juce::Graphics& g) { paintRaisedBox (g, { 10, 10, 40, 20 }, juce::Colours::blue); });
    EXPECT_EQ (box.getPixelAt (30, 20), juce::Colours::blue);
    EXPECT_EQ (box.getPixelAt (5, 5).getAlpha(), 0);
    EXPECT_NE (box.getPixelAt (11, 20), juce::Colours::blue) << "outlined";
}
