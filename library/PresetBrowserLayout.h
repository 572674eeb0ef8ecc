#pragma once

#include "ui/ColorShiftingComponent.h"

#include <memory>

class InternalPlugin;
class SearchLayout;

// The floating browser of one processor's presets, clips or samples: its search layout fills the panel.
class PresetBrowserLayout : public ColorShiftingComponent
{
public:
    explicit PresetBrowserLayout (InternalPlugin* processor);
    ~PresetBrowserLayout() override;

    // The item the browser has selected (an empty tree when none): the panel lays itself out again.
    void showItem (const juce::ValueTree& item);

    SearchLayout* getSearchLayout() const noexcept { return searchLayout.get(); }

    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;

private:
    std::unique_ptr<SearchLayout> searchLayout;
    juce::ValueTree shownItem;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserLayout)
};
