#include "ui/SmoothStretch.h"

#include <cstdint>
#include <vector>

namespace
{
// Where one output column (or row) reads: the two source pixels and the weight of the second, 0..255.
struct Tap
{
    int first, second;
    uint32_t weight;
};

// The renderer's sampling along one axis: an output pixel's centre mapped into the source, in 1/256 pixel,
// half a pixel back; inside the source the two neighbours, outside it the border pixel alone.
std::vector<Tap> tapsAlong (int outputSize, int sourceSize)
{
    std::vector<Tap> taps ((size_t)outputSize);
    const auto ratio = (float)sourceSize / (float)outputSize;
    const int last = sourceSize - 1;
    for (int i = 0; i < outputSize; ++i)
    {
        const int position = (int)(((float)i + 0.5f) * ratio * 256.0f) - 128;
        const int low = position >> 8;
        if (juce::isPositiveAndBelow (low, last))
            taps[(size_t)i] = { low, low + 1, (uint32_t)(position & 255) };
        else
        {
            const int border = juce::jlimit (0, last, low);
            taps[(size_t)i] = { border, border, 0 };
        }
    }
    return taps;
}
} // namespace

juce::Image stretchSmoothly (const juce::Image& source, int width, int height)
{
    width = juce::jmax (1, width);
    height = juce::jmax (1, height);
    juce::Image result (juce::Image::ARGB, width, height, false);
    if (!source.isValid())
    {
        result.clear (result.getBounds());
        return result;
    }

    const auto argb = source.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData in (argb, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
    const auto columns = tapsAlong (width, in.width);
    const auto rows = tapsAlong (height, in.height);

    // One source row blended down the column, per byte: (256 - w) * upper + w * lower, at most 65280.
    const auto rowBytes = (size_t)in.width * 4;
    std::vector<uint16_t> blended (rowBytes);

    for (int y = 0; y < height; ++y)
    {
        const auto& row = rows[(size_t)y];
        const auto* upper = in.getLinePointer (row.first);
        const auto* lower = in.getLinePointer (row.second);
        const auto wLower = row.weight, wUpper = 256 - row.weight;
        for (size_t i = 0; i < rowBytes; ++i)
            blended[i] = (uint16_t)(wUpper * upper[i] + wLower * lower[i]);

        auto* target = out.getLinePointer (y);
        for (int x = 0; x < width; ++x)
        {
            const auto& column = columns[(size_t)x];
            const auto* left = blended.data() + (size_t)column.first * 4;
            const auto* right = blended.data() + (size_t)column.second * 4;
            const auto wRight = column.weight, wLeft = 256 - column.weight;
            for (int c = 0; c < 4; ++c)
                target[c] = (uint8_t)((wLeft * left[c] + wRight * right[c] + 32768u) >> 16);
            target += 4;
        }
    }
    return result;
}
