#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The translucent plate under a button's icon, lit or not: nothing under 10 x 10; the on colour when lit (or
// "alwaysOn"), else the button colour with its saturation capped at 0.33; brighter under the mouse, dimmed when
// disabled; the hue turned by the button's position so neighbours differ; alpha at most 0.45; a vertical fade.
// When lit, the plate is also ringed in its colour at full strength, so that an on button reads as on at a glance
// whatever its icon or text.
void drawTransportButtonBackground (juce::Graphics& g, juce::Component& button, bool lit);

// The ring of a lit button's plate: the plate's outline (square or with corner radius h/3 - 2) drawn 1.5 pixels wide
// in the colour with its alpha, at a brightness of at least 0.9 on a dark theme and at most 0.3 on a light one.
// Nothing under 10 x 10.
void drawLitRing (juce::Graphics& g, juce::Component& button, juce::Colour colour, bool square);
