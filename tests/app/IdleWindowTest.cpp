// The instrument's window while nothing happens: views that have nothing new to show paint nothing. Paints are
// counted per component over a number of the display's frames (vertical blanks), not over a time, so a loaded
// machine that delivers the frames slowly counts the same.
#include "MainWindowRig.h"

#include "deck/TT_LinearWaveDisplay.h"
#include "framework/SharedTicker.h"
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
    ASSERT_TRUE (pumpUntil ([&] { return ! processor->isBusy() && ! processor->isRestorePending(); }, 120000));

    EditorOnScreen screen (*processor);
    ASSERT_NE (screen.content, nullptr);
    PaintCounters counters (*screen.editor);
    // The first frames paint the window, and what settles once after it is shown (its glow laid for its place, a
    // late exposure, the mixing strip's title taking its colour) paints once more: the window is at rest after a
    // stretch of 60 frames without a paint. From then on nothing changes.
    for (int stretch = 0; stretch < 20; ++stretch)
    {
        const auto start = counters.snapshot();
        runFrames (*screen.editor, 60);
        if (counters.snapshot() == start)
            break;
    }
    const auto before = counters.snapshot();
    runFrames (*screen.editor, 60);
    const auto after = counters.snapshot();
    // The window's frames drive the clock of the timed views and hand-offs: the message thread wakes for the
    // frames and for nothing else of ours.
    EXPECT_TRUE (SharedTicker::isPulsed());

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

// The standalone instrument running its blocks with no input and nothing playing: its transport moves on, so the
// deck strip's bar grid scrolls, and that is all that moves. Between blocks the window is offered a frame. No other
// view paints (a failure lists those that did), and the strip lays a new frame only once its grid has moved by a
// few of its pixels (at most one frame per 4 of them, where every block, about a pixel, is offered a frame it may
// take): its frames are counted against the pixels the grid moved, never against time.
TEST (IdleWindow, WhileTheTransportRunsOnlyTheStripPaintsAndAtAModestRate)
{
    auto processor = rack::makeStandaloneMaster();
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    processor->setRateAndBufferSizeDetails (rate, block);
    processor->prepareToPlay (rate, block);
    ASSERT_TRUE (pumpUntil ([&] { return ! processor->isBusy(); }, 120000));

    EditorOnScreen screen (*processor);
    auto* strip = findChild<TT_LinearWaveDisplay> (*screen.editor);
    ASSERT_NE (strip, nullptr);
    PaintCounters counters (*screen.editor);
    ASSERT_EQ (counters.clocks.count (strip), 1u);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    auto& transport = MySharedData::getInstance()->playHead;
    const auto ppq = [&transport] { return transport.getPosition()->getPpqPosition().orFallback (0.0); };
    const auto runBlocks = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            midi.clear();
            processor->processBlock (buffer, midi);
            // The display offers frames until the strip's own rate and the pacer of animated views would let
            // it lay one, and then one more: every block gets its chance of a frame, however slow the machine.
            const auto ready = juce::jmax (PaintPacer::quietUntil(), PaintPacer::now() + 1.0 / strip->maxRepaintRate);
            while (PaintPacer::now() < ready)
                runFrames (*screen.editor, 1);
            runFrames (*screen.editor, 1);
        }
    };

    // The first blocks paint the window once, bring the meters to rest and the deck up to its speed.
    runBlocks (40);
    auto& deck = processor->getDeck();
    for (int b = 0; b < 3000 && deck.getLastSpeed() != 1.0f; ++b)
        runBlocks (1);
    ASSERT_EQ (deck.getLastSpeed(), 1.0f);
    runBlocks (10);
    const auto before = counters.snapshot();
    const auto startPpq = ppq();
    runBlocks (240);
    const auto after = counters.snapshot();

    // The grid's travel in the strip's pixels: the bars the transport moved across the bars the strip spans.
    const auto bars = (double) strip->barsShown.getValue();
    const auto beatsPerBar = (double) getTimeSigNumeratorOr4 (&transport);
    const auto movedPixels = (ppq() - startPpq) / beatsPerBar * strip->getWidth() / bars;
    ASSERT_GT (movedPixels, 100.0);

    const auto stripArea = screen.editor->getLocalArea (strip, strip->getLocalBounds()).expanded (1);
    int others = 0;
    juce::StringArray culprits;
    for (const auto& [component, count] : after)
    {
        const auto paints = count - before.at (component);
        if (component == strip || paints == 0)
            continue;
        // What lies over or under the strip (its frame and children, the views laid over it) and the window's
        // pixels its frame rounds out to on a scaled window are painted with it.
        if (screen.editor->getLocalArea (component, component->getLocalBounds()).intersects (stripArea))
            continue;
        others += paints;
        culprits.add (describe (*component) + ": " + juce::String (paints));
    }
    EXPECT_EQ (others, 0) << culprits.joinIntoString ("\n");

    const auto stripPaints = after.at (strip) - before.at (strip);
    EXPECT_GE (stripPaints, 1) << "the scrolling grid is never shown";
    EXPECT_LE (stripPaints, movedPixels / 4.0) << "grid moved by " << movedPixels << " pixels";
    processor->releaseResources();
}
