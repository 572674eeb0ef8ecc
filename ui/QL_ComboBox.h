#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A combo box that is always called "QL combobox" as a component, keeps the name it was given in a hidden label,
// and passes its colours on to its inner text label.
class QL_ComboBox : public juce::ComboBox, public juce::ChangeListener
{
public:
    // When a source is given, the box repaints on its change messages.
    explicit QL_ComboBox (const juce::String& name, juce::ChangeBroadcaster* source = nullptr);
    ~QL_ComboBox() override;

    juce::Label& getNameLabel() noexcept { return nameLabel; }

    void colourChanged() override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

private:
    juce::Label nameLabel;
    juce::ChangeBroadcaster* source;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QL_ComboBox)
};
