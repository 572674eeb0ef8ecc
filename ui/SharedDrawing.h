#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Drawing helpers shared by the combo boxes, the curve painters and every menu item.

// Background and frame of a combo box: the component's track colour at a quarter opacity, framed by a
// 1-pixel outline whose control colour fades in from the top.
void paintComboBackground (juce::Graphics&, juce::Component&);

// A closed area under a curve: from (left of the curve, baseline) along the curve's first sub-path to
// (right of the curve, baseline).
juce::Path makeAreaToBaseline (const juce::Path& curve, float baselineY);

// A font of the given height and style flags with an extra kerning factor.
juce::Font fontWithKerning (float height, float kerning, int styleFlags = juce::Font::plain);

// The shared curve style of the graphs: the area between the path and the baseline filled with a vertical gradient
// that fades out at the baseline, and the path stroked with a radial gradient around the component's centre. Does
// nothing for components under 20 x 10 or paths without extent.
void drawGraphCurve (juce::Graphics&, juce::Component&, const juce::Path& path, float baselineY);
