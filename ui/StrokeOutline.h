#pragma once

#include <juce_graphics/juce_graphics.h>

// The outline that Graphics::strokePath builds and fills for a path, kept between paints: built again only when the
// path, the thickness or the context's pixel scale changes, so filling it gives strokePath's pixels without its work.
class StrokeOutline
{
public:
    void fill (juce::Graphics& g, const juce::Path& path, float thickness)
    {
        const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        if (path != source || thickness != builtThickness || scale != builtScale)
        {
            source = path;
            builtThickness = thickness;
            builtScale = scale;
            stroke.clear();
            juce::PathStrokeType (thickness).createStrokedPath (stroke, path, {}, scale);
        }
        g.fillPath (stroke);
    }

private:
    juce::Path source, stroke;
    float builtThickness = 0.0f, builtScale = 0.0f;
};
