#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

// The pixels that a context on JUCE's software renderer draws into, for a view that composes a whole opaque frame
// itself: writing the frame there takes one pass over its pixels where handing it over with Graphics::drawImageAt
// takes a second, pixel by pixel. Found only where the context is the software renderer, translated by whole
// pixels (no scale or other transform) and clipped to rectangles; empty otherwise. Valid until the context's
// state next changes.
struct RendererTarget
{
    juce::Image image;                     // what the context draws into (a transparency layer's own image inside one)
    juce::Point<int> origin;               // where the context's origin lies in it
    const juce::RectangleList<int>* clip;  // the pixels the context may touch, in the image's coordinates
};
std::optional<RendererTarget> rendererTargetOf (juce::Graphics&);

// The same for a context on the software renderer that is scaled (without rotation or shear) and clipped to
// rectangles, as inside a window drawn a little smaller than its content: the image, the clip in the image's
// coordinates, and the transform from the context's coordinates to the image's. Empty otherwise.
struct ScaledRendererTarget
{
    juce::Image image;
    juce::AffineTransform transform;
    const juce::RectangleList<int>* clip;
};
std::optional<ScaledRendererTarget> scaledRendererTargetOf (juce::Graphics&);
