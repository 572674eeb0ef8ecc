#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The buttons the side panels of a modulation rack row share.

// A toggling collapse button: transparent, its text grey while off and white while on.
void setUpCollapseButton (juce::TextButton& button);

// A toggling link button showing the style sheet's link icon, stroked grey 2.3 px (off) and white 2.5 px (on), on
// a transparent ground; its tooltip ends with how a link is removed.
void setUpLinkButton (juce::DrawableButton& button, const juce::String& tooltip);

// A panel's title turned a quarter turn anticlockwise about the panel's centre (the collapsed strip's label).
void drawTurnedTitle (juce::Graphics& g, const juce::String& title, juce::Rectangle<float> bounds);
