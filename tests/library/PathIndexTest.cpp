// The path index answers exactly what a walk of the list answers, whatever changed the list.
#include "library/PathIndex.h"

#include <gtest/gtest.h>

namespace
{
// Builds one list entry whose only property is its path; two calls with the same path give two
// distinct nodes.
juce::ValueTree entry (const juce::String& path)
{
    juce::ValueTree e ("Sample");
    e.setProperty ("path", path, nullptr);
    return e;
}
} // namespace

// The index hears of changes only through its attachment. ValueTree equality means the same
// underlying node, so with duplicate paths find() must return the first matching child, as
// getChildWithProperty does.
TEST (PathIndex, AgreesWithALinearSearchThroughEveryKindOfChange)
{
    juce::ValueTree samples ("Samples");
    PathIndex index;
    index.attachTo (samples);

    // A fixed seed makes the step number in a failure message repeatable.
    juce::Random random (7);
    for (int step = 0; step < 3000; ++step)
    {
        // Sixty possible paths over 3000 steps make duplicates frequent.
        const auto path = "/s/" + juce::String (random.nextInt (60)) + ".wav";
        const int n = samples.getNumChildren();
        switch (random.nextInt (8))
        {
            case 0: case 1: case 2: samples.appendChild (entry (path), nullptr); break; // duplicates included
            case 3: samples.addChild (entry (path), n > 0 ? random.nextInt (n) : 0, nullptr); break;
            case 4: if (n > 0) samples.removeChild (random.nextInt (n), nullptr); break;
            case 5: if (n > 0) samples.getChild (random.nextInt (n)).setProperty ("path", path, nullptr); break;
            case 6: if (n > 1) samples.moveChild (random.nextInt (n), random.nextInt (n), nullptr); break;
            default: if (n > 0) samples.getChild (random.nextInt (n)).setProperty ("title", path, nullptr); break;
        }

        // The second path may be absent from the list; both sides must then give an invalid tree.
        for (const auto probe : { path, juce::String ("/s/") + juce::String (random.nextInt (60)) + ".wav" })
            ASSERT_EQ (index.find (probe), samples.getChildWithProperty ("path", probe)) << "step " << step;
    }

    samples.removeAllChildren (nullptr);
    EXPECT_FALSE (index.find ("/s/1.wav").isValid());
}
