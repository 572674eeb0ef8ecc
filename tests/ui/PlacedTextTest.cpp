// A placed text shows whole only when every character is drawn inside its box with no word split over two lines,
// and shrinking makes a long name fit down to the smallest readable height, no further.
#include "ui/PlacedText.h"

#include <gtest/gtest.h>

TEST (PlacedText, ShowsWholeOnlyWhenEveryWordFitsItsBox)
{
    const juce::Font font (14.0f);
    const auto width = font.getStringWidthFloat ("Scan for Audio");
    const struct
    {
        const char* text;
        float boxWidth;
        int lines;
        float squeeze;
        bool whole;
    } cases[] = {
        { "Scan for Audio", width + 2.0f, 1, 1.0f, true },
        { "Scan for Audio", width - 2.0f, 1, 1.0f, false },         // cut short with an ellipsis
        { "Scan for Audio", width * 0.8f, 1, 0.7f, true },          // squeezed sideways
        { "Scan for Audio", width * 0.6f, 1, 0.7f, false },
        { "Scan for\nAudio", width * 0.6f, 3, 1.0f, true },        // broken between words
        { "Sensitivity", font.getStringWidthFloat ("Sensitivity") * 0.5f, 3, 1.0f, false }, // one word over two lines
    };
    for (const auto& c : cases)
    {
        const PlacedText placed{ c.text, font, { 0.0f, 0.0f, c.boxWidth, 16.0f * (float) c.lines },
                                 juce::Justification::centred, c.lines, c.squeeze };
        EXPECT_EQ (placed.showsWhole(), c.whole) << c.text << " in " << c.boxWidth << " x " << c.lines;
    }
}

TEST (PlacedText, ShrinksToFitDownToTheSmallestReadableHeight)
{
    const juce::Font font (14.0f);
    const auto name = juce::String ("Filter Slope");
    const auto atMinimum = font.withHeight (PlacedText::minimumReadableHeight).getStringWidthFloat (name);

    const PlacedText fits{ name, font, { 0.0f, 0.0f, atMinimum + 1.0f, 14.0f } };
    const auto shrunk = fits.shrunkToFit();
    EXPECT_TRUE (shrunk.showsWhole());
    EXPECT_LT (shrunk.font.getHeight(), 14.0f);
    EXPECT_GE (shrunk.font.getHeight(), PlacedText::minimumReadableHeight);

    const PlacedText roomy{ name, font, { 0.0f, 0.0f, 200.0f, 14.0f } };
    EXPECT_EQ (roomy.shrunkToFit().font.getHeight(), 14.0f);

    const PlacedText tooNarrow{ name, font, { 0.0f, 0.0f, atMinimum * 0.5f, 14.0f } };
    EXPECT_EQ (tooNarrow.shrunkToFit().font.getHeight(), PlacedText::minimumReadableHeight);
    EXPECT_FALSE (tooNarrow.shrunkToFit().showsWhole());
}

// A panel's own line of text is drawn where Graphics::drawText draws it, and a recorder on the painting thread
// hears it with the part of it that the clip leaves in view; without a recorder nothing is kept.
TEST (PlacedText, ALineDrawnByAPanelIsDrawnAsDrawTextDrawsItAndIsHeard)
{
    const auto paint = [] (auto&& draw) {
        juce::Image image (juce::Image::ARGB, 120, 30, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (14.0f));
        g.reduceClipRegion (0, 0, 60, 30);
        g.setOrigin (10, 5);
        draw (g);
        return image;
    };
    const auto byJuce = paint ([] (juce::Graphics& g) { g.drawText ("Range", 0, 0, 80, 20, juce::Justification::centredLeft); });
    DrawnTextRecorder recorder;
    const auto byLine = paint ([] (juce::Graphics& g) { drawTextLine (g, "Range", 0, 0, 80, 20, juce::Justification::centredLeft); });
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x)
            ASSERT_EQ (byJuce.getPixelAt (x, y).getARGB(), byLine.getPixelAt (x, y).getARGB()) << x << "," << y;

    ASSERT_EQ (recorder.texts.size(), 1u);
    const auto& heard = recorder.texts.front();
    EXPECT_EQ (heard.placed.text, "Range");
    EXPECT_EQ (heard.placed.area, juce::Rectangle<float> (0.0f, 0.0f, 80.0f, 20.0f));
    EXPECT_EQ (heard.inView, juce::Rectangle<float> (-10.0f, -5.0f, 60.0f, 30.0f));
    {
        DrawnTextRecorder inner;
        paint ([] (juce::Graphics& g) { drawTextLine (g, "Hit", 0, 0, 80, 20, juce::Justification::centred); });
        EXPECT_EQ (inner.texts.size(), 1u);
    }
    EXPECT_EQ (recorder.texts.size(), 1u) << "the newest recorder hears alone";
    paint ([] (juce::Graphics& g) { drawTextLine (g, "Hit", 0, 0, 80, 20, juce::Justification::centred); });
    EXPECT_EQ (recorder.texts.size(), 2u) << "and hands back when it goes";
}
