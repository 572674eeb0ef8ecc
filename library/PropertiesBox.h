#pragma once

#include "ui/ColorShiftingComponent.h"

class InternalPlugin;

// One line under the browser that describes the selected item or pack (name, pack, author), with "Load" for
// items that can be loaded into the processor.
class PropertiesBox : public ColorShiftingComponent, public juce::Button::Listener
{
public:
    explicit PropertiesBox (InternalPlugin* processor);
    ~PropertiesBox() override;

    // Describes the node (a copy is read under the results lock); "Load" shows for loadable items only.
    void setItem (const juce::ValueTree& item);
    // The line drawn for the item: name, then "     Pack: " and the pack, then "     By: " and the author.
    juce::String getDescription() const;
    // True for an item that has "preset_name", "presetName" or "title", or whose type is "preset".
    static bool isLoadable (const juce::ValueTree& item);

    juce::TextButton& getLoadButton() noexcept { return loadButton; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

private:
    juce::ValueTree item;
    juce::String parentName;
    juce::TextButton loadButton { "Load" };
    juce::WeakReference<InternalPlugin> processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertiesBox)
};
