#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The translucent plate under a button's icon, lit or not: nothing under 10 x 10; the on colour when lit (or
// "alwaysOn"), else the button colour with its saturation capped at 0.33; brighter under the mouse, dimmed when
// disabled; the hue turned by the button's position so neighbours differ; alpha at most 0.45; a vertical fade.
void drawTransportButtonBackground (juce::Graphics& g, juce::Component& button, bool lit);
