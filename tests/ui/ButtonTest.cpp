/*
 * Drives QL_Button by calling its mouse handlers directly and checks the parameter behind it, then
 * renders it to an image and reads single pixels. The click tests follow the value through press
 * and release and count the gestures the parameter reports. The drawing tests compare alpha,
 * brightness and hue at chosen points, so they depend on the sizes and positions set just before.
 * The brightness test also changes the style sheet's seed colour, which is shared state.
 */
#include "ControlTestSupport.h"

#include "ui/QL_Button.h"

using namespace ql::test;

namespace
{
// One press and release: the value before it, and the values expected once the button is down and
// once it is up again.
struct ClickCase
{
    const char* name;
    int toggleMode; // -1: none set
    float start;
    float afterDown, afterUp;
};
} // namespace

TEST (Button, PressesAndGestures)
{
    EditorShowing editor;
    // In mode 0 the press flips the value and the release leaves it. In mode 1 the release ends at
    // 0 whatever the start: from 1 the press gives 0 and the release stays there, rather than
    // going back to 1.
    const ClickCase cases[] = {
        { "toggle at 0", 0, 0.0f, 1.0f, 1.0f },
        { "toggle at 1", 0, 1.0f, 0.0f, 0.0f },
        { "momentary at 0", 1, 0.0f, 1.0f, 0.0f },
        { "momentary standing at 1", 1, 1.0f, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ControlProcessor processor;
        auto& p = processor.param();
        p.setPlainValue (c.start);
        QL_Button button (&p);
        button.setParamToggleMode (c.toggleMode);
        button.setSize (40, 20);
        // Created after the start value is set, so that it counts what the click does and nothing
        // earlier.
        GestureCounter gestures (p);
        int clicks = 0;
        button.onClick = [&] { ++clicks; };

        HeldModifiers held (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
        button.mouseDown (mouseAt (button, { 5, 5 }, { 5, 5 }));
        EXPECT_EQ (p.getValue(), c.afterDown);
        button.mouseUp (mouseAt (button, { 5, 5 }, { 5, 5 }));
        EXPECT_EQ (p.getValue(), c.afterUp);
        // Press and release form a single gesture, also in mode 1 from 0, where the value changes
        // twice within it.
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
        EXPECT_FALSE (p.isInGesture());
        EXPECT_EQ (clicks, 1);
    }
}

TEST (Button, TheRightButtonGoesToTheLearnMenuOnly)
{
    EditorShowing editor;
    ControlProcessor processor;
    auto& p = processor.param();
    p.setPlainValue (0.0f);
    QL_Button button (&p);
    OnScreen screen (button, { 100, 100, 40, 20 });
    GestureCounter gestures (p);
    {
        HeldModifiers held (juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
        const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
        button.mouseDown (mouseAt (button, { 5, 5 }, { 5, 5 }, right));
        button.mouseUp (mouseAt (button, { 5, 5 }, { 5, 5 }, right));
    }
    // The values are checked after the menu is dismissed and pump has run, so a change made while
    // it closes would be caught too.
    juce::PopupMenu::dismissAllActiveMenus();
    pump (50);
    EXPECT_EQ (p.getValue(), 0.0f);
    EXPECT_EQ (gestures.begins, 0);
    EXPECT_EQ (gestures.ends, 0);
}

// The click and the drawing come before the test first asks for the parameter, so both have to
// work on a button built with nullptr.
TEST (Button, WithoutAParameterItMakesItsOwn)
{
    EditorShowing editor;
    QL_Button button (nullptr);
    EXPECT_EQ (button.getTooltip(), "");
    button.setSize (30, 30);
    button.mouseDown (mouseAt (button, { 5, 5 }, { 5, 5 }));
    button.mouseUp (mouseAt (button, { 5, 5 }, { 5, 5 }));
    (void)render (button);

    auto* own = button.getOrCreateParam();
    ASSERT_NE (own, nullptr);
    EXPECT_EQ (own->getParamName(), "button");
    EXPECT_EQ (own->getNormalisableRange().start, 0.0f);
    EXPECT_EQ (own->getNormalisableRange().end, 1.0f);
    // A second call must hand back the same parameter, not make another.
    EXPECT_EQ (button.getOrCreateParam(), own);
}

// A width of 9 leaves the image empty although the height is ample; 10 by 10 is the smallest size
// expected to draw. The pixel read lies near the middle of the top edge.
TEST (Button, PlateNeedsTenPixels)
{
    EditorShowing editor;
    ControlProcessor processor;
    QL_Button button (&processor.param());

    button.setSize (9, 30);
    EXPECT_TRUE (fullyTransparent (render (button)));

    button.setSize (10, 10);
    const auto small = render (button);
    EXPECT_GT (small.getPixelAt (5, 2).getAlpha(), 0);
}

TEST (Button, TheNameTakesTheThemesBrightness)
{
    auto& sheet = defaultStyleSheet();
    EditorShowing editor;
    ControlProcessor processor;
    auto& p = processor.param();
    p.setPlainValue (1.0f);

    struct Case
    {
        juce::Colour seed;
        bool light;
    };
    // The light seed expects dark text, brightness at most 0.25; the default seed expects bright
    // text, at least 0.75.
    for (const auto& c : { Case { juce::Colour::fromHSV (0.6f, 0.4f, 0.6f, 1.0f), true }, Case { StyleSheet::getDefaultSeed(), false } })
    {
        sheet.setSeedColour (c.seed);
        juce::Component parent;
        QL_Button button (&p);
        button.setName ("Name");
        parent.addAndMakeVisible (button);
        button.setBounds (0, 0, 80, 30);
        const auto image = render (button);

        // The text is the only thing this opaque (the plate stays below alpha 0.45): the extreme brightness over it.
        float extreme = c.light ? 1.0f : 0.0f;
        for (int y = 10; y < 20; ++y)
            for (int x = 10; x < 70; ++x)
            {
                const auto px = image.getPixelAt (x, y);
                // Skips the plate and the faint edges of the letters: alpha 0.45 is about 115 of
                // 255, well below 200.
                if (px.getAlpha() < 200)
                    continue;
                extreme = c.light ? juce::jmin (extreme, px.getBrightness()) : juce::jmax (extreme, px.getBrightness());
            }
        // The search starts at the end opposite to the text's brightness, so an unchanged value
        // means that no opaque pixel was found.
        ASSERT_NE (extreme, c.light ? 1.0f : 0.0f) << "no text drawn";
        // The margin of 0.01 covers rounding to 8 bits, where one step is about 0.004.
        if (c.light)
            EXPECT_LE (extreme, 0.25f + 0.01f);
        else
            EXPECT_GE (extreme, 0.75f - 0.01f);
    }
    // The sheet outlives this test, so the seed set in the loop would otherwise carry over to
    // later tests in the process.
    sheet.setSeedColour (StyleSheet::getDefaultSeed());
}

// Both buttons share the parameter, size and on colour and are read at the same local point, so
// only their place in the parent differs. The one 150 pixels further right must come out 0.005 to
// 0.015 higher in hue.
TEST (Button, PlateHueFollowsThePosition)
{
    EditorShowing editor;
    ControlProcessor processor;
    auto& p = processor.param();
    p.getValueObject()->setColour (juce::Colour::fromHSV (0.3f, 0.8f, 0.5f, 1.0f), true);
    p.setPlainValue (1.0f);

    juce::Component parent;
    parent.setSize (400, 100);
    QL_Button a (&p), b (&p);
    parent.addAndMakeVisible (a);
    parent.addAndMakeVisible (b);
    a.setBounds (0, 0, 60, 30);
    b.setBounds (150, 0, 60, 30);
    a.refresh();
    b.refresh();
    a.setColour (juce::TextButton::buttonOnColourId, juce::Colour::fromHSV (0.3f, 0.8f, 0.5f, 1.0f));
    b.setColour (juce::TextButton::buttonOnColourId, juce::Colour::fromHSV (0.3f, 0.8f, 0.5f, 1.0f));

    const auto hueA = render (a).getPixelAt (30, 3).getHue();
    const auto hueB = render (b).getPixelAt (30, 3).getHue();
    EXPECT_NEAR (hueB - hueA, 0.01f, 0.005f);
}
