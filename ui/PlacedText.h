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
