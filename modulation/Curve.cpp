/*
 * Evaluates, draws and stores a curve made of breakpoints. Evaluation goes through pieceAt, which
 * finds the constant or segment that holds at a position, and the piece then computes the value.
 * It relies on points sorted by x, so loading and redrawing sort before they sample the curve. The
 * member functions that walk or restructure the list take its re-entrant lock and may call each
 * other while holding it; the static evaluators leave locking to their caller.
 */
#include "modulation/Curve.h"

#include <cmath>
#include <limits>

namespace
{
struct ByPosition
{
    static int compareElements (const CurvePoint* a, const CurvePoint* b) noexcept
    {
        return a->x < b->x ? -1 : (b->x < a->x ? 1 : 0);
    }
};
} // namespace

void CurvePoint::saveToTree (juce::ValueTree child) const
{
    child.setProperty ("x", x, nullptr);
    child.setProperty ("y", y, nullptr);
    child.setProperty ("active", active, nullptr);
    child.setProperty ("curve_x", curve_x, nullptr);
    child.setProperty ("curve_y", curve_y, nullptr);
    child.setProperty ("curveType", curveType, nullptr);
}

void CurvePoint::loadFromTree (const juce::ValueTree& child)
{
    // Text such as "nan" or "inf" parses to a non-finite number: such a value keeps the field as it is.
    const auto readFinite = [&child] (const char* key, float& field)
    {
        const auto v = (double) child.getProperty (key, (double) field);
        // The range test comes before the cast, because a finite double such as 1e300 does not fit
        // a float.
        if (std::isfinite (v) && std::abs (v) <= (double) std::numeric_limits<float>::max())
            field = (float) v;
    };
    readFinite ("x", x);
    readFinite ("y", y);
    active = (bool) child.getProperty ("active", active);
    readFinite ("curve_x", curve_x);
    readFinite ("curve_y", curve_y);
    // Read as a double so that non-finite or huge values are rejected before the cast to int; the
    // type then stays as it was.
    const auto type = (double) child.getProperty ("curveType", curveType);
    if (std::isfinite (type) && std::abs (type) < 1.0e9)
        curveType = (int) type;
}

//==============================================================================
Curve::Curve()
{
    addPoint (0.0f, 0.0f);
    addPoint (1.0f, 1.0f);
    rebuildPath (0.0f, 1.0f);
}

Curve::~Curve() = default;

CurvePoint* Curve::addPoint (float x, float y)
{
    auto* point = new CurvePoint();
    point->x = x;
    point->y = y;
    return points.add (point);
}

float Curve::evaluate (const CurvePoint* const* sorted, int count, float x) noexcept
{
    Scan fromTheStart;
    return evaluate (sorted, count, x, fromTheStart);
}

float Curve::evaluate (const CurvePoint* const* sorted, int count, float x, Scan& scan) noexcept
{
    return pieceAt (sorted, count, x, scan).valueAt (x);
}

Curve::Piece Curve::pieceAt (const CurvePoint* const* sorted, int count, float x, Scan& scan) noexcept
{
    constexpr auto beyond = std::numeric_limits<float>::infinity();
    Piece piece;
    if (count <= 0)
        return piece;
    const auto& first = *sorted[0];
    if (x <= first.x)
    {
        piece.constant = first.y;
        // The bound is exclusive while x equal to the first point still belongs here, so it is the
        // next float above that point.
        piece.until = std::nextafter (first.x, beyond);
        return piece;
    }
    const auto& last = *sorted[count - 1];
    if (x >= last.x)
    {
        piece.constant = last.y;
        return piece;
    }

    // The segment ends at the first point strictly beyond x, so equal positions never divide by zero. The points
    // a scan for a lower position passed lie at or before x too: such a scan goes on from where it stopped.
    if (!(x >= scan.x) || scan.end < 1 || scan.end >= count)
        scan.end = 1;
    scan.x = x;
    // With points at 0, 0.5, 0.5 and 1, x = 0.5 moves end from 1 to 3, so the segment starts at
    // the later of the two equal points and the curve jumps there. As x is below the last point,
    // the segment's end lies beyond x and its width is above 0.
    auto end = scan.end;
    while (end < count - 1 && sorted[end]->x <= x)
        ++end;
    scan.end = end;

    // Later positions stay in the segment until they reach its end point or the last point.
    const auto& a = *sorted[end - 1];
    const auto& b = *sorted[end];
    piece.type = a.curveType;
    piece.constant = 1.0f;
    piece.ax = a.x;
    piece.width = b.x - a.x;
    piece.ay = a.y;
    piece.rise = b.y - a.y;
    piece.bend = a.curve_y;
    if (b.x < piece.until)
        piece.until = b.x;
    // Changes nothing in a sorted list; it matters when a point's x was edited before the next
    // sort, since the last point's test above takes precedence.
    if (last.x < piece.until)
        piece.until = last.x;
    return piece;
}

float Curve::getValueAt (float x) const
{
    const juce::ScopedLock lock (points.getLock());
    return evaluate (points.data(), points.size(), x);
}

float Curve::getValueAt (float x, bool remember)
{
    if (remember)
        position = x;
    return static_cast<const Curve&> (*this).getValueAt (x);
}

void Curve::deleteAllPoints()
{
    const juce::ScopedLock lock (points.getLock());
    points.clear();
}

void Curve::sortPoints()
{
    const juce::ScopedLock lock (points.getLock());
    ByPosition comparator;
    points.sort (comparator, true);
}

void Curve::rebuildPath (float from, float to)
{
    const juce::ScopedLock lock (points.getLock());
    displayPath.clear();
    // An empty curve leaves the path cleared and sends no change.
    if (points.isEmpty())
        return;
    if (points.size() > 1)
        sortPoints();

    constexpr int steps = 500;
    for (int k = 0; k < steps; ++k)
    {
        // Over 0 to 1 the samples step by 0.002, from 0 to 0.998. Drawing 1 - v puts high values
        // at the top, as y grows downwards on screen.
        const auto x = from + (to - from) * (float) k / (float) steps;
        const auto v = getValueAt (x);
        if (k == 0)
            displayPath.startNewSubPath (x, 1.0f - v);
        else
            displayPath.lineTo (x, 1.0f - v);
    }
    sendChangeMessage();
}

void Curve::saveToTree (juce::ValueTree tree)
{
    // Children of an earlier, longer save would otherwise remain beside the new points.
    tree.removeAllChildren (nullptr);
    const juce::ScopedLock lock (points.getLock());
    tree.setProperty ("numPts", points.size(), nullptr);
    tree.setProperty ("windowLength", windowLength, nullptr);
    for (int i = 0; i < points.size(); ++i)
        points.getUnchecked (i)->saveToTree (tree.getOrCreateChildWithName ("pt" + juce::String (i), nullptr));
}

void Curve::loadFromTree (juce::ValueTree tree)
{
    const juce::ScopedLock lock (points.getLock());
    windowLength = (float) tree.getProperty ("windowLength", 1.0);
    const auto stored = (double) tree.getProperty ("numPts", points.size());
    // Clamped as a double before the cast: 5000 becomes 1024 and -3 becomes 0, while a non-finite
    // count keeps the present number of points.
    const auto n = std::isfinite (stored) ? (int) juce::jlimit (0.0, (double) maxStoredPoints, stored) : points.size();

    while (points.size() < n)
        points.add (new CurvePoint());
    while (points.size() > n)
    {
        if (points.size() > 1)
            points.removeLast();
        else
            points.clear();
    }

    for (int i = 0; i < n; ++i)
        points.getUnchecked (i)->loadFromTree (tree.getOrCreateChildWithName ("pt" + juce::String (i), nullptr));

    // Stored points may be in any order; this sorts them before the lock is released, so
    // evaluation under the lock finds them ascending.
    rebuildPath (0.0f, 1.0f);
}
