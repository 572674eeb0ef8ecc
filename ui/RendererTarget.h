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
