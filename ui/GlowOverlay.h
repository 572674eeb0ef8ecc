#pragma once

#include <juce_graphics/juce_graphics.h>

// The top bar's background glow with its grain over it, composed once into an image of the bar's size in device
// pixels. The bar paints over its children at every repaint, but the glow changes only when it is rebuilt: drawn
// unscaled, the composed image gives within a level what drawing the small glow image stretched over the bar and
// then tiling the grain over it give, for the cost of one plain blend instead of a resampled one and a tiled one.
class GlowOverlay
{
public:
    // Draws glow stretched over (0, 0, width, height) and then grain tiled from (0, 0) at grainOpacity (none when
    // the grain is invalid or the opacity 0), composing them again only when the glow, the grain, the opacity or
    // the size in device pixels (the context's physical pixel scale) changed. The context's opacity must be full
    // (the bar sets it so): unscaled on a software renderer, the image is blended straight into its pixels.
    void draw (juce::Graphics& g, int width, int height, const juce::Image& glow, const juce::Image& grain,
               float grainOpacity);

    // Blends a single-channel grain tiled from (0, 0) over an ARGB image at this opacity, pixel for pixel as
    // juce::Graphics does it with an unscaled tiled image fill, skipping the texels that the opacity rounds away.
    static void layGrain (juce::Image& target, const juce::Image& grain, float opacity);

private:
    // The composed image blended over a software renderer's ARGB pixels within its clip; false for other contexts.
    bool layOver (juce::Graphics& g) const;
    void compose (int width, int height, float pixelScale, const juce::Image& glow, const juce::Image& grain,
                  float grainOpacity);

    juce::Image composed, composedGlow, composedGrain;
    float composedOpacity = 0.0f;
};
