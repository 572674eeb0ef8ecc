/*
 * Shows at most one of several views beside a column of square buttons. addView pairs each button
 * with its view by index, and a press opens one pair's view and closes the rest.
 */
#include "deck/MiniView.h"

MiniView::MiniView() = default;

MiniView::~MiniView()
{
    for (int i = buttons.size(); --i >= 0;)
    {
        // Both arrays own their components, so callers hand over heap objects and must not delete
        // them.
        delete views.getUnchecked (i);
        delete buttons.getUnchecked (i);
    }
}

void MiniView::addView (juce::DrawableButton* button, juce::Component* view)
{
    // Taken before adding, so it is the position of both new entries.
    const auto index = buttons.size();
    buttons.add (button);
    views.add (view);

    addAndMakeVisible (button);
    button->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button->setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    button->getProperties().set ("square", 1);
    button->onClick = [this, index] { buttonPressed (index); };

    addChildComponent (view);
}

void MiniView::buttonPressed (int index)
{
    for (int i = 0; i < buttons.size(); ++i)
    {
        auto* button = buttons.getUnchecked (i);
        auto* view = views.getUnchecked (i);
        if (i == index)
        {
            // Pressing the button of the open view closes it, leaving none shown.
            button->setToggleState (! button->getToggleState(), juce::dontSendNotification);
            view->setVisible (button->getToggleState());
        }
        else
        {
            button->setToggleState (false, juce::dontSendNotification);
            view->setVisible (false);
        }
    }
}

void MiniView::resized()
{
    const auto n = buttons.size();
    if (n == 0)
        return;

    // Three buttons in a height of 90 are 30 pixels square, and views then start at x 34.
    const auto a = getHeight() / n;
    for (int k = 0; k < n; ++k)
        buttons.getUnchecked (k)->setBounds (0, k * a, a, a);
    for (auto* view : views)
        view->setBounds (a + 4, 4, getWidth() - a - 8, getHeight() - 8);
}
