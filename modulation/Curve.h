#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <limits>

// One control point of a Curve. The bend fields shape the segment that starts at this point.
struct CurvePoint
{
    bool active = false;
    float x = 0.5f;
    float y = 0.5f;
    float curve_x = 0.5f; // where the bend handle is drawn, as a fraction of the segment's width
    float curve_y = 0.5f; // the quadratic's middle control value: 0.5 is straight
    int curveType = 1;    // 0 straight, 1 bent; any other type evaluates as the constant 1

    void saveToTree (juce::ValueTree child) const;
    // Each property defaults to the point's present value.
    void loadFromTree (const juce::ValueTree& child);
};

// An editable breakpoint curve in the unit square. The owners and the editor work on `points` directly under
// its lock (re-entrant); the fields of a point may be written without it. Every rebuildPath that found a point
// broadcasts a change.
class Curve : public juce::ChangeBroadcaster
{
public:
    Curve();
    ~Curve() override;

    // The value at x: the end values outside the points, 0 for a curve without points. Takes the lock, so it
    // is for the editing side: the audio thread evaluates under a try-lock with evaluate.
    float getValueAt (float x) const;
    // As above, also storing x into position when remember is set (the play position a view marks).
    float getValueAt (float x, bool remember);

    // Sorts the points, redraws displayPath over from..to and broadcasts a change.
    void rebuildPath (float from = 0.0f, float to = 1.0f);

    // Sorts by ascending x; points with equal x keep their order.
    void sortPoints();

    // Deletes every point (the curve then evaluates to 0 and draws nothing).
    void deleteAllPoints();

    // Appends a new point at (x, y) (put in place by the next sort) and returns it.
    CurvePoint* addPoint (float x, float y);

    const juce::CriticalSection& getLock() const noexcept { return points.getLock(); }

    void saveToTree (juce::ValueTree tree);
    // Reads at most maxStoredPoints points; missing keys and non-finite numbers keep the present values, and
    // missing "pt" children are created in the tree read.
    void loadFromTree (juce::ValueTree tree);

    // The most points a stored curve may bring: the audio thread scans the points for every sample.
    static constexpr int maxStoredPoints = 1024;

    juce::OwnedArray<CurvePoint, juce::CriticalSection> points;
    juce::Path displayPath;
    float position = 0.0f;
    float windowLength = 1.0f;

    // The value of a sorted point list at x, without the lock (the caller holds it).
    static float evaluate (const CurvePoint* const* sorted, int count, float x) noexcept;

    // Where the last scan of a run of evaluations ended: end is the point it stopped at, and every point from
    // 1 up to end - 1 lies at or before x, the position it was made for.
    struct Scan
    {
        int end = 1;
        float x = -std::numeric_limits<float>::infinity();
    };
    // As above, for positions that mostly rise (a block's sweep over the curve): a position at or beyond the last
    // scan's resumes that scan, which finds the same point as a scan from the start; a lower one starts again.
    static float evaluate (const CurvePoint* const* sorted, int count, float x, Scan& scan) noexcept;

    // The rule evaluate follows at x, which holds for every position from x up to, not including, until: a
    // constant value, or the segment that starts at point a (type 0 straight, 1 bent) and spans width.
    struct Piece
    {
        int type = -1;
        float constant = 0.0f;
        float until = std::numeric_limits<float>::infinity();
        float ax = 0.0f, width = 1.0f, ay = 0.0f, rise = 0.0f, bend = 0.5f;

        bool isConstant() const noexcept { return type != 0 && type != 1; }
        // The constant, or the segment's value at x.
        float valueAt (float x) const noexcept
        {
            if (isConstant())
                return constant;
            const auto t = (x - ax) / width;
            return valueAtFraction (type == 1 ? juce::jlimit (0.0f, 1.0f, t) : t);
        }
        // The segment's value at the fraction t of its width (within 0..1 for a bent segment).
        float valueAtFraction (float t) const noexcept
        {
            return type == 0 ? ay + rise * t : ay + rise * (2.0f * bend * (t - t * t) + t * t);
        }
    };
    static Piece pieceAt (const CurvePoint* const* sorted, int count, float x, Scan& scan) noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Curve)
};
