#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws an image stretched into the top `half` rows of a destination as wide as itself, and again flipped
// about the destination's last row, with the same pixels as juce::Graphics::drawImageTransformed at medium
// resampling quality gives, on a context at the destination's origin, for the transforms
// scale (1, half / image height) and that followed by verticalFlip (height - 1). Those transforms keep each
// destination row on one source position, so a row is one weighted sum of two source rows, computed once for
// the whole row instead of per pixel. Both images must be ARGB and equally wide; otherwise it draws nothing and
// returns false. Draws only inside `area` of the destination (a context's clip). Keeps a row of scratch pixels
// between calls; message thread.
class MirroredStretch
{
public:
    bool draw (juce::Image& destination, const juce::Image& source, int half, juce::Rectangle<int> area);

private:
    juce::HeapBlock<juce::PixelARGB> row;
    int rowCapacity = 0;
};
