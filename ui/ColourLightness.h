#pragma once

#include <juce_graphics/juce_graphics.h>

// JUCE 7's Colour::withLightness makes every result opaque (its HSL conversion hands the alpha byte to a
// function that expects 0..1). This keeps the colour's own alpha.
inline juce::Colour withLightnessKeepingAlpha (juce::Colour colour, float lightness) noexcept
{
    return colour.withLightness (lightness).withAlpha (colour.getAlpha());
}
