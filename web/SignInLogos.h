#pragma once

#include <juce_graphics/juce_graphics.h>

// The sign-in screen's two logos, embedded in the program: the maker's (430 x 430) and Google's (1920 x 1920).
// Loaded once through the image cache.
juce::Image getPellowickLogo();
juce::Image getGoogleLogo();
