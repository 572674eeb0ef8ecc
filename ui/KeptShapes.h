#pragma once

#include <juce_graphics/juce_graphics.h>

// Small shapes drawn through one path and one rectangle list kept from call to call, so drawing them builds
// nothing: the same pixels as Graphics::fillEllipse, drawEllipse of a circle, drawLine with a thickness, strokePath
// and drawRect with a thickness, which build a path or a list for every call.
class KeptShapes
{
public:
    KeptShapes()
    {
        path.preallocateSpace (2 * 32);
        rects.ensureStorageAllocated (4);
    }

    void fillEllipse (juce::Graphics& g, juce::Rectangle<float> area)
    {
        path.clear();
        path.setUsingNonZeroWinding (true);
        path.addEllipse (area);
        g.fillPath (path);
    }

    // A circle's outline, as drawEllipse draws it: the ring between two circles, without a stroke. An area
    // that is not square goes to drawEllipse.
    void drawCircle (juce::Graphics& g, juce::Rectangle<float> area, float thickness)
    {
        if (area.getWidth() != area.getHeight())
        {
            g.drawEllipse (area, thickness);
            return;
        }
        path.clear();
        path.addEllipse (area.expanded (thickness * 0.5f));
        path.addEllipse (area.reduced (thickness * 0.5f));
        path.setUsingNonZeroWinding (false);
        g.fillPath (path);
    }

    void drawLine (juce::Graphics& g, juce::Line<float> line, float thickness)
    {
        path.clear();
        path.setUsingNonZeroWinding (true);
        path.addLineSegment (line, thickness);
        g.fillPath (path);
    }

    // The outline that Graphics::strokePath builds for a path, made in the kept path.
    void strokePath (juce::Graphics& g, const juce::Path& source, const juce::PathStrokeType& type)
    {
        type.createStrokedPath (path, source, {}, g.getInternalContext().getPhysicalPixelScaleFactor());
        g.fillPath (path);
    }

    void drawRect (juce::Graphics& g, juce::Rectangle<float> r, float thickness)
    {
        rects.clear();
        rects.addWithoutMerging (r.removeFromTop (thickness));
        rects.addWithoutMerging (r.removeFromBottom (thickness));
        rects.addWithoutMerging (r.removeFromLeft (thickness));
        rects.addWithoutMerging (r.removeFromRight (thickness));
        g.getInternalContext().fillRectList (rects);
    }

private:
    juce::Path path;
    juce::RectangleList<float> rects;
};

// A two-colour linear or radial gradient fill kept from frame to frame and changed in place, so handing a
// gradient to a context builds none: the fill of ColourGradient (colour1, point1, colour2, point2, radial).
class KeptGradientFill
{
public:
    const juce::FillType& set (juce::Colour colour1, juce::Point<float> point1, juce::Colour colour2,
                               juce::Point<float> point2, bool radial)
    {
        auto& gradient = *fill.gradient;
        gradient.point1 = point1;
        gradient.point2 = point2;
        gradient.isRadial = radial;
        gradient.setColour (0, colour1);
        gradient.setColour (1, colour2);
        return fill;
    }

private:
    juce::FillType fill { juce::ColourGradient (juce::Colours::black, 0.0f, 0.0f, juce::Colours::black, 0.0f, 1.0f, false) };
};
