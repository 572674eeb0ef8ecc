#pragma once

#include "ui/PlacedText.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A popup-menu item with an icon and a text (either may be missing); clicking it triggers the item.
class CustomMenuItem : public juce::PopupMenu::CustomComponent
{
public:
    CustomMenuItem (const juce::DrawablePath& shape, const juce::String& text, bool selected);

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void paint (juce::Graphics& g) override;
    // Where and in which font the text is drawn: beside the icon, or alone.
    PlacedText placeText() const;

    const juce::DrawablePath& getIcon() const noexcept { return icon; }
    const juce::String& getText() const noexcept { return text; }
    bool isSelected() const noexcept { return selected; }

private:
    static juce::Font textFont();

    juce::DrawablePath icon;
    juce::String text;
    bool selected;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomMenuItem)
};
