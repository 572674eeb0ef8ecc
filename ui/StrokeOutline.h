#pragma once

#include <juce_graphics/juce_graphics.h>

// The outline that Graphics::strokePath builds and fills for a path, kept between paints: built again only when the
// path, the thickness or the context's pixel scale changes, so filling it gives strokePath's pixels without its work.
class StrokeOutline
{
public:
    void fill (juce::Graphics& g, const juce::Path& path, float thickness)
    {
        fill (g, path, juce::PathStrokeType (thickness));
    }

    void fill (juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType& type)
    {
        const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        if (path != source || type != builtType || scale != builtScale)
        {
            source = path;
            builtType = type;
            builtScale = scale;
            stroke.clear();
            type.createStrokedPath (stroke, path, {}, scale);
        }
        g.fillPath (stroke);
    }

private:
    juce::Path source, stroke;
    juce::PathStrokeType builtType { 0.0f };
    float builtScale = 0.0f;
};
