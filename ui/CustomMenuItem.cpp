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
    idealWidth = 100;
    idealHeight = 25;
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
    if (selected)
    {
        g.setColour (strong.withRotatedHue (0.15f).withAlpha (0.5f));
        g.fillRect (highlight);
    }

    g.setFont (fontWithKerning (12.0f, 0.075f));

    if (text.isNotEmpty())
    {
        g.setColour (findColour (StyleSheet::textColourId));
        if (icon.getPath().getLength() != 0.0f)
        {
            icon.drawWithin (g, { 2.0f, 4.0f, juce::jmax (h - 4.0f, 0.0f), juce::jmax (h - 8.0f, 0.0f) },
                             juce::RectanglePlacement::centred, 1.0f);
            g.drawText (text, juce::Rectangle<float> (h + 4.0f, 0.0f, w - h - 4.0f, h), juce::Justification::centredLeft,
                        true);
        }
        else
        {
            g.drawText (text, juce::Rectangle<float> (4.0f, 4.0f, w - 8.0f, h - 8.0f), juce::Justification::centredLeft,
                        true);
        }
        return;
    }

    icon.drawWithin (g, { 10.0f, 3.0f, juce::jmax (w - 20.0f, 0.0f), juce::jmax (h - 6.0f, 0.0f) },
                     juce::RectanglePlacement::stretchToFit, 1.0f);
}
