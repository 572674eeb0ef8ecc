/*
 * Checks the icons that a StyleSheet builds as vector paths: their colours, strokes and outlines,
 * and what a new seed colour does to them. Expected colours are eight hex digits, alpha first,
 * compared through strokeOf and fillOf. Tests that change the seed or rebuild the paths make a
 * private StyleSheet, so the shared default keeps its icons. Where strokes are reused, the picture
 * is compared with that of a plain DrawablePath given the same settings.
 */
#include "ImageDifference.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <set>

using ql::test::defaultStyleSheet;
using ql::test::hex;

namespace
{
juce::String strokeOf (const juce::DrawablePath& icon)
{
    return hex (icon.getStrokeFill().colour);
}

juce::String fillOf (const juce::DrawablePath& icon)
{
    return hex (icon.getFill().colour);
}

// The crossbar heights of the links icon, bar by bar (x 5, 10, 15, 20).
std::vector<float> crossbarHeights (const juce::DrawablePath& icon, std::vector<float>* barXs = nullptr)
{
    // Relies on a sub-path being one straight line: the start point is not moved on after a
    // lineTo. A line that keeps its y is a crossbar and gives its height; another line counts as
    // an upright and gives its x, if the caller passed barXs. Results are appended, so barXs
    // should come in empty.
    std::vector<float> heights;
    juce::Path::Iterator it (icon.getPath());
    float startX = 0, startY = 0;
    while (it.next())
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
        {
            startX = it.x1;
            startY = it.y1;
        }
        else if (it.elementType == juce::Path::Iterator::lineTo)
        {
            if (startY == it.y1)
                heights.push_back (it.y1);
            else if (barXs != nullptr)
                barXs->push_back (startX);
        }
    }
    return heights;
}
} // namespace

TEST (StyleSheetIcons, ColoursAndStrokesWithTheDefaultSeed)
{
    auto& sheet = defaultStyleSheet();
    struct Case
    {
        const juce::DrawablePath& icon;
        const char* stroke;
        float thickness;
        const char* fill;
    };
    // A black stroke of thickness 0 is the state a DrawableShape starts in and draws nothing. A
    // fill of 00000000 is fully transparent and leaves the stroke alone.
    const Case cases[] = {
        { sheet.powerIcon, "ff808080", 1.0f, "00000000" },   { sheet.playIcon, "ff008000", 3.0f, "ff006400" },
        { sheet.syncIcon, "ffffd700", 1.33f, "80ffd700" },   { sheet.accountIcon, "99808080", 2.0f, "00000000" },
        { sheet.removeIcon, "e6f2f2f3", 6.0f, "ff000000" },  { sheet.imageIcon, "ff000000", 0.0f, "ff66d9ff" },
        { sheet.linkIcon, "ffc0efff", 1.75f, "00000000" },   { sheet.noiseWaveIcon, "ff000000", 0.0f, "ff000000" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stroke);
        EXPECT_EQ (strokeOf (c.icon), c.stroke);
        EXPECT_FLOAT_EQ (c.icon.getStrokeType().getStrokeThickness(), c.thickness);
        EXPECT_EQ (fillOf (c.icon), c.fill);
        EXPECT_FALSE (c.icon.getPath().isEmpty());
    }
    EXPECT_EQ (sheet.linkIcon.getStrokeType().getJointStyle(), juce::PathStrokeType::curved);
    EXPECT_EQ (sheet.linkIcon.getStrokeType().getEndStyle(), juce::PathStrokeType::rounded);

    // The filter icons share the 30 x 20 design box and a gradient in the text colour.
    for (auto* icon : { &sheet.lowPassIcon, &sheet.highPassIcon, &sheet.bandPassIcon, &sheet.notchIcon,
                        &sheet.lowShelfIcon, &sheet.highShelfIcon, &sheet.peakIcon, &sheet.lpBpHpIcon,
                        &sheet.lpNotchHpIcon, &sheet.lsPeakHsIcon })
    {
        EXPECT_TRUE (juce::Rectangle<float> (0.0f, 0.0f, 30.0f, 20.0f).contains (icon->getPath().getBounds()));
        // Fatal, as the gradient pointer is null for a plain colour. getColour takes a stop's
        // index, not a position: stop 0 is the text colour at alpha 0, stop 1 the full text
        // colour.
        ASSERT_TRUE (icon->getStrokeFill().isGradient());
        EXPECT_EQ (icon->getStrokeFill().gradient->getColour (1), sheet.getPalette().text);
        EXPECT_EQ (icon->getStrokeFill().gradient->getColour (0), sheet.getPalette().text.withAlpha (0.0f));
    }
}

TEST (StyleSheetIcons, PaletteIconsFollowTheSeedAndFixedOnesStay)
{
    StyleSheet sheet;
    const auto powerStroke = strokeOf (sheet.powerIcon);
    // Copied before the seed changes, because the icons are rebuilt in place. The gradient's
    // middle must change, the power icon's stroke must not.
    const auto lowPassMiddle = sheet.lowPassIcon.getStrokeFill().gradient->getColourAtPosition (0.5);
    juce::DrawableButton oldButton ("add", juce::DrawableButton::ImageFitted);
    oldButton.setImages (&sheet.addIcon);

    sheet.setSeedColour (juce::Colour (0xff428033));

    EXPECT_EQ (strokeOf (sheet.removeIcon), "e6eff8ed");
    for (auto* icon : { &sheet.pauseIcon, &sheet.playModeIcon, &sheet.deckButtonIcon, &sheet.deckButtonIcon2,
                        &sheet.windowIcon, &sheet.addIcon })
        EXPECT_EQ (strokeOf (*icon), "e6eff8ed");
    EXPECT_EQ (fillOf (sheet.addIcon), "e6eff8ed");
    EXPECT_NE (sheet.lowPassIcon.getStrokeFill().gradient->getColourAtPosition (0.5), lowPassMiddle);
    EXPECT_EQ (strokeOf (sheet.powerIcon), powerStroke);

    // A button that took its image earlier keeps the old colour; a new one takes the new colour.
    auto* oldImage = dynamic_cast<juce::DrawablePath*> (oldButton.getNormalImage());
    ASSERT_NE (oldImage, nullptr);
    EXPECT_EQ (fillOf (*oldImage), "e6f2f2f3");
    juce::DrawableButton newButton ("add", juce::DrawableButton::ImageFitted);
    newButton.setImages (&sheet.addIcon);
    auto* newImage = dynamic_cast<juce::DrawablePath*> (newButton.getNormalImage());
    ASSERT_NE (newImage, nullptr);
    EXPECT_EQ (fillOf (*newImage), "e6eff8ed");

    // The private instance's icons follow its own seed, not the default's.
    EXPECT_EQ (strokeOf (defaultStyleSheet().removeIcon), "e6f2f2f3");
}

// An outline is stroked once per process: a second look and the copies buttons take reuse the stroke. Each still
// draws as a plain DrawablePath given the same outline, stroke type and fills.
TEST (StyleSheetIcons, ReusedStrokesDrawAsAPlainPathWouldAndFollowTheirOutline)
{
    StyleSheet first, second (juce::Colour (0xff428033));
    // Uses DrawablePath's own setters and sets the path last, so the stroke is worked out afresh
    // with the fills and stroke type already in place.
    const auto plainOf = [] (const juce::DrawablePath& icon)
    {
        juce::DrawablePath plain;
        plain.setFill (icon.getFill());
        plain.setStrokeFill (icon.getStrokeFill());
        plain.setStrokeType (icon.getStrokeType());
        plain.setPath (icon.getPath());
        return plain;
    };
    const auto picture = [] (const juce::Drawable& drawable)
    {
        juce::Image image (juce::Image::ARGB, 90, 60, true);
        juce::Graphics g (image);
        // The icon is scaled to fit the 90 by 60 image and centred, so outlines of different sizes
        // can share one canvas.
        drawable.drawWithin (g, { 0.0f, 0.0f, 90.0f, 60.0f }, juce::RectanglePlacement::centred, 1.0f);
        return image;
    };
    for (auto* sheet : { &first, &second })
        for (auto* icon : { &sheet->powerIcon, &sheet->linkIcon, &sheet->syncIcon, &sheet->viewIcon, &sheet->trackIcon,
                            &sheet->lowPassIcon, &sheet->linksIcon, &sheet->noiseWaveIcon, &sheet->removeIcon,
                            &sheet->imageIcon, &sheet->colorsIcon })
        {
            const auto plain = plainOf (*icon);
            // createCopy is how a button takes its image, so the copy has to keep the bounds and
            // pixels as well.
            const auto copy = icon->createCopy();
            const auto expected = picture (plain);
            EXPECT_EQ (icon->getDrawableBounds(), plain.getDrawableBounds());
            EXPECT_EQ (copy->getDrawableBounds(), plain.getDrawableBounds());
            EXPECT_EQ (ql::test::firstDifference (picture (*icon), expected), "");
            EXPECT_EQ (ql::test::firstDifference (picture (*copy), expected), "");
        }

    // A new outline or stroke type is stroked anew.
    StyleIcon icon;
    icon.setStrokeFill (juce::Colours::white);
    icon.setOutline (first.playIcon.getPath(), juce::PathStrokeType (3.0f));
    // Held by value, so the next setOutline does not alter it. The same path at 6 must come out
    // wider, which a stroke looked up by path alone would not.
    const auto thin = icon.getDrawableBounds();
    icon.setOutline (first.playIcon.getPath(), juce::PathStrokeType (6.0f));
    EXPECT_GT (icon.getDrawableBounds().getWidth(), thin.getWidth());
    // Now the stroke type stays and the path changes, the other half of what a reused stroke has
    // to match.
    icon.setOutline (first.stopIcon.getPath(), juce::PathStrokeType (6.0f));
    EXPECT_EQ (icon.getDrawableBounds(), plainOf (icon).getDrawableBounds());
}

TEST (StyleSheetIcons, RandomIconsAreRebuiltEveryTime)
{
    StyleSheet sheet;
    std::set<std::vector<float>> shapes;
    for (int rebuild = 0; rebuild < 5; ++rebuild)
    {
        sheet.createIconPaths();
        std::vector<float> bars;
        const auto heights = crossbarHeights (sheet.linksIcon, &bars);
        ASSERT_EQ (heights.size(), 4u);
        EXPECT_EQ (bars, (std::vector<float> { 5.0f, 10.0f, 15.0f, 20.0f }));
        for (auto y : heights)
        {
            // Crossbars sit at whole heights from 2 to 17, while the four uprights keep their x
            // positions on each rebuild.
            EXPECT_EQ (y, std::floor (y));
            EXPECT_GE (y, 2.0f);
            EXPECT_LE (y, 17.0f);
        }
        shapes.insert (heights);

        // The margin of 0.01 absorbs float rounding at the edges of the 200 by 100 box.
        const auto noise = sheet.noiseWaveIcon.getPath().getBounds();
        EXPECT_TRUE (juce::Rectangle<float> (0.0f, 0.0f, 200.0f, 100.0f).expanded (0.01f).contains (noise));
    }
    // Had the rebuilds kept the old heights, the set would hold a single entry after five passes.
    // Asking for two rather than five leaves room for a repeat by chance.
    EXPECT_GE (shapes.size(), 2u);
}
