/*
 * Builds the set-up panel for controlling a deck from a MIDI platter. The constructor fills the
 * device list and selects the deck's preferred input before it starts listening for changes, so
 * opening the panel alters nothing. Later choices go by name to the deck's MIDI adaptor. The
 * Advanced button works purely through layout: its click calls resized, which reads the toggle
 * state and changes the panel's height.
 */
#include "deck/MidiControlUI.h"

#include "deck/Turntable.h"
#include "deck/TurntableMidiAdaptor.h"
#include "ui/StyleSheet.h"

MidiControlUI::MidiControlUI (Turntable* d, const juce::Array<juce::MidiDeviceInfo>& midiInputs)
    : activityMeter (d), monitor (sharedData), deck (d)
{
    addAndMakeVisible (advanced);
    advanced.setClickingTogglesState (true);

    addChildComponent (deviceChooser);
    deviceChooser.setTextWhenNothingSelected ("listen to device ...");
    // Ids start at 1 because a combo box uses 0 for no selection. The two fixed entries take 1 and
    // 2, so device i gets id i + 3.
    deviceChooser.addItem ("all inputs", 1);
    deviceChooser.addItem ("no inputs", 2);
    if (runsAsPlugin())
        for (int i = 0; i < midiInputs.size(); ++i)
            deviceChooser.addItem (midiInputs[i].name, i + 3);

    if (deck != nullptr)
    {
        const auto preferred = deck->getMidiAdaptor().getPreferredDevice();
        // Falls back to "all inputs" when the preferred device is not in the list. The search
        // starts at item 2, after the two fixed entries.
        int id = preferred == "no inputs" ? 2 : 1;
        for (int i = 2; i < deviceChooser.getNumItems(); ++i)
            if (deviceChooser.getItemText (i) == preferred)
                id = deviceChooser.getItemId (i);
        deviceChooser.setSelectedId (id, juce::dontSendNotification);
    }
    deviceChooser.setTooltip ("Listen Directly to a midi device, bypassing the DAW");
    deviceChooser.addListener (this);

    adaptorPanels.add (new TT_MidiAdaptorUI (deck));
    addAndMakeVisible (adaptorPanels.getFirst());
    addAndMakeVisible (activityMeter);
    addAndMakeVisible (monitor);

    advanced.setColour (StyleSheet::controlColourId, juce::Colours::green);
    advanced.setAlwaysOnTop (true);
    advanced.addListener (this);

    // Sizing calls resized, so it comes after the children have been added.
    centreWithSize (465, 400);
}

MidiControlUI::~MidiControlUI()
{
    advanced.removeListener (this);
    deviceChooser.removeListener (this);
}

bool MidiControlUI::runsAsPlugin() const
{
    return deck != nullptr && deck->wrapperType != juce::AudioProcessor::wrapperType_Standalone
           && deck->wrapperType != juce::AudioProcessor::wrapperType_Undefined;
}

void MidiControlUI::paint (juce::Graphics& g)
{
    updateShiftedColours();
    g.fillAll (findColour (StyleSheet::panelColourId));
    g.setColour (findColour (StyleSheet::textColourId));
    g.drawMultiLineText (
        "You can scratch with midi platters by mapping the parameters here\n\n"
        "1. Map the 'touch' button by clicking learn and then lightly touching the platter\n\n"
        "2. While holding the platter down, map either:\n"
        "     - forward/back params for a position based controllers (most common)\n"
        "     - or the scratch param for controllers that use velocity tracking ",
        getWidth() / 2 + 20, 20, getWidth() / 2 - 30, juce::Justification::left);
}

void MidiControlUI::resized()
{
    const int w = getWidth(), h = getHeight();

    for (int i = 0; i < adaptorPanels.size(); ++i)
    {
        // The height is fixed at 430 from y 20, so the panel ends at 450. In the 400 high layout
        // its last 50 pixels are cut off, and Advanced uncovers them by making the component
        // taller.
        adaptorPanels[i]->setBounds (8 + i * (w / 2 - 16), 20, w / 2 - 16, 430);
        adaptorPanels[i]->toBack();
    }

    deviceChooser.setBounds (w / 2 + 10, h - 57, w / 2 - 14, 20);
    deviceChooser.setVisible (runsAsPlugin());
    monitor.setBounds (w / 2 + 8, h - 33, w / 2 - 25, 20);
    activityMeter.setBounds (monitor.getRight() + 4, monitor.getY(), 5, 20);

    const bool on = advanced.getToggleState();
    // Both offsets give the same place once the height has settled, 450 - 74 and 400 - 24 both
    // being 376, so the button does not move under the mouse.
    advanced.setBounds (20, h - (on ? 74 : 24), 70, 20);
    advanced.toFront (false);
    // Re-centred only on a change of size: inside a settings window the panel sits at the window's origin.
    if (w != 465 || h != (on ? 450 : 400))
        centreWithSize (465, on ? 450 : 400);
}

void MidiControlUI::buttonClicked (juce::Button* button)
{
    // The button has already flipped its toggle state when listeners are told, so resized sees the
    // new one.
    if (button == &advanced)
        resized();
}

void MidiControlUI::comboBoxChanged (juce::ComboBox* box)
{
    // The text is passed on, including the fixed entries "all inputs" and "no inputs"; the
    // constructor compares the preferred name with the same texts.
    if (box == &deviceChooser && runsAsPlugin() && deck != nullptr)
        deck->getMidiAdaptor().listenToDevice (deviceChooser.getText());
}
