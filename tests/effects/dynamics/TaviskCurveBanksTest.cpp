/*
 * Exercises how a curve bank travels from a state tree into the processor and out again. Loading
 * turns stored dB levels into points on a 0 to 1 scale, where -60 dB is 0 and 0 dB is 1, sorts
 * them by x and rebuilds the gain table that computeGainDb reads; saving goes the other way. The
 * gain is the curve's output level minus the input level. Bank A uses plain keys and bank B the
 * same keys with "B" in them, so both fit in one tree. Change messages arrive asynchronously, so
 * the message loop has to run before they are counted.
 */
#include "TaviskTestSupport.h"

#include <limits>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace tavisk_curve_banks_test
{

using namespace tavisktest;

namespace
{
// The callback runs from the message loop, so count is meaningful only after the loop has been
// pumped.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// Copies the coordinates under the bank's lock, so the result stays valid after the lock is
// released and the points are replaced.
std::vector<std::pair<float, float>> pointsOf (Curve& bank)
{
    const juce::ScopedLock lock (bank.getLock());
    std::vector<std::pair<float, float>> result;
    for (auto* p : bank.points)
        result.emplace_back (p->x, p->y);
    return result;
}
} // namespace

TEST_F (TaviskFixture, DefaultBanksHoldFivePointsAndGiveTheDocumentedGains)
{
    for (auto& bank : tavisk->curveBanks)
    {
        const auto points = pointsOf (bank);
        ASSERT_EQ (points.size(), 5u);
        // The curve's own (1, 1) stays before the appended (1, 0.95): the sort is stable.
        EXPECT_EQ (points[3], std::make_pair (1.0f, 1.0f));
        EXPECT_EQ (points[4], std::make_pair (1.0f, 0.95f));
    }
    for (auto& table : tavisk->gainTables)
        EXPECT_EQ (table.size(), 1000);

    // At -50 dB the rising segment gives -60 + 10 * 40.02 / 19.98 = -39.97 dB out, a gain of
    // 10.03. The value at -0.01 dB fits a blend between the position 999/1000, with a gain near
    // 0.03, and the end at -3: 0.03 - 0.833 * 3.03 = -2.495. Above 0 dB the end value holds.
    const std::pair<double, double> expected[] = { { -80.0, 0.0 },   { -60.0, 0.0 },    { -50.0, 10.030 },
                                                   { -40.02, 20.020 }, { -20.0, 10.015 }, { -10.0, 5.007 },
                                                   { -0.01, -2.495 }, { 0.0, -3.0 },     { 6.0, -3.0 } };
    for (const auto& [levelDb, gainDb] : expected)
        for (float morph : { 0.0f, 0.5f, 1.0f })
            EXPECT_NEAR (tavisk->computeGainDb ((float) std::pow (10.0, levelDb / 20.0), morph), gainDb, 0.005)
                << levelDb << " dB, morph " << morph;

    // Silence and levels that are not numbers count as -100 dB.
    for (float level : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        EXPECT_EQ (tavisk->computeGainDb (level, 0.0f), 0.0f) << level;
}

TEST_F (TaviskFixture, MorphBlendsTheTwoOutputLevelsInDecibels)
{
    // Bank A gives out what comes in and bank B gives -30 dB throughout. Halfway between them, -60
    // dB in gives (-60 - 30) / 2 = -45 dB out, a gain of 15; averaging linear amplitudes would
    // give another figure.
    tavisk->loadCurveBank (0, bankTree (identity), {});
    tavisk->loadCurveBank (1, bankTree ({ { -60.0, -30.0 }, { 0.0, -30.0 } }, "B"), "B");
    for (const auto& [levelDb, gainDb] : { std::pair { -60.0, 15.0 }, { -30.0, 0.0 }, { 0.0, -15.0 } })
        EXPECT_NEAR (tavisk->computeGainDb ((float) std::pow (10.0, levelDb / 20.0), 0.5f), gainDb, 0.005) << levelDb;
}

TEST_F (TaviskFixture, SavingTheDefaultBankWritesFivePointsThatRoundTrip)
{
    juce::ValueTree tree ("state");
    // Both banks go into one tree. The suffix stands before the index, as in "cntlB4", so the
    // second save leaves the first bank's children alone.
    tavisk->saveCurveBank (0, tree, {});
    tavisk->saveCurveBank (1, tree, "B");
    EXPECT_EQ ((int) tree.getProperty ("numCntlPoints"), 5);
    EXPECT_EQ ((int) tree.getProperty ("numCntlPointsB"), 5);
    EXPECT_TRUE (tree.getChildWithName ("cntlB4").isValid());

    // Each level is (position - 1) * 60, so the last point's y of 0.95 is stored as -3 dB. The
    // order is that of the sorted points.
    const std::pair<double, double> levels[] = { { -60, -60 }, { -60, -60 }, { -40.02, -19.98 }, { 0, 0 }, { 0, -3 } };
    for (int i = 0; i < 5; ++i)
    {
        const auto child = tree.getChildWithName ("cntl" + juce::String (i));
        ASSERT_TRUE (child.isValid()) << i;
        EXPECT_NEAR ((double) child.getChildWithName ("in_dB").getProperty ("value"), levels[i].first, 1e-4) << i;
        EXPECT_NEAR ((double) child.getChildWithName ("out_dB").getProperty ("value"), levels[i].second, 1e-4) << i;
        EXPECT_EQ ((double) child.getProperty ("curve_x"), 0.5);
        EXPECT_EQ ((double) child.getProperty ("curve_y"), 0.5);
        EXPECT_EQ ((int) child.getProperty ("curveType"), 1);
        EXPECT_FALSE ((bool) child.getProperty ("active"));
    }

    // Move the points off the grid, store, restore into a fresh processor.
    {
        const juce::ScopedLock lock (tavisk->curveBanks[0].getLock());
        // The new x still lies between its neighbours, so the restored points come back in the
        // same order and can be compared index by index.
        tavisk->curveBanks[0].points[2]->x = 0.123456f;
        tavisk->curveBanks[0].points[2]->y = 1.3f; // positions are not clamped
        tavisk->curveBanks[0].points[2]->curve_x = 0.9f;
    }
    juce::ValueTree second ("state");
    tavisk->saveCurveBank (0, second, {});
    // The 0.9 set above is not stored: curve_x is written as 0.5.
    EXPECT_EQ ((double) second.getChildWithName ("cntl2").getProperty ("curve_x"), 0.5);

    // A fresh processor already holds five default points, so the equal sizes below also show that
    // loading replaces points and does not append.
    TaviskAP restored;
    restored.loadCurveBank (0, second, {});
    const auto before = pointsOf (tavisk->curveBanks[0]);
    const auto after = pointsOf (restored.curveBanks[0]);
    ASSERT_EQ (after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
    {
        EXPECT_NEAR (after[i].first, before[i].first, 1e-6) << i;
        EXPECT_NEAR (after[i].second, before[i].second, 1e-6) << i;
    }
}

TEST_F (TaviskFixture, RestoringDamagedOrMissingBanks)
{
    ChangeCounter changes;
    tavisk->addChangeListener (&changes);
    // auto makes a copy here, so later loads cannot change the value compared against.
    const auto tableBefore = tavisk->gainTables[0];

    // Absent or negative count: the bank empties, the table stays, no change message.
    for (const juce::var count : { juce::var(), juce::var (-5) })
    {
        juce::ValueTree tree ("state");
        // A void count stands for the absent property; -5 is stored as it is.
        if (! count.isVoid())
            tree.setProperty ("numCntlPoints", count, nullptr);
        tavisk->loadCurveBank (0, tree, {});
        EXPECT_TRUE (tavisk->curveBanks[0].points.isEmpty());
        EXPECT_EQ (tavisk->gainTables[0], tableBefore);
    }
    // Without this run of the message loop the count would read 0 even if a message had been sent.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (changes.count, 0);

    // Three points, only the first stored: the others read (0, 0) and the tree gains no child.
    {
        // The tree is built with one child, then its count is raised to 3 so that two points have
        // nothing stored.
        auto tree = bankTree ({ { -30.0, -40.0 } });
        tree.setProperty ("numCntlPoints", 3, nullptr);
        tavisk->loadCurveBank (0, tree, {});
        EXPECT_EQ (tree.getNumChildren(), 1);
        const auto points = pointsOf (tavisk->curveBanks[0]);
        ASSERT_EQ (points.size(), 3u);
        // Sorting by x puts the two missing points first. The stored one comes last: -30 dB is 0.5
        // and -40 dB is 1/3.
        EXPECT_EQ (points[0], std::make_pair (0.0f, 0.0f));
        EXPECT_EQ (points[1], std::make_pair (0.0f, 0.0f));
        EXPECT_NEAR (points[2].first, 0.5f, 1e-6);
        EXPECT_NEAR (points[2].second, 1.0f / 3.0f, 1e-6);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (changes.count, 1);
    // The counter is a local and dies before the fixture's processor, so it has to be taken off
    // the listener list first.
    tavisk->removeChangeListener (&changes);

    // A huge count reads at most 1024 points at once and leaves the tree alone.
    {
        juce::ValueTree tree ("state");
        tree.setProperty ("numCntlPoints", std::numeric_limits<int>::max(), nullptr);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        tavisk->loadCurveBank (0, tree, {});
        // The limit is loose enough for a slow machine, yet a loop over some two thousand million
        // points would overrun it.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0);
        EXPECT_LE (tavisk->curveBanks[0].points.size(), TaviskAP::maxRestoredPoints);
        EXPECT_EQ (tree.getNumChildren(), 0);
    }

    // Levels that are not finite numbers read -60 dB.
    for (const juce::var bad : { juce::var (std::numeric_limits<double>::quiet_NaN()), juce::var ("inf"), juce::var ("abc") })
    {
        // The stored input level is 0 dB, which is x = 1. JUCE converts text such as "abc" to 0,
        // which would also give 1, so x = 0 proves the -60 dB fallback.
        auto tree = bankTree ({ { 0.0, 0.0 } });
        tree.getChildWithName ("cntl0").getChildWithName ("in_dB").setProperty ("value", bad, nullptr);
        tavisk->loadCurveBank (0, tree, {});
        ASSERT_EQ (tavisk->curveBanks[0].points.size(), 1);
        EXPECT_EQ (tavisk->curveBanks[0].points[0]->x, 0.0f) << bad.toString();
    }

    // The bend is clamped, and reads 0.5 when not finite.
    for (const auto& [stored, expected] : { std::pair { 7.0, 1.0f }, { std::numeric_limits<double>::quiet_NaN(), 0.5f } })
    {
        auto tree = bankTree ({ { -60.0, -60.0 } });
        tree.getChildWithName ("cntl0").setProperty ("curve_y", stored, nullptr);
        tavisk->loadCurveBank (0, tree, {});
        EXPECT_EQ (tavisk->curveBanks[0].points[0]->curve_y, expected);
    }

    // A segment of an unknown type evaluates to 1: an output level of 0 dB inside it.
    tavisk->loadCurveBank (0, bankTree ({ { -60.0, -60.0, 5 }, { 0.0, -60.0 } }), {});
    // At -30 dB in, 0 dB out is a gain of 30. A straight segment between these two points would
    // give -60 dB out and a gain of -30.
    EXPECT_NEAR (tavisk->computeGainDb (std::pow (10.0f, -30.0f / 20.0f), 0.0f), 30.0f, 1e-3);

    // Identity: every level gets 0 dB.
    tavisk->loadCurveBank (0, bankTree (identity), {});
    // The range runs past both ends of the curve. Steps of 2.5 are exact in binary, so the loop
    // does reach 10 dB.
    for (double levelDb = -90.0; levelDb <= 10.0; levelDb += 2.5)
        EXPECT_NEAR (tavisk->computeGainDb ((float) std::pow (10.0, levelDb / 20.0), 0.0f), 0.0f, 1e-3) << levelDb;
}

TEST_F (TaviskFixture, StateExtrasRestoreTheKeysAndMigrateTheOldDriveRange)
{
    juce::ValueTree saved ("state");
    tavisk->bandOnly = true;
    tavisk->saveStateExtras (saved);
    EXPECT_EQ ((int) saved.getProperty ("sideCompBy"), 2);
    EXPECT_TRUE ((bool) saved.getProperty ("bandOnly"));
    EXPECT_TRUE (saved.hasProperty ("useLimiter"));
    EXPECT_EQ ((int) saved.getProperty ("numCntlPointsB"), 5);

    TaviskAP restored;
    // A missing key has to read as 0, not leave the 2 that a newly built processor holds.
    saved.removeProperty ("sideCompBy", nullptr);
    auto& drive = *restored.params[TaviskAP::driveIndex];
    // Puts the parameter into the old state, with a range of 24 dB either way and a value of 12.
    // Loading widens the range to 48 and sets the value to 0, so the 12 is not carried over.
    drive.setRange (-24.0f, 24.0f);
    drive.setCurrentRange (-24.0f, 24.0f);
    drive.setPlainValue (12.0f);
    restored.loadStateExtras (saved);
    EXPECT_EQ (restored.sideCompBy, 0);
    EXPECT_TRUE (restored.bandOnly.load());
    EXPECT_EQ (drive.getCurrentRange().start, -48.0f);
    EXPECT_EQ (drive.getCurrentRange().end, 48.0f);
    EXPECT_EQ (drive.getMaxRange().end, 48.0f);
    EXPECT_EQ (drive.getPlainValue(), 0.0f);
    EXPECT_EQ (restored.curveBanks[1].points.size(), 5);
}
} // namespace tavisk_curve_banks_test
