#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstring>
#include <string>

namespace ql::test
{
// The first pixel where two images differ byte for byte, as "(x, y): a vs b", or an empty string when they are equal.
inline std::string firstDifference (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return "sizes differ";
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (std::memcmp (pa.getPixelPointer (x, y), pb.getPixelPointer (x, y), (size_t) pa.pixelStride) != 0)
                return "(" + std::to_string (x) + ", " + std::to_string (y)
                       + "): " + a.getPixelAt (x, y).toDisplayString (true).toStdString() + " vs "
                       + b.getPixelAt (x, y).toDisplayString (true).toStdString();
    return {};
}
} // namespace ql::test
