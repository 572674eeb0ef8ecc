#include "ui/PlacedText.h"

juce::GlyphArrangement PlacedText::arrange() const
{
    juce::GlyphArrangement glyphs;
    if (area.getWidth() > 0.0f && area.getHeight() > 0.0f)
        glyphs.addFittedText (font, text, area.getX(), area.getY(), area.getWidth(), area.getHeight(), justification,
                              juce::jmax (1, maxLines), minimumHorizontalScale);
    return glyphs;
}

void PlacedText::draw (juce::Graphics& g) const
{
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
    return shown == text.removeCharacters (" \t\r\n");
}

PlacedText PlacedText::shrunkToFit() const
{
    auto placed = *this;
    while (! placed.showsWhole() && placed.font.getHeight() > minimumReadableHeight)
        placed.font = placed.font.withHeight (juce::jmax (minimumReadableHeight, placed.font.getHeight() - 0.5f));
    return placed;
}
