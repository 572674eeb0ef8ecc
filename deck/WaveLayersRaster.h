#pragma once

#include "ui/GradientLayer.h"
#include "ui/KeptEdgeTable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// The deck strip's waveform layers drawn in one pass over an image whose rows all hold the same opaque
// background (the bar grid): the waveform filled with a horizontal gradient, its outline stroked with a
// gradient, a full-height bar filled with a horizontal gradient, and the waveform filled again with a second
// horizontal gradient (the leading rim), in that order. The pixels are those that juce::Graphics::fillPath,
// strokePath and fillRect give for the same calls with the software renderer, bit for bit: every layer but the
// stroke is the same on every row, so the renderer's own fills of one row give each layer's colours per column;
// the stroke's gradient is kept in an image drawn again only when it or the size changes; the path's and the
// stroke's coverage come from the renderer's edge tables, kept between frames (KeptEdgeTable); and each pixel
// then gets the blends the renderer makes, in its order. Pixels with the waveform wholly over them or nothing over
// them are copied from two precomputed rows. The coverages are kept per pixel between draws: a waveform that only
// scrolled by whole pixels has its kept coverages moved along and only the columns it brings in found anew.
// Keeps its scratch buffers between calls; message thread.
class WaveLayersRaster
{
public:
    struct Layers
    {
        const juce::Path* wave = nullptr;
        const juce::ColourGradient* waveFill = nullptr; // horizontal, or null for no fill
        const juce::ColourGradient* outline = nullptr;  // the stroke's gradient
        juce::PathStrokeType stroke { 1.0f };
        const juce::ColourGradient* bar = nullptr; // horizontal, or null for no bar
        juce::Rectangle<float> barArea;
        const juce::ColourGradient* rim = nullptr; // horizontal
        // Set where the wave is the last draw's moved left by this many whole pixels (right where negative) over
        // the columns both show, on an image of the same size; the wave must then be one run of lines drawn from
        // left to right (a polyline closed along the bottom), as the deck strip draws it.
        std::optional<int> movedLeftBy;
    };

    // Draws the layers into an ARGB image whose rows all equal its first, opaque one. Returns false, having
    // drawn nothing, where those conditions do not hold or a gradient is not horizontal.
    bool draw (juce::Image& image, const Layers& layers);

    // How many times the stroke's gradient image was drawn anew.
    int getNumOutlineRenders() const noexcept { return outlineLayer.getNumRenders(); }
    // How many draws found the coverage of only the columns the wave brought in.
    int getNumScrolledDraws() const noexcept { return scrolledDraws; }

private:
    // One row of a horizontal gradient's own premultiplied pixels.
    void renderRow (const juce::ColourGradient& gradient, juce::PixelARGB* out, int width);
    // The wave's and the stroke's coverage of the columns [from, to) into the masks, from the path given.
    void cover (const juce::Image& image, const Layers& layers, const juce::Path& wave, int from, int to, bool whole);

    GradientLayer outlineLayer;
    KeptEdgeTable waveTable, outlineTable;
    juce::Path outline; // the stroke's outline, its storage kept
    juce::Path part;    // the columns a scroll brings in, with their neighbours
    juce::Image line; // one row for the horizontal fills
    juce::HeapBlock<juce::PixelARGB> rows;
    juce::HeapBlock<juce::uint8> coverage, fillMask, strokeMask;
    int rowWidth = 0;
    size_t maskSize = 0;
    int maskWidth = 0, maskHeight = 0; // the image the masks hold the coverage of, while it is valid
    bool masksValid = false;
    int scrolledDraws = 0;
};
