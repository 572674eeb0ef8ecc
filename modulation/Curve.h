#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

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

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Curve)
};
