#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>

// Pictures from outside (a chosen file, a downloaded profile picture) are decoded only when they are regular files
// of at most maxBytes whose header declares at most maxSide pixels each way. Only PNG (IHDR) and JPEG (SOF) headers
// are read; anything else, or a header that cannot be read, is refused.
namespace PictureFileCheck
{
inline constexpr juce::int64 maxBytes = 32 * 1024 * 1024;
inline constexpr int maxSide = 4096;

// The width and height a PNG or JPEG file declares in its header; nothing when it is neither or is cut short.
std::optional<std::pair<int, int>> readDeclaredSize (const juce::File& file);

bool isAcceptable (const juce::File& file);
} // namespace PictureFileCheck
