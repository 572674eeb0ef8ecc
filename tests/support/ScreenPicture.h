#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ql::test
{
// What the X server's screen shows in an area (its pixels as the server holds them, whatever the windows there
// would paint now), read over a connection of its own; an invalid image when it cannot be read (an area partly
// off the screen).
juce::Image screenPicture (juce::Rectangle<int> screenArea);
} // namespace ql::test
