#pragma once

#include <juce_graphics/juce_graphics.h>

// Writes `count` opaque premultiplied ARGB pixels of `under` to `out`, with the premultiplied ARGB pixels of
// `over` (if any) blended on top exactly as the software renderer blends them (over + ((under * (256 - over's
// alpha)) >> 8), at most 255): as RGB pixels (outBytes 3) or as opaque ARGB pixels (outBytes 4, alpha 255). That is
// what drawing the opaque row onto either with drawImageAt and then the overlay gives. Picks AVX-512 (ARGB rows),
// AVX2 or SSSE3 where the processor has them.
template <int outBytes>
void layOpaqueRow (juce::uint8* out, const juce::uint8* under, const juce::uint8* over, int count) noexcept;
