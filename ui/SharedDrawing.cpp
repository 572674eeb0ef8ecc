#include "ui/SharedDrawing.h"

#include "ui/StyleSheet.h"

void paintComboBackground (juce::Graphics& g, juce::Component& c)
{
    g.fillAll (c.findColour (StyleSheet::trackColourId).withAlpha (0.25f));

    const auto control = c.findColour (StyleSheet::controlColourId);
    g.setGradientFill (juce::ColourGradient::vertical (control.withAlpha (0.0f), 0.0f, control.withAlpha (0.9f),
                                                       (float) c.getHeight()));
    g.drawRect (0, 0, c.getWidth(), c.getHeight(), 1);
}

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
