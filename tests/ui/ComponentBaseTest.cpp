#include "UiTestSupport.h"

#include "ui/ColorShiftingComponent.h"
#include "ui/SyncRepaintComponent.h"
#include "ui/SyncRepaintProxy.h"

#include <gtest/gtest.h>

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

    child.updateShiftedColours();
    grandChild.updateShiftedColours();

    EXPECT_EQ (hex (child.findColour (StyleSheet::seedColourId)), "ff131619");
    EXPECT_EQ (hex (grandChild.findColour (StyleSheet::seedColourId)), "ff121418");
    EXPECT_EQ (hex (child.findColour (StyleSheet::textColourId)), "e6e6e6e7");
    EXPECT_EQ (hex (child.findColour (juce::Label::textColourId)), "e6e6e6e7");
    EXPECT_EQ (hex (child.findColour (juce::TextEditor::highlightColourId)), "66e6e6e7");
    EXPECT_EQ (hex (child.findColour (juce::Label::outlineColourId)), "00000000");
    EXPECT_TRUE (child.isColourSpecified (StyleSheet::seedColourId));

    const auto changes = child.colourChanges;
    EXPECT_GT (changes, 0);
    child.updateShiftedColours();
    EXPECT_EQ (child.colourChanges, changes) << "unchanged parent colours set nothing";

    CountingShifter orphan;
    orphan.updateShiftedColours();
    EXPECT_EQ (orphan.colourChanges, 0);
    EXPECT_FALSE (orphan.isColourSpecified (StyleSheet::seedColourId));
}

TEST (ColorShiftingComponent, ReadyToPaintOnlyOnAVisibleEditorWindow)
{
    auto shared = MySharedData::getInstance();
    shared->editorVisible = false;

    ColorShiftingComponent c;
    c.setSize (10, 10);
    EXPECT_FALSE (c.isReadyToPaint()) << "off the desktop";

    juce::Component window;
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

    view.paints = 0;
    pump (2000);
    EXPECT_GE (view.paints, 1);
    EXPECT_LE (view.paints, 81);

    view.setEnabled (false);
    pump (200);
    view.paints = 0;
    pump (1000);
    EXPECT_EQ (view.paints, 0);
}

TEST (SyncRepaintProxy, StopsWhileGraphPaintingIsOff)
{
    auto shared = MySharedData::getInstance();
    CountingComponent target;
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
    shared->noGraphPainting = false;
}
