#pragma once

#include "library/PropertiesBox.h"
#include "ui/ColorShiftingComponent.h"

#include <memory>

class InternalPlugin;
class SearchLayout;

// The floating browser of one processor's presets, clips or samples: its search layout above a one-line
// description of the selected item. The window that shows it owns it.
class PresetBrowserLayout : public ColorShiftingComponent, public juce::Button::Listener, public juce::Timer
{
public:
    explicit PresetBrowserLayout (InternalPlugin* processor);
    ~PresetBrowserLayout() override;

    // The item the browser has selected (an empty tree when none): the properties line shows exactly while
    // the item is valid.
    void showItem (const juce::ValueTree& item);

    SearchLayout* getSearchLayout() const noexcept { return searchLayout.get(); }
    PropertiesBox& getPropertiesBox() noexcept { return propertiesBox; }

    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override {}
    void timerCallback() override {}

private:
    std::unique_ptr<SearchLayout> searchLayout;
    PropertiesBox propertiesBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserLayout)
};
