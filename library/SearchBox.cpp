#include "library/SearchBox.h"

#include "ui/StyleSheet.h"

SearchBox::SearchBox() : juce::Label ("search", "search")
{
    setJustificationType (juce::Justification::centred);
    setEditable (true, false, false);
    setBorderSize (juce::BorderSize<int> (4));
    setText (placeholder, juce::dontSendNotification);
}

void SearchBox::mouseDown (const juce::MouseEvent& e)
{
    if (getText() == placeholder)
        setText (" ", juce::dontSendNotification);
    juce::Label::mouseDown (e);
}

void SearchBox::textWasChanged()
{
    if (getText().isEmpty())
        setText (placeholder, juce::sendNotification);
}

void SearchBox::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    if (getLookAndFeel().isColourSpecified (StyleSheet::trackColourId))
    {
        g.setColour (getLookAndFeel().findColour (StyleSheet::trackColourId));
        g.fillRoundedRectangle (bounds, bounds.getHeight() * 0.5f);
    }
    juce::Label::paint (g);
}
