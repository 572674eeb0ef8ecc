#include "library/PresetBrowserLayout.h"

#include "library/SearchLayout.h"

PresetBrowserLayout::PresetBrowserLayout (InternalPlugin* processor)
{
    // Only the message thread builds views, so the browser starts its first search right here.
    if (processor != nullptr)
    {
        searchLayout = std::make_unique<SearchLayout> (*processor);
        addAndMakeVisible (*searchLayout);
    }
    setVisible (true);
    setSize (550, 600);
    setAlwaysOnTop (true);
    setRepaintsOnMouseActivity (true);
    toFront (true);
}

PresetBrowserLayout::~PresetBrowserLayout() = default;

void PresetBrowserLayout::showItem (const juce::ValueTree& item)
{
    shownItem = item;
    resized();
}

void PresetBrowserLayout::mouseDown (const juce::MouseEvent&)
{
    setAlwaysOnTop (true);
    toFront (true);
}

void PresetBrowserLayout::resized()
{
    if (searchLayout != nullptr)
        searchLayout->setBounds (10, 10, getWidth() - 20, getHeight() - 20);
}
