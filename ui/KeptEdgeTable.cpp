/*
 * Turns a path into rows of crossings with coverage levels. build cuts the flattened lines into
 * bands and passes each crossing to add, which calls grow when a row is full; settle then sorts
 * each row through sortRow and turns winding steps into levels. All rows share one vector, each
 * with stride slots, and counts tells how many are in use. The spare vector serves both grow and
 * sortRow, which works because adding ends before settling begins.
 */
#include "ui/KeptEdgeTable.h"

#include <algorithm>

void KeptEdgeTable::build (juce::Rectangle<int> area, const juce::Path& path, const juce::AffineTransform& transform)
{
    bounds = area;
    const auto height = juce::jmax (0, area.getHeight());
    // Zero counts alone empty the table; items left from the last build are not read.
    counts.assign ((size_t) height, 0);
    if (stride == 0)
        stride = 32;
    if (items.size() < (size_t) height * (size_t) stride)
        items.resize ((size_t) height * (size_t) stride);

    // Each flattened line adds a crossing per sub-pixel row band it spans (at most a pixel row, fewer for
    // steep-sloped lines), at the line's x in the band's middle, in the arithmetic the renderer uses.
    const auto leftLimit = scale * area.getX(), rightLimit = scale * area.getRight();
    const auto topLimit = scale * area.getY(), heightLimit = scale * height;
    juce::PathFlatteningIterator line (path, transform);
    while (line.next())
    {
        auto y1 = juce::roundToInt (line.y1 * 256.0f);
        auto y2 = juce::roundToInt (line.y2 * 256.0f);
        if (y1 == y2)
            continue;
        y1 -= topLimit;
        y2 -= topLimit;
        // Kept before the swap, because startX belongs to the line's first point: on a rising line
        // the distance from it is negative.
        const auto startY = y1;
        auto winding = -1;
        if (y1 > y2)
        {
            std::swap (y1, y2);
            winding = 1;
        }
        // Clipped to the area's rows, so y1 / scale below is a valid index into counts.
        y1 = juce::jmax (y1, 0);
        y2 = juce::jmin (y2, heightLimit);
        if (y1 >= y2)
            continue;

        const double startX = 256.0f * line.x1;
        const double slope = (line.x2 - line.x1) / (line.y2 - line.y1);
        // slope is x per y: 0 gives bands of 256, 3 gives 256 / 4 = 64, or four crossings a row.
        const auto stepSize = juce::jlimit (1, 256, 256 / (1 + (int) std::abs (slope)));
        do
        {
            // A band also ends at its pixel row's edge: from y1 = 200 it is at most 56 high.
            const auto step = juce::jmin (stepSize, y2 - y1, 256 - (y1 & 255));
            auto x = juce::roundToInt (startX + slope * ((y1 + (step >> 1)) - startY));
            // Crossings outside are moved to the edge, not dropped, since they still change the
            // winding of what lies to their right.
            x = x < leftLimit ? leftLimit : (x >= rightLimit ? rightLimit - 1 : x);
            add (x, y1 / scale, winding * step);
            y1 += step;
        } while (y1 < y2);
    }

    settle (path.isUsingNonZeroWinding());
}

void KeptEdgeTable::add (int x, int row, int winding)
{
    auto& count = counts[(size_t) row];
    // grow changes stride, so it must run before the slot's index is worked out.
    if (count >= stride)
        grow (count + 1);
    items[(size_t) row * (size_t) stride + (size_t) count] = { x, winding };
    ++count;
}

void KeptEdgeTable::grow (int needed)
{
    const auto wider = juce::jmax (needed, stride * 2);
    spare.resize (counts.size() * (size_t) wider);
    for (size_t y = 0; y < counts.size(); ++y)
        std::copy_n (items.data() + y * (size_t) stride, counts[y], spare.data() + y * (size_t) wider);
    items.swap (spare);
    stride = wider;
}

void KeptEdgeTable::sortRow (Item* row, int count)
{
    // The runs the crossings came in, those falling turned round.
    runs.clear();
    // For x = 1 4 9 7 3 the runs start at 0 and 3, and the second is turned to 3 7. Items of equal
    // x may change places, since settle adds them up.
    for (int i = 0; i < count;)
    {
        runs.push_back (i);
        auto j = i + 1;
        if (j < count && row[j].x < row[i].x)
        {
            while (j + 1 < count && row[j + 1].x < row[j].x)
                ++j;
            std::reverse (row + i, row + ++j);
        }
        else
            while (j < count && row[j].x >= row[j - 1].x)
                ++j;
        i = j;
    }
    if (runs.size() < 2)
        return;

    const auto byX = [] (const Item& a, const Item& b) { return a.x < b.x; };
    // Crossings in many short runs are sorted outright; merging pays where there are few.
    if (runs.size() > 16)
    {
        std::sort (row, row + count, byX);
        return;
    }

    // Neighbouring runs merged pairwise, back and forth between the row and the spare room.
    if (spare.size() < (size_t) count)
        spare.resize ((size_t) count);
    auto* from = row;
    auto* to = spare.data();
    // The end is added as a last mark, so two entries mean one sorted run.
    runs.push_back (count);
    while (runs.size() > 2)
    {
        size_t kept = 0;
        for (size_t r = 0; r + 1 < runs.size(); r += 2)
        {
            const auto begin = runs[r], middle = runs[r + 1];
            // A run without a partner merges with an empty range, which just copies it.
            const auto end = r + 2 < runs.size() ? runs[r + 2] : middle;
            std::merge (from + begin, from + middle, from + middle, from + end, to + begin, byX);
            runs[kept++] = begin;
        }
        runs[kept++] = count;
        runs.resize (kept);
        std::swap (from, to);
    }
    // After an odd number of passes the result lies in the spare room.
    if (from != row)
        std::copy_n (from, count, row);
}

void KeptEdgeTable::settle (bool nonZeroWinding)
{
    // From crossings to levels: sorted, those at one x as one, each holding the winding's level up to the next.
    for (size_t y = 0; y < counts.size(); ++y)
    {
        const auto count = counts[y];
        if (count == 0)
            continue;
        auto* row = items.data() + y * (size_t) stride;
        sortRow (row, count);

        const auto* read = row;
        const auto* const end = row + count;
        auto* write = row;
        int winding = 0;
        while (read < end)
        {
            const auto x = read->x;
            for (; read < end && read->x == x; ++read)
                winding += read->level;

            // With even-odd filling 256 gives 255, 384 gives 127 and 512 gives 0; with non-zero
            // winding all three give 255.
            auto level = std::abs (winding);
            if (level / scale != 0)
            {
                if (nonZeroWinding)
                    level = 255;
                else
                {
                    level &= 511;
                    if (level / scale != 0)
                        level = 511 - level;
                }
            }
            *write++ = { x, level };
        }
        // At least one item was written, so write - 1 exists; its level is cleared because nothing
        // is covered after the last crossing.
        counts[y] = (int) (write - row);
        (write - 1)->level = 0;
    }
}
