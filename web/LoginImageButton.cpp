/*
 * Paints the button by hand in paint(), so ImageButton's own drawing, with its over and down
 * images, is bypassed and hover, press, toggle and enabled state show only as changes to one base
 * colour.
 */
#include "web/LoginImageButton.h"

#include "ui/StyleSheet.h"

LoginImageButton::LoginImageButton (const juce::String& captionText) : juce::ImageButton (captionText), caption (captionText)
{
}

void LoginImageButton::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();

    // The size limit also keeps the corner radius h / 3 - 2 positive: 1.33 at the smallest height
    // of 10.
    if (w >= 10 && h >= 10)
    {
        auto base = findColour (juce::TextButton::buttonColourId);
        base = base.withSaturation (juce::jlimit (0.0f, 0.33f, base.getSaturation()));
        if (getToggleState() || getProperties().contains ("alwaysOn"))
            base = findColour (juce::TextButton::buttonOnColourId);

        if (isOver() || isDown())
            base = base.brighter (0.2f);
        if (! isEnabled())
            base = base.withMultipliedSaturation (0.33f).withMultipliedAlpha (0.33f).withMultipliedBrightness (0.25f);

        // The tint follows the position in the parent: at (20, 42) the hue turns by 62 / 15000,
        // about 0.004 of the circle.
        base = base.withRotatedHue ((float) (getX() + getY()) / 15000.0f);
        base = base.withAlpha (juce::jmin (0.45f, base.getFloatAlpha()));

        g.setGradientFill (juce::ColourGradient (base, (float) w / 2.0f, 0.0f, base.withAlpha (0.0f), (float) w / 2.0f,
                                                 (float) juce::jmax (h, w / 2), false));
        if ((bool) getProperties()["square"])
            g.fillRect (1, 1, w - 2, h - 2);
        else
            g.fillRoundedRectangle (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, (float) h / 3.0f - 2.0f);
    }

    const auto inner = getLocalBounds().reduced (5);
    const auto iw = inner.getWidth(), ih = inner.getHeight();
    // At 200 by 40, inner is 190 by 30: the text gets 190 - 30 - 10 = 150, the image a box of 38
    // by 28.
    const auto textWidth = juce::jmin (iw, iw - ih - 10);

    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.66f));
    g.setFont (juce::Font (14.0f));
    g.drawText (caption, inner.getX() + 15, inner.getY(), textWidth, ih, juce::Justification::centredLeft, true);

    const auto image = getNormalImage();
    if (image.isValid())
        g.drawImageWithin (image, inner.getX() + textWidth + 1, inner.getY() + 1, iw - textWidth - 2, ih - 2,
                           juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
}
