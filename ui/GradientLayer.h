#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A gradient that fills a whole area, kept as an image: drawn again only when the gradient or the area's size
// changes, and otherwise blitted. The image holds the fill's own premultiplied pixels, and the blit blends them
// exactly as the fill would, so on a context whose origin is the area's top left the result is the fill's, bit
// for bit. Message thread.
class GradientLayer
{
public:
    void fill (juce::Graphics& g, const juce::ColourGradient& gradient, int width, int height);
    // The fill's premultiplied pixels over a width x height area, drawn anew only on a change; an invalid image
    // for an empty area.
    const juce::Image& render (const juce::ColourGradient& gradient, int width, int height);

    // How many times the image was drawn anew.
    int getNumRenders() const noexcept { return renders; }

private:
    juce::Image image;
    juce::ColourGradient drawn;
    int renders = 0;
};

// The sheen of drawSheen (SharedDrawing.h) kept in a layer, drawn anew only when the component moves, resizes or
// changes colour: the same pixels when the context's origin is the component's top left.
void drawSheen (juce::Graphics&, juce::Component&, GradientLayer&);
// The pixels that drawSheen lays over the component (kept in the layer), or null where it lays nothing.
const juce::Image* sheenPixels (juce::Component&, GradientLayer&);

// Lays an ARGB image over an equally placed ARGB destination inside `area`: the pixels that
// juce::Graphics::drawImageAt (source, 0, 0) gives on a context at the destination's origin, clipped to the area,
// with an opaque fill colour (each pixel blended at its own alpha), four pixels at a time. Returns false, having
// drawn nothing, for other formats.
bool blendOver (juce::Image& destination, const juce::Image& source, juce::Rectangle<int> area);
// PixelARGB::blend of each source pixel over the destination pixel beside it (what an opaque fill colour's
// drawImageAt does to a row), or of one colour over every destination pixel (what a fill of that colour does),
// four pixels at a time.
void blendRow (juce::PixelARGB* destination, const juce::PixelARGB* source, int count) noexcept;
void blendRow (juce::PixelARGB* destination, juce::PixelARGB colour, int count) noexcept;

// How a fill with a vertical gradient over rows 0 .. height - 1 of a one-to-one context acts on each row: rows
// before clearEnd are left as they are (the fill's pixels there are 0), and from opaqueStart on every pixel becomes
// `opaquePixel` whatever lay under it.
struct VerticalFillRows
{
    int clearEnd = 0, opaqueStart = 0;
    juce::PixelARGB opaquePixel;
};
VerticalFillRows rowsOfVerticalFill (const juce::ColourGradient& vertical, int height);
