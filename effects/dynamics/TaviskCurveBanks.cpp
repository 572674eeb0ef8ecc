/*
 * Samples two editable curves into gain tables and turns a signal level into a gain in dB from
 * them. Loading, saving and table rebuilds take the bank's lock, while computeGainDb reads the
 * tables with no lock. Trees store each point in dB, and the points hold the same levels scaled so
 * that -60 dB is 0 and 0 dB is 1. A load replaces the points, rebuilds the path, refills the table
 * and then sends a change message, in that order.
 */
#include "effects/dynamics/TaviskAP.h"

#include <cmath>

namespace
{
// A level in dB from a stored property: -60 when absent, not a number, or not finite.
double storedLevel (const juce::var& value)
{
    // Text such as "abc" would convert to 0, which is full level here, so text with characters
    // that no number uses falls back to -60.
    if (value.isString())
    {
        const auto text = value.toString().trim();
        if (text.isEmpty() || ! text.containsOnly ("0123456789.-+eE"))
            return -60.0;
    }
    else if (! (value.isDouble() || value.isInt() || value.isInt64() || value.isBool()))
    {
        return -60.0;
    }

    const auto level = (double) value;
    return std::isfinite (level) ? level : -60.0;
}

// The stored point count, -1 when absent or negative, at most maxPoints.
int storedCount (const juce::var& value, int maxPoints)
{
    if (value.isVoid())
        return -1;
    const auto count = (double) value;
    if (! std::isfinite (count) || count < 0.0)
        return -1;
    // The limit is applied as a double, because casting a huge count to int first would overflow.
    return (int) juce::jmin (count, (double) maxPoints);
}
} // namespace

void TaviskAP::rebuildGainTable (int b)
{
    if (! juce::isPositiveAndBelow (b, 2))
        return;
    auto& bank = curveBanks[(size_t) b];
    auto& table = gainTables[(size_t) b];
    const juce::ScopedLock lock (bank.getLock());
    if (bank.points.isEmpty())
        return;

    // Written in place: the audio thread reads the table without a lock and its length never changes.
    if (table.size() != tableSize)
        table.resize (tableSize);
    auto* entries = table.getRawDataPointer();
    for (int i = 0; i < tableSize; ++i)
    {
        // The first entry samples the curve at 0 and the last at 1. Entries are dB below full
        // level, so with a floor of -60 a curve value of 0.75 is stored as 15.
        const auto y = bank.getValueAt ((float) i / (float) (tableSize - 1));
        entries[i] = -(floorDb - floorDb * y);
    }
}

// Returns the blended curve output minus the input level, so the result is a gain to add in dB.
// With a floor of -60, a level of 0.1 is -20 dB and reads two thirds of the way up the table. If
// both curves give -30 there, the gain is -10 dB.
float TaviskAP::computeGainDb (float level, float morph) const noexcept
{
    // A level that is not a finite number counts as silence.
    const auto c = (level > 0.0f && std::isfinite (level)) ? juce::jmax (-100.0f, 20.0f * std::log10 (level)) : -100.0f;
    const auto e = juce::jlimit (floorDb, 0.0f, c);

    float out[2];
    for (int k = 0; k < 2; ++k)
    {
        const auto& table = gainTables[(size_t) k];
        const auto size = table.size();
        const auto* entries = table.begin();
        const auto f = (float) (size - 1) * (1.0f - e / floorDb);
        const auto lower = (int) std::floor (f);
        const auto upper = (int) std::ceil (f);
        // The index check also covers a table that is still empty, where size is 0 and no entry
        // may be read.
        const auto at = [&] (int index) { return juce::isPositiveAndBelow (index, size) ? entries[index] : 0.0f; };
        const auto fraction = f - (float) lower;
        out[k] = -(at (lower) + (at (upper) - at (lower)) * fraction);
    }

    return (1.0f - morph) * out[0] + morph * out[1] - e;
}

void TaviskAP::loadCurveBank (int b, juce::ValueTree tree, const juce::String& suffix)
{
    if (! juce::isPositiveAndBelow (b, 2))
        return;
    auto& bank = curveBanks[(size_t) b];
    const juce::ScopedLock lock (bank.getLock());
    // The old points go before the count is known, so a tree without a count leaves the bank empty
    // and its table as it was.
    bank.points.clear (true);

    const auto count = storedCount (tree.getProperty ("numCntlPoints" + suffix), maxRestoredPoints);
    if (count < 0)
        return;

    for (int i = 0; i < count; ++i)
    {
        // A missing child reads as a point at (0, 0); the tree being read is left as it is.
        const auto child = tree.getChildWithName ("cntl" + suffix + juce::String (i));
        const auto in = storedLevel (child.getChildWithName ("in_dB").getProperty ("value"));
        const auto out = storedLevel (child.getChildWithName ("out_dB").getProperty ("value"));

        auto* point = bank.addPoint ((float) ((in + 60.0) / 60.0), (float) ((out + 60.0) / 60.0));
        point->active = (bool) child.getProperty ("active", false);
        point->curve_x = 0.5f;
        auto bend = (double) child.getProperty ("curve_y", 0.5);
        // Tested before the clamp, since juce::jlimit passes a NaN through.
        if (! std::isfinite (bend))
            bend = 0.5;
        point->curve_y = (float) juce::jlimit (0.0, 1.0, bend);
        const auto type = (double) child.getProperty ("curveType", 0);
        point->curveType = std::isfinite (type) ? (int) juce::jlimit (-1.0e6, 1.0e6, type) : 0;
    }

    bank.rebuildPath (0.0f, 1.0f);
    // Takes the bank's lock a second time, which a juce::CriticalSection allows on the same
    // thread.
    rebuildGainTable (b);
    sendChangeMessage();
}

void TaviskAP::saveCurveBank (int b, juce::ValueTree tree, const juce::String& suffix)
{
    if (! juce::isPositiveAndBelow (b, 2))
        return;
    auto& bank = curveBanks[(size_t) b];
    const juce::ScopedLock lock (bank.getLock());

    tree.setProperty ("numCntlPoints" + suffix, bank.points.size(), nullptr);
    // Children from an earlier save with more points stay in the tree. They do no harm to a load,
    // which stops at the stored count.
    for (int i = 0; i < bank.points.size(); ++i)
    {
        const auto& point = *bank.points.getUnchecked (i);
        auto child = tree.getOrCreateChildWithName ("cntl" + suffix + juce::String (i), nullptr);
        child.getOrCreateChildWithName ("in_dB", nullptr).setProperty ("value", 60.0 * (double) point.x - 60.0, nullptr);
        child.getOrCreateChildWithName ("out_dB", nullptr).setProperty ("value", 60.0 * (double) point.y - 60.0, nullptr);
        child.setProperty ("active", point.active, nullptr);
        child.setProperty ("curve_x", 0.5, nullptr);
        child.setProperty ("curve_y", (double) point.curve_y, nullptr);
        child.setProperty ("curveType", point.curveType, nullptr);
    }
}
