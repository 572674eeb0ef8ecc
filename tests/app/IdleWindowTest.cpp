// The instrument's window while nothing happens: views that have nothing new to show paint nothing. Paints are
// counted per component over a number of the display's frames (vertical blanks), not over a time, so a loaded
// machine that delivers the frames slowly counts the same.
#include "MainWindowRig.h"

#include "ui/PaintPacer.h"

#include <gtest/gtest.h>

#include <map>
#include <typeinfo>

namespace
{
using namespace ql::test;

// A clock on every component of the window that has no cached image of its own (the animated views carry one
// already): each counts the paints of its component.
struct PaintCounters
{
    explicit PaintCounters (juce::Component& root) { attach (root); }

    void attach (juce::Component& c)
    {
        if (auto* clock = PaintPacer::attachClock (c))
            clocks[&c] = clock;
        for (auto* child : c.getChildren())
            attach (*child);
    }

    std::map<juce::Component*, int> snapshot() const
    {
        std::map<juce::Component*, int> counts;
        for (const auto& [component, clock] : clocks)
            counts[component] = clock->getNumPaints();
        return counts;
    }

    std::map<juce::Component*, PaintPacer::Clock*> clocks;
};

// Runs the message loop until the window has been offered the given number of frames.
void runFrames (juce::Component& onScreen, int frames)
{
    int seen = 0;
    juce::VBlankAttachment vblank (&onScreen, [&seen] { ++seen; });
    ASSERT_TRUE (pumpUntil ([&seen, frames] { return seen >= frames; }, 120000));
}

juce::String describe (juce::Component& c)
{
    juce::String text = typeid (c).name();
    if (c.getName().isNotEmpty())
        text << " \"" << c.getName() << "\"";
    return text << " " << c.getBounds().toString();
}
} // namespace

// The prepared instrument with nothing playing and its window settled: over 60 frames no view paints (a failure
// lists the views that did).
TEST (IdleWindow, ViewsWithNothingNewPaintNothing)
{
    auto processor = rack::makeStandaloneMaster();
    processor->setRateAndBufferSizeDetails (48000.0, 512);
    processor->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (pumpUntil ([&] { return ! processor->isBusy(); }, 120000));

    EditorOnScreen screen (*processor);
    ASSERT_NE (screen.content, nullptr);
    PaintCounters counters (*screen.editor);
    // The first frames paint the window once; from then on nothing changes.
    runFrames (*screen.editor, 20);
    const auto before = counters.snapshot();
    runFrames (*screen.editor, 60);
    const auto after = counters.snapshot();

    int painted = 0;
    juce::StringArray culprits;
    for (const auto& [component, count] : after)
    {
        const auto paints = count - before.at (component);
        if (paints > 0)
        {
            painted += paints;
            culprits.add (describe (*component) + ": " + juce::String (paints));
        }
    }
    EXPECT_EQ (painted, 0) << culprits.joinIntoString ("\n");
    processor->releaseResources();
}
