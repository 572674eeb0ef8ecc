/*
 * Draws a rounded search field with its hint, text and clear mark, and leaves typing to the
 * label's own editor. The label's text also holds the state: the placeholder stands for no search,
 * and a single space for a field that was just pressed. mouseDown and textWasChanged move the text
 * between these states, and paint asks showsHint which look to draw.
 */
#include "library/SearchBox.h"

#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

SearchBox::SearchBox() : juce::Label ("search", "search")
{
    setJustificationType (juce::Justification::centred);
    setEditable (true, false, false);
    setBorderSize (juce::BorderSize<int> (4));
    setColour (juce::Label::textColourId, findColour (StyleSheet::textColourId));
    setText (placeholder, juce::dontSendNotification);
}

juce::Colour SearchBox::clearMarkColour()
{
    return juce::Colour (0xff8b0000).interpolatedWith (juce::Colour (0xff555555), 0.66f);
}

juce::Rectangle<float> SearchBox::getClearMarkArea() const
{
    // At 200 by 30 the side is 22 and the mark starts at x 174, y 4. Below a height of 28 the side
    // stays 20.
    const auto side = (float) juce::jmax (20, getHeight() - 8);
    return { (float) getWidth() - 4.0f - side, ((float) getHeight() - side) * 0.5f, side, side };
}

juce::Rectangle<float> SearchBox::getMagnifierArea() const
{
    const auto h = (float) getHeight();
    const auto side = juce::jmax (0.0f, h - 15.0f);
    // At a height of 30 the side is 15 and the square ends 12 pixels before the right end; at 15
    // or less the side is 0.
    return { (float) getWidth() - 0.4f * h - side, (h - side) * 0.5f, side, side };
}

bool SearchBox::showsHint() const
{
    const auto text = getText();
    return text.isEmpty() || text.containsIgnoreCase ("Search") || text == " ";
}

void SearchBox::mouseDown (const juce::MouseEvent& e)
{
    if (getText() == placeholder)
        setText (" ", juce::dontSendNotification);
    // The last stretch, as wide as the field is high, clears the text: at 200 by 30 that is x from
    // 171. Listeners are told, unlike for the space above.
    if (e.x > getWidth() - getHeight())
        setText ({}, juce::sendNotification);
    juce::Label::mouseDown (e);
}

void SearchBox::textWasChanged()
{
    // Setting the placeholder makes the label call this method once more; it ends there, as the
    // placeholder is not empty.
    if (getText().isEmpty())
        setText (placeholder, juce::sendNotification);
}

void SearchBox::editorShown (juce::TextEditor* editor)
{
    if (editor == nullptr)
        return;
    // The editor opens with the label's text, so the placeholder has to go or the user would type
    // next to it.
    if (editor->getText().containsIgnoreCase ("Search"))
        editor->setText ({}, false);
    editor->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor->setColour (juce::TextEditor::textColourId, findColour (StyleSheet::textColourId));
    editor->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    const auto h = (float) getHeight();
    // The left indent is 0.4 of the height, where paint also starts its text: 12 at a height of
    // 30.
    editor->setIndents ((int) (h * 0.5f * 0.8f), juce::jmax (0, (int) ((h - editor->getFont().getHeight()) / 2.0f)));
}

void SearchBox::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto w = bounds.getWidth(), h = bounds.getHeight();

    g.setColour (findColour (StyleSheet::trackColourId));
    g.fillRoundedRectangle (bounds, h * 0.5f);

    const auto textColour = findColour (StyleSheet::panelColourId).withBrightness (0.8f);
    // An open editor draws the text itself; drawing it here too would show it twice.
    if (getCurrentTextEditor() == nullptr)
    {
        g.setFont (fontWithKerning (juce::jmin (14.0f, h * 0.6f), 0.075f));
        g.setColour (textColour);
        if (showsHint())
        {
            if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
                sheet->magnifierIcon.drawWithin (g, getMagnifierArea(), juce::RectanglePlacement::centred, 1.0f);
            g.drawText ("Search", juce::Rectangle<float> (0.4f * h, 2.0f, w - 0.4f * h - (h - 15.0f), h - 4.0f),
                        juce::Justification::centredLeft, true);
        }
        else
        {
            const auto clear = getClearMarkArea();
            g.drawText (getText(), juce::Rectangle<float> (0.4f * h, 2.0f, w - 0.4f * h - clear.getWidth(), h - 4.0f),
                        juce::Justification::centredLeft, true);
            g.setColour (clearMarkColour());
            g.setFont (fontWithKerning (juce::jmin (16.0f, clear.getHeight()), 0.075f, juce::Font::bold));
            g.drawText ("X", clear, juce::Justification::centred, false);
        }
    }

    if (w >= 8.0f && h >= 8.0f)
    {
        auto top = findColour (StyleSheet::controlColourId);
        top = top.withBrightness (top.getBrightness() * 0.5f);
        auto bottom = findColour (StyleSheet::sectionColourId);
        if (isMouseOverOrDragging())
        {
            const bool down = isMouseButtonDown();
            top = top.withMultipliedBrightness (down ? 1.5f : 1.2f);
            bottom = bottom.withMultipliedBrightness (down ? 1.4f : 1.25f);
        }
        g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, h, false));
        g.drawRoundedRectangle (bounds.reduced (0.5f), h * 0.5f, 1.0f);
    }
}
