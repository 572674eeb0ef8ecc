#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// The renderer's edge table of a path (juce::EdgeTable (area, path, transform)), built into storage kept from
// frame to frame: the same crossings, the same levels row by row, and iterate() calls a callback exactly as
// EdgeTable::iterate does. The renderer's table guesses its row size from the path's length, copies itself whole
// each time a row outgrows that, and sorts every row from scratch; this one keeps the room earlier frames needed
// and sorts a row by merging the runs its crossings arrive in: a path drawn from left to right adds a row's
// crossings in order, and its stroke's outline in one run each way. Message thread.
class KeptEdgeTable
{
public:
    void build (juce::Rectangle<int> area, const juce::Path& path, const juce::AffineTransform& transform = {});

    template <class Callback>
    void iterate (Callback& callback) const noexcept
    {
        for (int y = 0; y < bounds.getHeight(); ++y)
        {
            const auto count = counts[(size_t) y];
            if (count < 2)
                continue;
            const auto* item = items.data() + (size_t) y * (size_t) stride;
            const auto* const last = item + count - 1;
            auto x = item->x;
            int accumulated = 0;
            callback.setEdgeTableYPos (bounds.getY() + y);

            for (; item != last; ++item)
            {
                const auto level = item->level, endX = item[1].x;
                const auto endPixel = endX / scale;
                if (endPixel == x / scale)
                {
                    // Inside one pixel: kept for the pixel's total.
                    accumulated += (endX - x) * level;
                }
                else
                {
                    // The first pixel with whatever the pixel gathered before, then the whole pixels up to the
                    // next crossing, whose pixel starts a new total.
                    accumulated += (scale - (x & 0xff)) * level;
                    accumulated /= scale;
                    x /= scale;
                    if (accumulated > 0)
                    {
                        if (accumulated >= 255)
                            callback.handleEdgeTablePixelFull (x);
                        else
                            callback.handleEdgeTablePixel (x, accumulated);
                    }
                    if (level > 0)
                    {
                        const auto run = endPixel - ++x;
                        if (run > 0)
                            callback.handleEdgeTableLine (x, run, level);
                    }
                    accumulated = (endX & 0xff) * level;
                }
                x = endX;
            }

            accumulated /= scale;
            if (accumulated > 0)
            {
                x /= scale;
                if (accumulated >= 255)
                    callback.handleEdgeTablePixelFull (x);
                else
                    callback.handleEdgeTablePixel (x, accumulated);
            }
        }
    }

private:
    static constexpr int scale = 256; // sub-pixel steps a pixel

    struct Item
    {
        int x, level;
    };

    void add (int x, int row, int winding);
    void grow (int needed);
    void sortRow (Item* row, int count);
    void settle (bool nonZeroWinding);

    juce::Rectangle<int> bounds;
    int stride = 0;
    std::vector<int> counts;
    std::vector<Item> items, spare;
    std::vector<int> runs;
};
