#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

// Draws an image stretched into the top `half` rows of a destination as wide as itself, and again flipped
// about the destination's last row, with the same pixels as juce::Graphics::drawImageTransformed at medium
// resampling quality gives, on a context at the destination's origin, for the transforms
// scale (1, half / image height) and that followed by verticalFlip (height - 1). Those transforms keep each
// destination row on one source position, so a row is one weighted sum of two source rows, computed once for
// the whole row instead of per pixel. Both images must be ARGB and equally wide; otherwise it draws nothing and
// returns false. Draws only inside `area` of the destination (a context's clip). Keeps its scratch rows between
// calls; message thread.
class MirroredStretch
{
public:
    // With `under`, an opaque pixel, the pixels are those of filling `area` with it first: the rows whose every
    // pixel the first draw to reach them reaches are not filled, each of their pixels being blended over `under`
    // itself (or replaced by an opaque one).
    // With `under`, rowDone (if any) is called with each row of `area` as soon as it holds its last pixels, while
    // they are still at hand, in no particular order.
    bool draw (juce::Image& destination, const juce::Image& source, int half, juce::Rectangle<int> area,
               std::optional<juce::PixelARGB> under = std::nullopt, const std::function<void (int)>& rowDone = {});

private:
    juce::HeapBlock<juce::PixelARGB> row;
    juce::HeapBlock<juce::uint8> rowStates;
    int rowCapacity = 0, stateCapacity = 0;
};
