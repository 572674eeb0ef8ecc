/*
 * Checks the base classes behind the animated views: colours shifted from parent to child,
 * repaints held to a frame rate, and the share of message thread time that paints may take. The
 * repaint tests put a counting view on the desktop, run the message loop for a set time and
 * compare the paint count with bounds, since exact counts depend on timing. PaintPacer and
 * MySharedData hold state common to the whole process, so tests reset the pacer and lower the
 * flags they raise before they end.
 */
#include "UiTestSupport.h"

#include "ui/ColorShiftingComponent.h"
#include "ui/PaintPacer.h"
#include "ui/SyncRepaintComponent.h"
#include "ui/SyncRepaintProxy.h"

#include <gtest/gtest.h>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace component_base_test
{

using ql::test::defaultStyleSheet;
using ql::test::hex;

namespace
{
class CountingShifter : public ColorShiftingComponent
{
public:
    void colourChanged() override { ++colourChanges; }
    int colourChanges = 0;
};

class CountingRepaints : public SyncRepaintComponent
{
public:
    void paint (juce::Graphics&) override { ++paints; }
    int paints = 0;
};

class CountingComponent : public juce::Component
{
public:
    void paint (juce::Graphics&) override { ++paints; }
    int paints = 0;
};

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Puts a component on the desktop (a native window under Xvfb) for the lifetime of this object.
struct OnDesktop
{
    // Pumping here lets the window appear and do its opening paints before the caller starts to
    // count. The component is only referenced, so it must outlive this object.
    explicit OnDesktop (juce::Component& c) : component (c)
    {
        component.setBounds (10, 10, 120, 80);
        component.addToDesktop (0);
        component.setVisible (true);
        pump (100);
    }
    ~OnDesktop() { component.removeFromDesktop(); }
    juce::Component& component;
};
} // namespace

TEST (ColorShiftingComponent, EachLevelShiftsItsParentsColours)
{
    defaultStyleSheet();
    ColorShiftingComponent parent;
    CountingShifter child;
    ColorShiftingComponent grandChild;
    parent.addAndMakeVisible (child);
    child.addAndMakeVisible (grandChild);

    // Parents go first: the grandchild shifts the colours its parent holds at that moment, so the
    // seed goes from 131619 in the child to 121418 one level down.
    child.updateShiftedColours();
    grandChild.updateShiftedColours();

    EXPECT_EQ (hex (child.findColour (StyleSheet::seedColourId)), "ff131619");
    EXPECT_EQ (hex (grandChild.findColour (StyleSheet::seedColourId)), "ff121418");
    EXPECT_EQ (hex (child.findColour (StyleSheet::textColourId)), "e6e6e6e7");
    EXPECT_EQ (hex (child.findColour (juce::Label::textColourId)), "e6e6e6e7");
    // The highlight is the text colour with its alpha lowered from e6 to 66.
    EXPECT_EQ (hex (child.findColour (juce::TextEditor::highlightColourId)), "66e6e6e7");
    EXPECT_EQ (hex (child.findColour (juce::Label::outlineColourId)), "00000000");
    EXPECT_TRUE (child.isColourSpecified (StyleSheet::seedColourId));

    const auto changes = child.colourChanges;
    EXPECT_GT (changes, 0);
    child.updateShiftedColours();
    EXPECT_EQ (child.colourChanges, changes) << "unchanged parent colours set nothing";

    // With no parent there is nothing to shift from, so no colour is set and no callback comes.
    CountingShifter orphan;
    orphan.updateShiftedColours();
    EXPECT_EQ (orphan.colourChanges, 0);
    EXPECT_FALSE (orphan.isColourSpecified (StyleSheet::seedColourId));
}

TEST (ColorShiftingComponent, ReadyToPaintOnlyOnAVisibleEditorWindow)
{
    auto shared = MySharedData::getInstance();
    // The flag is shared by the whole process, so the test sets its own starting point.
    shared->editorVisible = false;

    ColorShiftingComponent c;
    c.setSize (10, 10);
    EXPECT_FALSE (c.isReadyToPaint()) << "off the desktop";

    juce::Component window;
    // From here one missing condition is supplied at a time: a window, the visible flag, then a
    // width. Only the full set makes the component ready.
    OnDesktop desktop (window);
    window.addAndMakeVisible (c);
    EXPECT_FALSE (c.isReadyToPaint()) << "editor not visible";

    shared->editorVisible = true;
    c.setSize (0, 10);
    EXPECT_FALSE (c.isReadyToPaint()) << "no width";
    c.setSize (10, 10);
    EXPECT_TRUE (c.isReadyToPaint());
    shared->editorVisible = false;
    window.removeChildComponent (&c);
}

TEST (SyncRepaintComponent, RepaintsAtMostFortyTimesASecondWhileEnabled)
{
    CountingRepaints view;
    OnDesktop desktop (view);

    // Drops the paints made while the window opened.
    view.paints = 0;
    pump (2000);
    EXPECT_GE (view.paints, 1);
    // Two seconds at 40 a second give 80 frames, plus one that may fall on the edge of the
    // interval.
    EXPECT_LE (view.paints, 81);

    view.setEnabled (false);
    // A repaint already asked for may still land after disabling; it is let through before the
    // counter is cleared.
    pump (200);
    view.paints = 0;
    pump (1000);
    EXPECT_EQ (view.paints, 0);
}

TEST (SyncRepaintProxy, StopsWhileGraphPaintingIsOff)
{
    auto shared = MySharedData::getInstance();
    CountingComponent target;
    // The target is a plain component that asks for no repaints itself, so repeated paints come
    // from the proxy.
    SyncRepaintProxy proxy (target);
    OnDesktop desktop (target);

    target.paints = 0;
    pump (1000);
    EXPECT_GE (target.paints, 1);
    EXPECT_LE (target.paints, 41);

    shared->noGraphPainting = true;
    pump (200);
    target.paints = 0;
    pump (1000);
    EXPECT_EQ (target.paints, 0);
    // Left on, this shared flag would stop graph painting in later tests.
    shared->noGraphPainting = false;
}

// The animated views' share of the message thread: after paints that took t seconds in all, no animated view asks
// for a frame for t more seconds; paints of one pass add up.
TEST (PaintPacer, AnimatedPaintsLeaveTheThreadAtLeastAsMuchTimeAsTheyTook)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<double, double>> paints; // start, end
        double quietUntil;
    };
    // The expected times follow one rule: a paint adds twice its length to the later of its start
    // and the current quiet time. For the frame inside the quiet time, 1.0 + 2 x 0.3 = 1.6, and as
    // 1.45 is earlier than 1.6, 1.6 + 2 x 0.1 = 1.8. For the later frame, 5.0 is past 1.6, so 5.0
    // + 2 x 0.001 = 5.002.
    const Case cases[] = {
        {"one 10 ms paint", {{100.0, 100.010}}, 100.020},
        {"a pass of two views", {{1.0, 1.3}, {1.3, 1.4}}, 1.8},
        {"a later frame starts afresh", {{1.0, 1.3}, {5.0, 5.001}}, 5.002},
        {"a frame inside the quiet time adds to it", {{1.0, 1.3}, {1.45, 1.55}}, 1.8},
        {"an instant paint", {{7.0, 7.0}}, 7.0},
    };
    for (const auto& c : cases)
    {
        PaintPacer::reset();
        for (auto [start, end] : c.paints)
            PaintPacer::notePaint (start, end);
        EXPECT_NEAR (PaintPacer::quietUntil(), c.quietUntil, 1.0e-9) << c.name;
        // The limit is inclusive: a microsecond before the quiet time ends a frame is refused, at
        // its end it is granted.
        EXPECT_FALSE (PaintPacer::mayRequestFrame (PaintPacer::quietUntil() - 1.0e-6)) << c.name;
        EXPECT_TRUE (PaintPacer::mayRequestFrame (PaintPacer::quietUntil())) << c.name;
    }
    PaintPacer::reset();
}

namespace
{
// An animated view whose every frame costs `cost` seconds of the message thread.
class SlowView : public SyncRepaintComponent
{
public:
    explicit SlowView (double seconds) : cost (seconds) {}
    void paint (juce::Graphics& g) override
    {
        const auto start = PaintPacer::now();
        while (PaintPacer::now() - start < cost)
            g.fillAll (juce::Colours::black);
        // The real time is added, not the nominal cost, because the last fill runs past it.
        // Children paint after this method returns, so their time is not in here.
        busy += PaintPacer::now() - start;
        ++paints;
    }
    double cost, busy = 0.0;
    int paints = 0;
};
} // namespace

TEST (PaintPacer, TimesAViewInsideItsParentOnceWithItsChildren)
{
    PaintPacer::reset();
    juce::Component parent;
    SlowView outer (0.01), inner (0.01);
    parent.addAndMakeVisible (outer);
    outer.addAndMakeVisible (inner);
    parent.setSize (40, 40);
    outer.setBounds (0, 0, 40, 40);
    inner.setBounds (10, 10, 20, 20);

    juce::Image image (juce::Image::ARGB, 40, 40, true);
    // Taken outside the braces, so that start and end enclose the whole paint, including the end
    // of the Graphics object.
    const auto start = PaintPacer::now();
    {
        juce::Graphics g (image);
        parent.paintEntireComponent (g, true);
    }
    const auto end = PaintPacer::now();

    // The clock sits in the component's cached image slot, which is how it wraps a view's paint
    // together with its children's. The cast gives null if something else holds the slot.
    auto* outerClock = dynamic_cast<PaintPacer::Clock*> (outer.getCachedComponentImage());
    auto* innerClock = dynamic_cast<PaintPacer::Clock*> (inner.getCachedComponentImage());
    ASSERT_NE (outerClock, nullptr);
    ASSERT_NE (innerClock, nullptr);
    EXPECT_EQ (outerClock->getNumPaints(), 1);
    EXPECT_EQ (innerClock->getNumPaints(), 1);
    EXPECT_GE (outerClock->getLastPaintSeconds(), outer.busy + inner.busy);
    // Booked once: the pair's time, not the inner view's twice over.
    EXPECT_GE (PaintPacer::quietUntil(), start + 2.0 * (outer.busy + inner.busy));
    // With about 20 ms of painting the quiet time ends near start + 40 ms. Booking the inner
    // view's 10 ms a second time would push it to about 60 ms, past this bound.
    EXPECT_LE (PaintPacer::quietUntil(), end + (end - start));
    // This point lies in both views and shows that timing them still lets their pixels through.
    EXPECT_EQ (image.getPixelAt (20, 20), juce::Colour (juce::Colours::black));
    PaintPacer::reset();
}

// A view whose frames cost more than their interval: it paints at most half of the time and the message loop
// keeps returning, where unpaced frames would fill the thread.
TEST (PaintPacer, ASlowAnimatedViewLeavesTheMessageLoopHalfItsTime)
{
    PaintPacer::reset();
    juce::Component window;
    SlowView view (0.06);
    window.addAndMakeVisible (view);
    OnDesktop desktop (window);
    view.setBounds (window.getLocalBounds());

    view.busy = 0.0;
    view.paints = 0;
    const auto start = PaintPacer::now();
    // Short pumps in a loop: the test can only end if the message loop keeps returning between
    // frames.
    while (PaintPacer::now() - start < 1.5)
        pump (20);
    const auto elapsed = PaintPacer::now() - start;
    EXPECT_GE (view.paints, 2);
    // For 1.5 s the bound is 0.75 + 0.12 = 0.87 s, about 14 paints of 60 ms. The two spare frames
    // allow for paints at the ends of the measured time.
    EXPECT_LE (view.busy, 0.5 * elapsed + view.cost * 2.0) << view.paints << " paints in " << elapsed << " s";
    PaintPacer::reset();
}
} // namespace component_base_test
