#pragma once

#include "deck/TT_MidiAdaptorUI.h"
#include "framework/MidiLearner.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/MidiLevelIndicator.h"

class Turntable;

// The MIDI-platter set-up of a deck: how to map a platter, one panel of mapping controls, the last MIDI message
// with an activity meter and, in the plug-ins, the MIDI input the deck listens to directly. "Advanced" reveals
// the control filter row.
class MidiControlUI : public ColorShiftingComponent, public juce::Button::Listener, public juce::ComboBox::Listener
{
public:
    // The device chooser lists the given MIDI inputs (the system's by default) in the plug-ins.
    explicit MidiControlUI (Turntable* deck,
                            const juce::Array<juce::MidiDeviceInfo>& midiInputs = juce::MidiInput::getAvailableDevices());
    ~MidiControlUI() override;

    Turntable* getDeck() const noexcept { return deck; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* box) override;

    juce::TextButton advanced { "Advanced" };
    juce::ComboBox deviceChooser;
    juce::OwnedArray<TT_MidiAdaptorUI> adaptorPanels;
    MidiLevelIndicator activityMeter;
    MidiMonitor monitor;

private:
    bool runsAsPlugin() const;

    Turntable* deck;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiControlUI)
};
