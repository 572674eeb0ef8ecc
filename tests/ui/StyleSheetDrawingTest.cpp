/*
 * Draws JUCE widgets through the style sheet and checks the pixels, sizes and side effects that
 * result. The tests begin with defaultStyleSheet(), because the widgets get no look-and-feel of
 * their own and use the default one. Several checks compare two renderings, such as a masked label
 * against one that holds the asterisks, so they need no reference pictures. Others call the
 * sheet's layout methods directly and rebuild the expected measure from the same fonts.
 */
#include "UiTestSupport.h"

#include "ui/SharedDrawing.h"

#include <gtest/gtest.h>

#include <functional>

using ql::test::defaultStyleSheet;
using ql::test::render;
using ql::test::samePixels;
using ql::test::fullyTransparent;

namespace
{
// setUp runs after the size is set and just before the drawing, so a caller can change properties
// or toggle state. The default is an empty std::function; calling that would throw, hence the
// test.
juce::Image renderButton (int w, int h, const juce::String& text, std::function<void (juce::TextButton&)> setUp = {})
{
    juce::TextButton button (text);
    button.setSize (w, h);
    if (setUp)
        setUp (button);
    return render (button);
}

juce::Image renderLabel (const juce::String& name, const juce::String& text)
{
    juce::Label label (name, text);
    label.setSize (120, 24);
    return render (label);
}
} // namespace

TEST (StyleSheetDrawing, Buttons)
{
    defaultStyleSheet();
    EXPECT_TRUE (fullyTransparent (renderButton (9, 30, "Hi"))) << "too narrow for a face";

    const auto lowWithText = renderButton (40, 11, "Hi");
    EXPECT_FALSE (fullyTransparent (lowWithText));
    EXPECT_TRUE (samePixels (lowWithText, renderButton (40, 11, ""))) << "too low for text";

    // The empty text leaves just the face to compare. The alwaysOn property has to give the same
    // face as a real toggle state.
    const auto alwaysOn = renderButton (40, 30, "", [] (juce::TextButton& b) { b.getProperties().set ("alwaysOn", true); });
    const auto toggledOn = renderButton (40, 30, "", [] (juce::TextButton& b)
                                         { b.setToggleState (true, juce::dontSendNotification); });
    EXPECT_TRUE (samePixels (alwaysOn, toggledOn));
}

TEST (StyleSheetDrawing, LinearSliderAlphaFollowsEnablement)
{
    defaultStyleSheet();
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setSize (100, 20);
    slider.setEnabled (false);
    render (slider);
    // Drawing is what sets the alpha here. JUCE keeps a component's alpha in eight bits, so 0.5
    // comes back as 128 / 255, about 0.502, and the tolerance allows one such step.
    EXPECT_NEAR (slider.getAlpha(), 0.5f, 1.0f / 255.0f);
    slider.setEnabled (true);
    render (slider);
    EXPECT_FLOAT_EQ (slider.getAlpha(), 1.0f);
}

TEST (StyleSheetDrawing, SliderStylesDrawWithoutTrouble)
{
    defaultStyleSheet();
    using S = juce::Slider;
    for (auto style : { S::LinearHorizontal, S::LinearVertical, S::LinearBar, S::LinearBarVertical,
                        S::TwoValueHorizontal, S::TwoValueVertical, S::ThreeValueHorizontal })
    {
        for (auto size : { juce::Point<int> (100, 30), juce::Point<int> (30, 100), juce::Point<int> (20, 6) })
        {
            S slider (style, S::NoTextBox);
            // The range spans zero, so the slider's starting value of 0 lies mid-track. Seven
            // styles times three sizes make 21 drawings.
            slider.setRange (-1.0, 1.0);
            slider.setSize (size.x, size.y);
            EXPECT_NO_FATAL_FAILURE (render (slider));
        }
    }
}

TEST (StyleSheetDrawing, RotarySliderLosesItsTextBox)
{
    defaultStyleSheet();
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    slider.setSize (60, 60);
    EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    render (slider);
    EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::NoTextBox);
}

TEST (StyleSheetDrawing, PasswordLabels)
{
    defaultStyleSheet();
    struct Case
    {
        const char* name;
        const char* text;
        const char* shownAs;
    };
    // Masking depends on both name and text. Under a password name, secret becomes six asterisks
    // and mypassword1 eleven, although it contains the word. The two texts that begin with
    // password, in small or capital letters, are shown as they are.
    const Case cases[] = {
        { "Password", "secret", "******" },
        { "password confirm", "password (confirm)", "password (confirm)" },
        { "password", "PASSWORD", "PASSWORD" },
        { "password", "mypassword1", "***********" },
        { "name", "mypassword1", "mypassword1" },
    };
    for (const auto& c : cases)
    {
        juce::Label label (c.name, c.text);
        EXPECT_EQ (StyleSheet::getDisplayedLabelText (label), juce::String (c.shownAs)) << c.name << " / " << c.text;
        // The second label has a name that asks for no masking and holds the expected text
        // outright, so equal pixels show that the drawing agrees with getDisplayedLabelText.
        EXPECT_TRUE (samePixels (renderLabel (c.name, c.text), renderLabel ("x", c.shownAs))) << c.name << " / " << c.text;
    }
    EXPECT_FALSE (samePixels (renderLabel ("x", "secret"), renderLabel ("x", "******")));
}

TEST (StyleSheetDrawing, TooltipBounds)
{
    auto& sheet = defaultStyleSheet();
    const juce::Rectangle<int> area (0, 0, 300, 200);

    const auto placed = sheet.getTooltipBounds ("Title\nBody", { 100, 100 }, area);
    EXPECT_EQ (placed.getX(), 112);
    EXPECT_EQ (placed.getY(), 120);

    // The size comes from the text laid out in the tooltip font, as measured here.
    juce::AttributedString text;
    text.append ("Title\nBody", fontWithKerning (13.0f, 0.075f));
    juce::TextLayout layout;
    layout.createLayout (text, 400.0f);
    EXPECT_EQ (placed.getWidth(), juce::roundToInt (layout.getWidth() + 16.0f));
    EXPECT_EQ (placed.getHeight(), juce::roundToInt (layout.getHeight() + 12.0f));

    // From 290, 190 the offsets of 12 and 20 would start the tooltip at 302, 210, outside the
    // area, so it is pushed back until its edges meet 300 and 200.
    const auto corner = sheet.getTooltipBounds ("Title\nBody", { 290, 190 }, area);
    EXPECT_EQ (corner.getRight(), 300);
    EXPECT_EQ (corner.getBottom(), 200);

    const auto wide = sheet.getTooltipBounds ("A much longer tooltip title", { 100, 100 }, { 0, 0, 50, 200 });
    EXPECT_EQ (wide.getX(), 0);
    EXPECT_EQ (wide.getWidth(), 50);
}

TEST (StyleSheetDrawing, TooltipShowsABrightTitleAndAGreyBody)
{
    auto& sheet = defaultStyleSheet();
    const int w = 200, h = 60;
    juce::Image image (juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g (image);
        sheet.drawTooltip (g, "Title\nBody", w, h);
    }

    // Bands of the two lines, from the same layout the tooltip uses.
    juce::AttributedString styled;
    styled.append ("Title\n", fontWithKerning (14.0f, 0.075f, juce::Font::bold));
    styled.append ("Body", fontWithKerning (12.0f, 0.075f));
    juce::TextLayout layout;
    layout.createLayout (styled, (float) w - 12.0f);
    ASSERT_EQ (layout.getNumLines(), 2);
    // The text starts 8 pixels down. Rounding the first band's end down and the second band's
    // start up keeps a row shared by both lines out of either band.
    const auto firstBottom = 8 + (int) layout.getLine (0).getLineBoundsY().getEnd();
    const auto secondTop = 8 + (int) std::ceil (layout.getLine (1).getLineBoundsY().getStart());

    // With everyChannel a pixel counts by its darkest channel, otherwise by its brightest: 250,
    // 200, 240 counts as 200 or as 250. So the title needs a pixel near white, while the body may
    // have no channel above 0xd3.
    auto maxChannel = [&] (int y0, int y1, bool everyChannel)
    {
        int best = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 8; x < w - 8; ++x)
            {
                const auto p = image.getPixelAt (x, y);
                const int r = p.getRed(), g = p.getGreen(), b = p.getBlue();
                best = juce::jmax (best, everyChannel ? juce::jmin (r, g, b) : juce::jmax (r, g, b));
            }
        return best;
    };
    EXPECT_GE (maxChannel (8, firstBottom, true), 0xf0);
    EXPECT_LE (maxChannel (secondTop, h - 8, false), 0xd3);
}

TEST (StyleSheetDrawing, TabWidthFollowsItsText)
{
    auto& sheet = defaultStyleSheet();
    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
    juce::TabBarButton empty ("", bar);
    // No text measures 0; less 2 that is -2, raised to the minimum of 60, and 20 more gives 80.
    // The hundred letters below hit the upper limit instead: 240 plus 20 is 260.
    EXPECT_EQ (sheet.getTabButtonBestWidth (empty, 30), 80);

    juce::TabBarButton wide (juce::String::repeatedString ("W", 100), bar);
    EXPECT_EQ (sheet.getTabButtonBestWidth (wide, 30), 260);

    juce::TabBarButton middle ("Middle tab", bar);
    // Font takes its typeface from the default look-and-feel, so the sheet must already be
    // installed for this to measure the same glyphs.
    const int measured = juce::Font (18.0f).getStringWidth ("Middle tab") - 2;
    EXPECT_EQ (sheet.getTabButtonBestWidth (middle, 30), juce::jlimit (60, 240, measured) + 20);
}

TEST (StyleSheetDrawing, OtherWidgetsPaint)
{
    auto& sheet = defaultStyleSheet();
    juce::Component holder;
    holder.setSize (300, 200);

    juce::ComboBox box;
    box.addItem ("One", 1);
    box.setSelectedId (1);
    juce::TextEditor editor;
    editor.setText ("text");
    juce::ToggleButton toggle ("toggle");
    juce::ScrollBar bar (true);
    bar.setRangeLimits (0.0, 100.0);
    bar.setCurrentRange (10.0, 30.0);
    juce::TableHeaderComponent header;
    header.addColumn ("name", 1, 100);
    header.addColumn ("User_Name", 2, 100);
    header.setSortColumnId (1, true);
    juce::DrawableButton drawable ("d", juce::DrawableButton::ImageAboveTextLabel);
    drawable.setImages (&sheet.addIcon);

    juce::Component* parts[] = { &box, &editor, &toggle, &bar, &header, &drawable };
    int y = 0;
    for (auto* part : parts)
    {
        holder.addAndMakeVisible (part);
        part->setBounds (0, y, 200, 30);
        y += 30;
    }
    editor.setEnabled (false);
    EXPECT_NO_FATAL_FAILURE (render (holder));
    // The test sets no justification on the box; the centring comes from the look-and-feel.
    EXPECT_EQ (box.getJustificationType(), juce::Justification::centred);

    juce::Image image (juce::Image::ARGB, 200, 200, true);
    juce::Graphics g (image);
    sheet.drawPopupMenuBackground (g, 200, 200);
    sheet.drawPopupMenuSectionHeader (g, { 0, 0, 200, 20 }, "Header");
    sheet.drawCornerResizer (g, 20, 20, false, false);
    sheet.drawResizableFrame (g, 200, 200, juce::BorderSize<int> (4));
    sheet.drawTreeviewPlusMinusBox (g, { 0.0f, 0.0f, 20.0f, 20.0f }, juce::Colours::black, true, true);
    // The header, the resizer, the frame's 4 pixel border and the tree box lie away from the
    // centre, so this pixel tells of the menu background.
    EXPECT_GT (image.getPixelAt (100, 100).getAlpha(), 0);
}
