#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

// A painting kept as a short stack of premultiplied ARGB layers, to lay it over changing pixels without drawing
// it again. On JUCE's software renderer every fill, line, glyph and image blends each pixel it touches once, as
// PixelARGB::blend of one premultiplied pixel (the fill's colour at that pixel's coverage); drawn alone onto
// transparent pixels, that pixel is what is left there. Each drawing of the painting is kept that way in the
// first layer above every layer holding an earlier drawing that touches the same pixels, so laying the layers in
// order blends each pixel exactly as the painting did: the same pixels, bit for bit, as painting it straight
// over the same ARGB pixels through a one-to-one context clipped to its area. Message thread.
class BlendLayers
{
public:
    // Paints through a context over a transparent width x height area with its origin at the top left, and keeps
    // what each drawing left. False (keeping nothing) where the painting did what is not one blend per pixel: a
    // transparency layer or a fill that replaces what lies under it.
    bool record (int width, int height, const std::function<void (juce::Graphics&)>& paint);
    void clear();

    // Blends the kept layers inside `area` of the recorded area, in order, over an ARGB destination where that
    // area's top left lies at `at` (by default, placed as the recorded area). False (laying nothing) for other
    // formats.
    bool layOver (juce::Image& destination, juce::Rectangle<int> area, juce::Point<int> at) const;
    bool layOver (juce::Image& destination, juce::Rectangle<int> area) const
    {
        return layOver (destination, area, area.getPosition());
    }

    // How many layers the painting took (0 when nothing is kept).
    int depth() const noexcept { return (int) layers.size(); }

private:
    struct Layer
    {
        juce::Rectangle<int> bounds;
        juce::Image pixels; // bounds' size
        std::vector<std::pair<int, int>> rows; // per row of bounds: the columns first .. end - 1 that blend anything
    };
    std::vector<Layer> layers;
};
