/*
 * Lays out, paints and checks placed texts, with arrange() as the one source of glyphs for all
 * three. The free functions wrap their arguments together with the graphics' current font and end
 * in draw(), which reports to the newest recorder of the thread before it paints. Recorders form a
 * chain through previous, headed by a thread-local pointer, so they must be destroyed in the
 * reverse order of their creation.
 */
#include "ui/PlacedText.h"

juce::GlyphArrangement PlacedText::arrange() const
{
    juce::GlyphArrangement glyphs;
    // An empty box yields no glyphs, so showsWhole() is then true just for blank texts.
    if (area.getWidth() > 0.0f && area.getHeight() > 0.0f)
        glyphs.addFittedText (font, text, area.getX(), area.getY(), area.getWidth(), area.getHeight(), justification,
                              juce::jmax (1, maxLines), minimumHorizontalScale);
    return glyphs;
}

void PlacedText::draw (juce::Graphics& g) const
{
    DrawnTextRecorder::drawn (*this, g);
    arrange().draw (g, transform);
}

juce::Rectangle<float> PlacedText::drawnBounds() const
{
    return arrange().getBoundingBox (0, -1, false).transformedBy (transform);
}

bool PlacedText::showsWhole() const
{
    auto glyphs = arrange();
    // Glyph boxes run from the font's ascent to its descent: half a pixel of slack sideways, and the descent's
    // own room below the baseline of a box that is just the font's height.
    const auto box = area.expanded (0.5f, juce::jmax (1.0f, font.getDescent()));
    juce::String shown;
    float wordBaseline = 0.0f;
    bool inWord = false;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto& glyph = glyphs.getGlyph (i);
        if (glyph.isWhitespace())
        {
            // The next word may start on another line, so the baseline comparison begins again.
            inWord = false;
            continue;
        }
        if (! box.contains (glyph.getBounds()))
            return false;
        if (inWord && glyph.getBaselineY() != wordBaseline)
            return false;
        wordBaseline = glyph.getBaselineY();
        inWord = true;
        shown += glyph.getCharacter();
    }
    // Whitespace is left out on both sides because wrapping may drop it; a lost character or an
    // added ellipsis makes the two strings differ.
    return shown == text.removeCharacters (" \t\r\n");
}

PlacedText PlacedText::shrunkToFit() const
{
    auto placed = *this;
    // A height of 10.2 goes to 9.7, 9.2 and then 9.0, where it stops even if the text still does
    // not fit. A font already below 9 is kept as it is.
    while (! placed.showsWhole() && placed.font.getHeight() > minimumReadableHeight)
        placed.font = placed.font.withHeight (juce::jmax (minimumReadableHeight, placed.font.getHeight() - 0.5f));
    return placed;
}

void drawTextLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                   juce::Justification justification)
{
    PlacedText{ text, g.getCurrentFont(), area, justification, 1, 1.0f, {} }.draw (g);
}

void drawTextLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                   juce::Justification justification)
{
    drawTextLine (g, text, area.toFloat(), justification);
}

void drawTextLine (juce::Graphics& g, const juce::String& text, int x, int y, int width, int height,
                   juce::Justification justification)
{
    drawTextLine (g, text, juce::Rectangle<int> (x, y, width, height).toFloat(), justification);
}

void drawFittedTextLines (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                          juce::Justification justification, int maxLines, float minimumHorizontalScale)
{
    PlacedText{ text, g.getCurrentFont(), area.toFloat(), justification, maxLines, minimumHorizontalScale, {} }.draw (g);
}

void drawFittedTextLines (juce::Graphics& g, const juce::String& text, int x, int y, int width, int height,
                          juce::Justification justification, int maxLines, float minimumHorizontalScale)
{
    drawFittedTextLines (g, text, {x, y, width, height}, justification, maxLines, minimumHorizontalScale);
}

namespace
{
thread_local DrawnTextRecorder* currentRecorder = nullptr;
}

DrawnTextRecorder::DrawnTextRecorder() : previous (currentRecorder)
{
    currentRecorder = this;
}

DrawnTextRecorder::~DrawnTextRecorder()
{
    currentRecorder = previous;
}

void DrawnTextRecorder::drawn (const PlacedText& placed, const juce::Graphics& g)
{
    // Blank texts are not recorded, since they leave nothing to see.
    if (currentRecorder != nullptr && !placed.text.trim().isEmpty())
        currentRecorder->texts.push_back ({placed, g.getClipBounds().toFloat()});
}
