#pragma once

#include "ui/ColorShiftingComponent.h"

#include <functional>

// A chooser that shows the selected item's icon (and its name when there is room) and opens a popup of icon items.
class QL_IconComboBox : public ColorShiftingComponent, public juce::SettableTooltipClient, public juce::ChangeBroadcaster
{
public:
    explicit QL_IconComboBox (const juce::String& name);
    ~QL_IconComboBox() override;

    // Appends a copy of the icon; an id of -1 stands for the item's position counted from 1.
    void addItem (const juce::DrawablePath& icon, int itemId, const juce::String& name);
    void clear();

    int getNumItems() const noexcept { return itemIds.size(); }
    int getItemId (int index) const noexcept { return itemIds[index]; }
    const juce::String& getItemName (int index) const noexcept { return names.getReference (index); }
    const juce::DrawablePath* getItemIcon (int index) const noexcept { return icons[index]; }

    int getSelectedIndex() const noexcept { return selectedIndex; }
    int getSelectedId() const noexcept { return itemIds[selectedIndex]; }
    // Selects and notifies (callback and change message) when the index differs.
    void setSelectedIndex (int index);
    // Selects the item of this id without notification (repaint only).
    void setSelectedId (int itemId);

    // A popup result: 0 is a dismissed menu, r stands for index r - 1.
    void handleMenuResult (int result);
    juce::PopupMenu buildMenu() const;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::function<void()> onChange;

protected:
    juce::OwnedArray<juce::DrawablePath> icons;
    juce::Array<int> itemIds;
    juce::StringArray names;
    int selectedIndex = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (QL_IconComboBox)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QL_IconComboBox)
};
