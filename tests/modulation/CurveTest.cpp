#include "modulation/Curve.h"

#include <gtest/gtest.h>

namespace
{
void setPoints (Curve& curve, std::initializer_list<CurvePoint> points)
{
    const juce::ScopedLock lock (curve.getLock());
    curve.points.clear();
    for (const auto& p : points)
        curve.points.add (new CurvePoint (p));
}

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
    EXPECT_EQ (curve.getValueAt (-1.0f), 0.0f);
    EXPECT_EQ (curve.getValueAt (2.0f), 1.0f);

    setPoints (curve, { point (0.0f, 0.2f, 1, 0.0f), point (1.0f, 0.6f) });
    EXPECT_NEAR (curve.getValueAt (0.5f), 0.2f + 0.25f * 0.4f, 1e-6f);
    setPoints (curve, { point (0.0f, 0.2f, 1, 1.0f), point (1.0f, 0.6f) });
    EXPECT_NEAR (curve.getValueAt (0.5f), 0.2f + 0.75f * 0.4f, 1e-6f);
    setPoints (curve, { point (0.0f, 0.2f, 2), point (0.5f, 0.6f) });
    EXPECT_EQ (curve.getValueAt (0.25f), 1.0f);

    setPoints (curve, { point (0.4f, 0.7f) });
    EXPECT_EQ (curve.getValueAt (0.1f), 0.7f);
    EXPECT_EQ (curve.getValueAt (0.9f), 0.7f);

    setPoints (curve, {});
    EXPECT_EQ (curve.getValueAt (0.5f), 0.0f);
}

TEST (Curve, SortKeepsTheOrderOfEqualPositions)
{
    Curve curve;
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
    for (float x : { 0.1f, 0.5f, 0.9f })
        EXPECT_EQ (loaded.getValueAt (x), curve.getValueAt (x));

    // Seven points from three children: the rest are new points at (0.5, 0.5), their children created.
    tree.setProperty ("numPts", 7, nullptr);
    loaded.loadFromTree (tree);
    EXPECT_EQ (loaded.points.size(), 7);
    EXPECT_EQ (tree.getNumChildren(), 7);
    tree.setProperty ("numPts", 0, nullptr);
    loaded.loadFromTree (tree);
    EXPECT_TRUE (loaded.points.isEmpty());
}
