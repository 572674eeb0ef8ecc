/*
 * Checks Curve as a list of points that is evaluated by position, sorted and drawn by rebuildPath,
 * and stored in a ValueTree. A point's type and bend shape the segment that starts at it, and
 * positions outside the points take the nearest end's value. Evaluation works on the list as it
 * stands, so tests that put points in directly get no sorting until they call rebuildPath. The
 * loading tests feed counts and values that are missing, too large or not finite, and check which
 * of the curve's old contents survive.
 */
#include "modulation/Curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace curve_test
{

namespace
{
// Replaces the two default points with copies, in the order given and without sorting, so a test
// can set up an unsorted or empty list.
void setPoints (Curve& curve, std::initializer_list<CurvePoint> points)
{
    const juce::ScopedLock lock (curve.getLock());
    curve.points.clear();
    for (const auto& p : points)
        curve.points.add (new CurvePoint (p));
}

// The defaults give a bent segment with its bend at the centre, which evaluates as a straight
// line: from 0.2 to 0.6 it gives 0.4 halfway.
CurvePoint point (float x, float y, int type = 1, float bend = 0.5f)
{
    CurvePoint p;
    p.x = x;
    p.y = y;
    p.curveType = type;
    p.curve_y = bend;
    return p;
}
} // namespace

TEST (Curve, EvaluatesStraightBentAndUnknownSegments)
{
    Curve curve;
    EXPECT_EQ (curve.points.size(), 2);
    for (float x : { 0.0f, 0.3f, 0.77f, 1.0f })
        EXPECT_NEAR (curve.getValueAt (x), x, 1e-6f);
    // Positions outside 0 to 1 take the end values and are not extrapolated.
    EXPECT_EQ (curve.getValueAt (-1.0f), 0.0f);
    EXPECT_EQ (curve.getValueAt (2.0f), 1.0f);

    // Bend 0 pulls the midpoint down to a quarter of the rise, giving 0.3; bend 1 lifts it to
    // three quarters, giving 0.5.
    setPoints (curve, { point (0.0f, 0.2f, 1, 0.0f), point (1.0f, 0.6f) });
    EXPECT_NEAR (curve.getValueAt (0.5f), 0.2f + 0.25f * 0.4f, 1e-6f);
    setPoints (curve, { point (0.0f, 0.2f, 1, 1.0f), point (1.0f, 0.6f) });
    EXPECT_NEAR (curve.getValueAt (0.5f), 0.2f + 0.75f * 0.4f, 1e-6f);
    // Type 2 yields 1 whatever the y of its two points, here 0.2 and 0.6.
    setPoints (curve, { point (0.0f, 0.2f, 2), point (0.5f, 0.6f) });
    EXPECT_EQ (curve.getValueAt (0.25f), 1.0f);

    setPoints (curve, { point (0.4f, 0.7f) });
    EXPECT_EQ (curve.getValueAt (0.1f), 0.7f);
    EXPECT_EQ (curve.getValueAt (0.9f), 0.7f);

    // With no points there is no end value to take, and the result is 0.
    setPoints (curve, {});
    EXPECT_EQ (curve.getValueAt (0.5f), 0.0f);
}

TEST (Curve, SortKeepsTheOrderOfEqualPositions)
{
    Curve curve;
    // The y values at 0.5 are neither rising nor falling (0.1, 0.9, 0.4), so a sort that also
    // compared y, or that reversed ties, would change their order.
    setPoints (curve, { point (1.0f, 1.0f), point (0.5f, 0.1f), point (0.5f, 0.9f), point (0.0f, 0.0f),
                        point (1.0f, 0.95f), point (0.5f, 0.4f) });
    curve.rebuildPath (0.0f, 1.0f);
    const float expected[][2] = { { 0, 0 }, { 0.5f, 0.1f }, { 0.5f, 0.9f }, { 0.5f, 0.4f }, { 1, 1 }, { 1, 0.95f } };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (curve.points[i]->x, expected[i][0]) << i;
        EXPECT_EQ (curve.points[i]->y, expected[i][1]) << i;
    }
    // The segment that holds x = 0.5 starts at the last point there; the last point decides at the end.
    EXPECT_NEAR (curve.getValueAt (0.5f), 0.4f, 1e-6f);
    EXPECT_EQ (curve.getValueAt (1.0f), 0.95f);
    EXPECT_FALSE (curve.displayPath.isEmpty());
}

TEST (Curve, SavesAndLoadsItsPoints)
{
    Curve curve;
    setPoints (curve, { point (0.0f, 0.1f), point (0.3f, 0.8f, 0, 0.2f), point (1.0f, 0.5f) });
    // Both values differ from what a new curve has, so finding them after the load shows that they
    // were stored.
    curve.points[1]->active = true;
    curve.windowLength = 2.5f;
    juce::ValueTree tree ("curve");
    curve.saveToTree (tree);
    EXPECT_EQ ((int) tree.getProperty ("numPts"), 3);
    EXPECT_EQ (tree.getNumChildren(), 3);
    EXPECT_EQ ((int) tree.getChildWithName ("pt1").getProperty ("curveType"), 0);

    Curve loaded;
    loaded.loadFromTree (tree);
    ASSERT_EQ (loaded.points.size(), 3);
    EXPECT_EQ (loaded.windowLength, 2.5f);
    EXPECT_TRUE (loaded.points[1]->active);
    EXPECT_EQ (loaded.points[1]->curve_y, 0.2f);
    // Exact equality is meant: the tree must hand back the floats without rounding.
    for (float x : { 0.1f, 0.5f, 0.9f })
        EXPECT_EQ (loaded.getValueAt (x), curve.getValueAt (x));

    // Seven points from three children: the rest are new points at (0.5, 0.5), their children created.
    tree.setProperty ("numPts", 7, nullptr);
    loaded.loadFromTree (tree);
    EXPECT_EQ (loaded.points.size(), 7);
    EXPECT_EQ (tree.getNumChildren(), 7);
    // A count of 0 is valid and empties the curve, unlike a missing count, which keeps the points.
    tree.setProperty ("numPts", 0, nullptr);
    loaded.loadFromTree (tree);
    EXPECT_TRUE (loaded.points.isEmpty());
}

TEST (Curve, EvaluationTable)
{
    Curve curve;
    for (float x : { 0.0f, 0.3f, 0.75f, 1.0f })
        EXPECT_NEAR (curve.getValueAt (x), x, 1e-6f);

    // One evaluation: the points to install, the position to ask for and the value expected there.
    struct Case
    {
        std::vector<CurvePoint> points;
        float x, expected;
    };
    // The rise is 0.4 in the two-point rows. Straight at 0.25 gives 0.2 + 0.25 * 0.4 = 0.3; at the
    // midpoint, bends 0, 1 and 0.5 give 0.3, 0.5 and 0.4. Before x = 0.2 and after x = 0.8 the
    // nearest point's y holds.
    const Case cases[] = {
        { { point (0.2f, 0.4f), point (0.8f, 0.6f) }, 0.1f, 0.4f },
        { { point (0.2f, 0.4f), point (0.8f, 0.6f) }, 0.9f, 0.6f },
        { { point (0.5f, 0.7f) }, 0.0f, 0.7f },
        { { point (0.5f, 0.7f) }, 1.0f, 0.7f },
        { { point (0.0f, 0.2f, 0), point (1.0f, 0.6f) }, 0.25f, 0.3f },
        { { point (0.0f, 0.2f, 1, 0.0f), point (1.0f, 0.6f) }, 0.5f, 0.3f },
        { { point (0.0f, 0.2f, 1, 1.0f), point (1.0f, 0.6f) }, 0.5f, 0.5f },
        { { point (0.0f, 0.2f, 1, 0.5f), point (1.0f, 0.6f) }, 0.5f, 0.4f },
        { { point (0.0f, 0.2f, 2), point (1.0f, 0.6f) }, 0.5f, 1.0f },
        { {}, 0.4f, 0.0f },
    };
    for (const auto& c : cases)
    {
        {
            const juce::ScopedLock lock (curve.getLock());
            curve.deleteAllPoints();
            for (const auto& p : c.points)
                curve.points.add (new CurvePoint (p));
        }
        EXPECT_NEAR (curve.getValueAt (c.x), c.expected, 1e-6f) << c.points.size() << " points at " << c.x;
    }

    // Two points at 0.5 form a segment of no width, where interpolating would divide by zero.
    // Either point's value is accepted here; the sorting test pins down which one it is.
    setPoints (curve, { point (0, 0), point (0.5f, 0.1f), point (0.5f, 0.9f), point (1, 1) });
    const auto v = curve.getValueAt (0.5f);
    EXPECT_TRUE (std::isfinite (v));
    EXPECT_TRUE (v == 0.1f || v == 0.9f) << v;

    // The remembering form stores the play position.
    curve.getValueAt (0.3f, true);
    EXPECT_EQ (curve.position, 0.3f);
    curve.getValueAt (0.6f, false);
    EXPECT_EQ (curve.position, 0.3f);
}

namespace
{
// Counts delivered callbacks. JUCE sends change messages asynchronously and merges pending ones,
// so the count is meaningful only after the message loop has run.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

void pump()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}
} // namespace

TEST (Curve, PathHas500PointsAndChangesOnlyWithPoints)
{
    Curve curve;
    ChangeCounter changes;
    curve.addChangeListener (&changes);
    // Delivers anything still pending from the set-up, so the count below starts from zero for the
    // rebuild alone.
    pump();
    changes.count = 0;

    curve.rebuildPath (0.0f, 1.0f);
    juce::Path::Iterator it (curve.displayPath);
    int count = 0;
    float lastX = -1.0f;
    while (it.next())
    {
        ++count;
        // The path's y axis points down, so the identity curve is drawn as 1 - x.
        EXPECT_NEAR (it.y1, 1.0f - it.x1, 1e-6f);
        lastX = it.x1;
    }
    EXPECT_EQ (count, 500);
    // The 500 points are 1/500 apart starting at 0, so the last lies at 499/500 = 0.998 and not at
    // 1.
    EXPECT_NEAR (lastX, 0.998f, 1e-6f);
    pump();
    EXPECT_EQ (changes.count, 1);

    // Without points the rebuild clears the path but announces no change, so the count stays at 1.
    curve.deleteAllPoints();
    curve.rebuildPath (0.0f, 1.0f);
    EXPECT_TRUE (curve.displayPath.isEmpty());
    pump();
    EXPECT_EQ (changes.count, 1);
    // The listener is declared after the curve and so is destroyed first; removing it keeps the
    // curve from holding a dangling pointer.
    curve.removeChangeListener (&changes);
}

TEST (Curve, TreeFormatKeepsOrderAndRemovesStrangers)
{
    Curve curve;
    juce::ValueTree tree ("curve");
    // Saving owns the tree's children: one that is not a point is removed, not kept beside them.
    tree.appendChild (juce::ValueTree ("unrelated"), nullptr);
    curve.saveToTree (tree);
    EXPECT_FALSE (tree.getChildWithName ("unrelated").isValid());
    ASSERT_EQ (tree.getNumProperties(), 2);
    EXPECT_EQ (tree.getPropertyName (0).toString(), "numPts");
    EXPECT_EQ (tree.getPropertyName (1).toString(), "windowLength");
    ASSERT_EQ (tree.getNumChildren(), 2);
    // The order is checked as well as the names, so adding or moving a property in saveToTree
    // shows up here.
    const char* keys[] = { "x", "y", "active", "curve_x", "curve_y", "curveType" };
    for (int i = 0; i < 2; ++i)
    {
        const auto child = tree.getChild (i);
        EXPECT_EQ (child.getType().toString(), "pt" + juce::String (i));
        ASSERT_EQ (child.getNumProperties(), 6);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ (child.getPropertyName (k).toString(), keys[k]);
    }
}

TEST (Curve, LoadsBadAndPartialTrees)
{
    // The y values of the first four points differ from those in fiveChildren, so a check can tell
    // a kept point from a loaded one.
    const auto fivePoints = []
    {
        auto curve = std::make_unique<Curve>();
        setPoints (*curve, { point (0, 0.1f), point (0.25f, 0.2f), point (0.5f, 0.3f), point (0.75f, 0.4f), point (1, 0.5f) });
        return curve;
    };
    const auto fiveChildren = []
    {
        auto source = std::make_unique<Curve>();
        setPoints (*source, { point (0, 0.9f), point (0.2f, 0.8f), point (0.4f, 0.7f), point (0.6f, 0.6f), point (0.8f, 0.5f) });
        juce::ValueTree tree ("curve");
        source->saveToTree (tree);
        return tree;
    };

    {
        auto curve = fivePoints();
        auto tree = fiveChildren();
        // The count wins over the number of children: the first three are loaded and the other two
        // are ignored.
        tree.setProperty ("numPts", 3, nullptr);
        curve->loadFromTree (tree);
        ASSERT_EQ (curve->points.size(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR (curve->points[i]->y, 0.9f - 0.1f * (float) i, 1e-6f) << i;
    }
    {
        auto curve = fivePoints();
        auto tree = fiveChildren();
        tree.setProperty ("numPts", 7, nullptr);
        curve->loadFromTree (tree);
        ASSERT_EQ (curve->points.size(), 7);
        int fresh = 0;
        // None of the five saved children has x = 0.5, so a match must be a point made with
        // default values.
        for (auto* p : curve->points)
            if (p->x == 0.5f && p->y == 0.5f && p->curve_y == 0.5f && p->curveType == 1)
                ++fresh;
        EXPECT_EQ (fresh, 2);
        EXPECT_TRUE (tree.getChildWithName ("pt5").isValid());
        EXPECT_TRUE (tree.getChildWithName ("pt6").isValid());
        // The load adds the missing children but leaves them without properties.
        EXPECT_EQ (tree.getChildWithName ("pt6").getNumProperties(), 0);
    }
    {
        auto curve = fivePoints();
        curve->windowLength = 3.0f;
        juce::ValueTree empty ("curve");
        // Without a count the five points stay, yet the missing window length falls back to 1
        // instead of keeping 3.
        curve->loadFromTree (empty);
        ASSERT_EQ (curve->points.size(), 5);
        EXPECT_EQ (curve->points[4]->y, 0.5f);
        EXPECT_EQ (curve->windowLength, 1.0f);
    }
    {
        auto curve = fivePoints();
        juce::ValueTree tree ("curve");
        // A negative count is treated as 0 and empties the curve.
        tree.setProperty ("numPts", -5, nullptr);
        curve->loadFromTree (tree);
        EXPECT_TRUE (curve->points.isEmpty());
        EXPECT_EQ (curve->getValueAt (0.4f), 0.0f);
    }
    {
        auto curve = fivePoints();
        juce::ValueTree tree ("curve");
        // The bound applies before points or children are made, so a damaged count cannot exhaust
        // memory.
        tree.setProperty ("numPts", 1000000000, nullptr);
        curve->loadFromTree (tree);
        EXPECT_EQ (curve->points.size(), Curve::maxStoredPoints);
        EXPECT_EQ (Curve::maxStoredPoints, 1024);
    }
    // Counts from text: the parser reads "nan" and "inf" as numbers. A count that is not finite keeps the points;
    // a huge finite one is bounded.
    for (const auto& [text, expected] : { std::pair<const char*, int> { "nan", 5 }, { "inf", 5 }, { "-inf", 5 },
                                          { "1e300", Curve::maxStoredPoints }, { "2", 2 } })
    {
        auto curve = fivePoints();
        auto tree = fiveChildren();
        tree.setProperty ("numPts", text, nullptr);
        curve->loadFromTree (tree);
        EXPECT_EQ (curve->points.size(), expected) << text;
        EXPECT_LE (tree.getNumChildren(), Curve::maxStoredPoints) << text;
    }
    {
        auto curve = fivePoints();
        auto tree = fiveChildren();
        auto pt0 = tree.getChildWithName ("pt0");
        // A value that is not finite is skipped on its own, and the point keeps what it had: y
        // stays 0.1, where the child originally held 0.9.
        pt0.setProperty ("x", "nan", nullptr);
        pt0.setProperty ("y", "inf", nullptr);
        pt0.setProperty ("curve_y", "-inf", nullptr);
        curve->loadFromTree (tree);
        ASSERT_EQ (curve->points.size(), 5);
        EXPECT_EQ (curve->points[0]->x, 0.0f);
        EXPECT_EQ (curve->points[0]->y, 0.1f);
        EXPECT_EQ (curve->points[0]->curve_y, 0.5f);
    }
}
} // namespace curve_test
