#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A text as a control draws it: the words, the font, the box they go in, the lines they may take and how far the
// drawing may squeeze them sideways (0 stands for JUCE's default squeeze, 1 for none). Controls place their texts
// through it, so that what they draw and what is said about whether it fits are one and the same layout.
struct PlacedText
{
    // The smallest height a text is shrunk to: below it a word is no longer read at a glance.
    static constexpr float minimumReadableHeight = 9.0f;

    juce::String text;
    juce::Font font;
    juce::Rectangle<float> area;
    juce::Justification justification{ juce::Justification::centred };
    int maxLines = 1;
    float minimumHorizontalScale = 1.0f;
    // How the box is turned on the component (a label read upwards along a knob).
    juce::AffineTransform transform;

    // The glyphs as drawFittedText lays them out.
    juce::GlyphArrangement arrange() const;
    void draw (juce::Graphics&) const;
    // The box the drawn glyphs cover on the component.
    juce::Rectangle<float> drawnBounds() const;
    // True when every character is drawn inside the box and no word is split over two lines: nothing clipped,
    // cut off or replaced by an ellipsis.
    bool showsWhole() const;
    // The same text with its font made smaller, down to the smallest readable height, until it shows whole (or
    // the smallest height is reached).
    PlacedText shrunkToFit() const;
};

// A line of text drawn as Graphics::drawText draws it (the current font and colour, one line, shortened with an
// ellipsis when it is too long), placed through PlacedText so that what a panel paints by itself is heard and
// judged like a control's text.
void drawTextLine (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area, juce::Justification);
void drawTextLine (juce::Graphics&, const juce::String& text, juce::Rectangle<int> area, juce::Justification);
void drawTextLine (juce::Graphics&, const juce::String& text, int x, int y, int width, int height, juce::Justification);
// Text drawn as Graphics::drawFittedText draws it, placed the same way.
void drawFittedTextLines (juce::Graphics&, const juce::String& text, juce::Rectangle<int> area, juce::Justification,
                          int maxLines, float minimumHorizontalScale = 0.0f);
void drawFittedTextLines (juce::Graphics&, const juce::String& text, int x, int y, int width, int height,
                          juce::Justification, int maxLines, float minimumHorizontalScale = 0.0f);

// Hears every text drawn through PlacedText on the thread that made it, for as long as it lives (the newest one
// hears; it hands back to the one before when it goes). A check of what a window shows paints the window and
// reads back each text it drew, with the part of the drawing that was left in view.
class DrawnTextRecorder
{
public:
    struct Drawn
    {
        PlacedText placed;
        // The clip in force when it was drawn, in the text's own coordinates: what its holders leave in view.
        juce::Rectangle<float> inView;
    };

    DrawnTextRecorder();
    ~DrawnTextRecorder();
    DrawnTextRecorder (const DrawnTextRecorder&) = delete;
    DrawnTextRecorder& operator= (const DrawnTextRecorder&) = delete;

    // Called by PlacedText::draw.
    static void drawn (const PlacedText&, const juce::Graphics&);

    std::vector<Drawn> texts;

private:
    DrawnTextRecorder* previous;
};
