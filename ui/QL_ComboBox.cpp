/*
 * Listens to an optional change broadcaster from construction to destruction, hands explicitly set
 * colours down to the child components, and keeps a hidden name label as wide as the box.
 */
#include "ui/QL_ComboBox.h"

#include "ui/StyleSheet.h"

QL_ComboBox::QL_ComboBox (const juce::String& name, juce::ChangeBroadcaster* sourceToWatch)
    : juce::ComboBox (name), nameLabel ("namelabel", name), source (sourceToWatch)
{
    nameLabel.setVisible (false);
    nameLabel.setWantsKeyboardFocus (false);
    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setColour (juce::Label::textColourId, findColour (StyleSheet::textColourId));
    nameLabel.setSize (getWidth(), 10);

    // The pointer is raw and is used again in the destructor, so the source has to outlive the
    // box.
    if (auto* s = source)
        s->addChangeListener (this);

    setName ("QL combobox");
}

QL_ComboBox::~QL_ComboBox()
{
    if (auto* s = source)
        s->removeChangeListener (this);
}

void QL_ComboBox::colourChanged()
{
    for (auto* child : getChildren())
        copyAllExplicitColoursTo (*child);
    repaint();
}

void QL_ComboBox::resized()
{
    juce::ComboBox::resized();
    nameLabel.setSize (getWidth(), 10);
}
