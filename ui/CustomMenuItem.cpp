/*
 * Draws a menu row from a copied icon shape and a text, and reports the size it would like. A path
 * of zero length counts as no icon, a test that measuring, text placement and painting share.
 * Measuring and placement also use the same font, so the width asked for matches the room the text
 * gets.
 */
#include "ui/CustomMenuItem.h"

#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

CustomMenuItem::CustomMenuItem (const juce::DrawablePath& shape, const juce::String& itemText, bool isSelected)
    : text (itemText), selected (isSelected)
{
    icon.setPath (shape.getPath());
    icon.setFill (shape.getFill());
    icon.setStrokeFill (shape.getStrokeFill());
    icon.setStrokeThickness (1.0f);
}

void CustomMenuItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealHeight = 25;
    // Wide enough for the whole text beside the icon's square, and never narrower than 100.
    const auto textRoom = icon.getPath().getLength() != 0.0f ? (float)idealHeight + 4.0f : 8.0f;
    // With an icon, a text 90 wide asks for 90 + 29 + 8 = 127, of which placeText gives it 127 -
    // 25 - 4 = 98.
    idealWidth = juce::jmax (100, (int)std::ceil (textFont().getStringWidthFloat (text) + textRoom) + 8);
}

juce::Font CustomMenuItem::textFont()
{
    return fontWithKerning (12.0f, 0.075f);
}

PlacedText CustomMenuItem::placeText() const
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    const auto font = textFont();
    if (icon.getPath().getLength() != 0.0f)
        return { text, font, { h + 4.0f, 0.0f, w - h - 4.0f, h }, juce::Justification::centredLeft };
    return { text, font, { 4.0f, 4.0f, w - 8.0f, h - 8.0f }, juce::Justification::centredLeft };
}

void CustomMenuItem::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    const auto highlight = juce::Rectangle<float> (2.0f, 2.0f, w - 4.0f, h - 4.0f);
    const auto strong = findColour (StyleSheet::strongColourId);

    if (isMouseOver() || isItemHighlighted())
    {
        g.setColour (strong.withAlpha (0.5f));
        g.fillRect (highlight);
    }
    // Laid over the hover fill, so a selected item under the mouse shows both half-transparent
    // colours.
    if (selected)
    {
        g.setColour (strong.withRotatedHue (0.15f).withAlpha (0.5f));
        g.fillRect (highlight);
    }

    if (text.isNotEmpty())
    {
        g.setColour (findColour (StyleSheet::textColourId));
        if (icon.getPath().getLength() != 0.0f)
            icon.drawWithin (g, { 2.0f, 4.0f, juce::jmax (h - 4.0f, 0.0f), juce::jmax (h - 8.0f, 0.0f) },
                             juce::RectanglePlacement::centred, 1.0f);
        placeText().draw (g);
        return;
    }

    // Without a text the icon fills the row regardless of its proportions; the clamps keep a tiny
    // row from giving negative sizes.
    icon.drawWithin (g, { 10.0f, 3.0f, juce::jmax (w - 20.0f, 0.0f), juce::jmax (h - 6.0f, 0.0f) },
                     juce::RectanglePlacement::stretchToFit, 1.0f);
}
