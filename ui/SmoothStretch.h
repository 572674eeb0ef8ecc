#pragma once

#include <juce_graphics/juce_graphics.h>

// An ARGB image stretched to width x height as juce::Graphics draws it at its default (medium) resampling
// quality onto a clear image: each pixel the weighted average of the 2 x 2 source pixels around its centre,
// in the renderer's 8-bit fixed point, with the border pixels repeated outside the source. Computed in two
// passes (down the columns, then along the row) that keep every product, so each pixel is the renderer's
// own sum; about a third of the time of drawing it. Drawing the result unscaled gives what drawing the source
// scaled would, so a picture upscaled once can be drawn at every paint as a plain copy.
juce::Image stretchSmoothly (const juce::Image& source, int width, int height);
