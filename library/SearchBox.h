#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The search field of the browser: a label that becomes a text editor on a click. While no search text is set
// it holds its placeholder "search" and shows the hint "Search" with a magnifier; while it holds text, a clear
// mark at its right end empties it.
class SearchBox : public juce::Label, public juce::FocusChangeListener
{
public:
    SearchBox();

    const juce::String& getPlaceholder() const noexcept { return placeholder; }
    // The square at the right end where the clear mark "X" is drawn.
    juce::Rectangle<float> getClearMarkArea() const;
    // The square the magnifier is drawn in while the hint shows.
    juce::Rectangle<float> getMagnifierArea() const;
    // True while the hint and magnifier are drawn instead of the text and its clear mark.
    bool showsHint() const;
    // The colour of the clear mark: dark red blended 66 % towards dark grey.
    static juce::Colour clearMarkColour();

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void globalFocusChanged (juce::Component*) override {}

protected:
    void textWasChanged() override;
    void editorShown (juce::TextEditor* editor) override;

private:
    juce::String placeholder { "search" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchBox)
};
