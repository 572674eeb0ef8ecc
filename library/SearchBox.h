#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The search field of the browser: a label that becomes a text editor on a click and shows its placeholder
// "search" while no search text is set.
class SearchBox : public juce::Label
{
public:
    SearchBox();

    const juce::String& getPlaceholder() const noexcept { return placeholder; }

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

protected:
    void textWasChanged() override;

private:
    juce::String placeholder { "search" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchBox)
};
