/*
 * Stacks a search area above a properties line that takes up room only while a valid item is
 * shown. Both showItem and size changes go through resized, which divides the space by the line's
 * visibility.
 */
#include "library/PresetBrowserLayout.h"

#include "library/SearchLayout.h"

PresetBrowserLayout::PresetBrowserLayout (InternalPlugin* processor) : propertiesBox (processor)
{
    // Only the message thread builds views, so the browser starts its first search right here.
    if (processor != nullptr)
    {
        searchLayout = std::make_unique<SearchLayout> (*processor);
        addAndMakeVisible (*searchLayout);
    }
    addChildComponent (propertiesBox);
    setVisible (true);
    setSize (550, 600);
    setAlwaysOnTop (true);
    setRepaintsOnMouseActivity (true);
    toFront (true);
}

// Defined here because destroying the unique_ptr needs the complete SearchLayout type, which the
// header only forward-declares.
PresetBrowserLayout::~PresetBrowserLayout() = default;

void PresetBrowserLayout::showItem (const juce::ValueTree& item)
{
    if (item.isValid())
        propertiesBox.setItem (item);
    propertiesBox.setVisible (item.isValid());
    // Changing visibility leaves this component's own size alone, so the layout is redone
    // explicitly.
    resized();
}

void PresetBrowserLayout::mouseDown (const juce::MouseEvent&)
{
    setAlwaysOnTop (true);
    toFront (true);
}

void PresetBrowserLayout::resized()
{
    const int w = getWidth() - 20;
    if (propertiesBox.isVisible())
    {
        if (searchLayout != nullptr)
            searchLayout->setBounds (10, 10, w, getHeight() - 60);
        propertiesBox.setBounds (10, getHeight() - 50, w, 40);
    }
    else
    {
        if (searchLayout != nullptr)
            searchLayout->setBounds (10, 10, w, getHeight() - 20);
        propertiesBox.setBounds (10, getHeight(), w, 0);
    }
}
