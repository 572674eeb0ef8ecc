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

void drawGraphCurve (juce::Graphics& g, juce::Component& c, const juce::Path& path, float baselineY)
{
    const auto w = (float) c.getWidth(), h = (float) c.getHeight();
    const auto bounds = path.getBounds();
    if (w < 20.0f || h < 10.0f || (bounds.getWidth() == 0.0f && bounds.getHeight() == 0.0f))
        return;

    const auto track = c.findColour (StyleSheet::trackColourId);
    const auto colour = track.withBrightness (std::fmod (track.getBrightness() + 0.5f, 1.0f));

    juce::ColourGradient fill (colour.withAlpha (0.4f), 0.0f, 0.0f, colour.withAlpha (0.4f).withRotatedHue (0.1f), 0.0f, h,
                               false);
    fill.addColour (juce::jlimit (0.01, 0.99, (double) (baselineY / h)), colour.withAlpha (0.0f));
    g.setGradientFill (fill);
    g.fillPath (makeAreaToBaseline (path, baselineY));

    juce::ColourGradient stroke (colour, w * 0.5f, h * 0.5f, colour.withRotatedHue (0.2f).withAlpha (0.2f), 0.0f, 0.0f,
                                 true);
    stroke.addColour (0.7, colour.withAlpha (0.8f));
    g.setGradientFill (stroke);
    g.strokePath (path, juce::PathStrokeType (1.5f));
}
