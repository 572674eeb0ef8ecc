#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// Draws an image stretched into the top `half` rows of a destination as wide as itself, and again flipped
// about the destination's last row, with the same pixels as juce::Graphics::drawImageTransformed at medium
// resampling quality gives, on a context at the destination's origin, for the transforms
// scale (1, half / image height) and that followed by verticalFlip (height - 1). Those transforms keep each
// destination row on one source position, so a row is one weighted sum of two source rows, computed once for
// the whole row instead of per pixel, and once for the two rows of the halves that take the same source position.
// Both images must be ARGB and equally wide; otherwise it draws nothing and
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

    // A run of an edge table's row, as the table hands it to a callback, and a row's runs in a list of them.
    struct Run
    {
        enum Kind : juce::uint8
        {
            pixel,
            pixelFull,
            line,
            lineFull
        };
        Kind kind;
        int x, count, level;
    };
    struct RowRuns
    {
        int y, first, count;
    };

private:
    // What each of the two draws reaches, row by row, kept to lay its rows in any order.
    struct Draw
    {
        std::vector<Run> runs;
        std::vector<RowRuns> rows;
        juce::AffineTransform inverse;
    };
    Draw draws[2];
    std::vector<std::pair<int, int>> secondBySource; // the second draw's rows by the source row they sample
    std::vector<juce::uint8> secondLaid;
    juce::HeapBlock<juce::PixelARGB> row;
    juce::HeapBlock<juce::uint8> rowStates;
    int rowCapacity = 0, stateCapacity = 0;
};
