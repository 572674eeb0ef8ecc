#pragma once

#include "ui/SharedUiState.h"
#include "ui/StyleSheet.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ql::test
{
// The process's default look-and-feel as a StyleSheet, installed on first use and reset to the default seed.
inline StyleSheet& defaultStyleSheet()
{
    SharedUiState::getInstance()->ensureStyleSheet();
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    if (sheet->getPalette().seed != StyleSheet::getDefaultSeed())
        sheet->setSeedColour (StyleSheet::getDefaultSeed());
    return *sheet;
}

inline juce::String hex (juce::Colour c)
{
    return juce::String::toHexString ((int) c.getARGB()).paddedLeft ('0', 8);
}

// Paints a component (and its children) into a fresh transparent ARGB image.
inline juce::Image render (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

inline bool fullyTransparent (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace ql::test
