#pragma once

// The four graphics of a rotary knob as SVG texts: 0 the track (a 270-degree horseshoe ring, view box 161 x 160),
// 1 the knob body, 2 the bezel ring and 3 the indicator glow (view boxes 133 x 133). The indicator of layers 1 and
// 3 points to 12 o'clock.
namespace KnobArtwork
{
constexpr int numLayers = 4;
const char* getSvg (int layer);
float getViewBoxSize (int layer);
} // namespace KnobArtwork
