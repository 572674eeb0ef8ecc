#pragma once

#include "framework/SharedTicker.h"
#include "ui/PlacedText.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MidiParam;
class QL_Slider;

// The label of a slider: its name, and for a moment after every change of the parameter the formatted value.
class NameAndValueLabel : public juce::Label, public SharedTimer, public juce::ChangeListener
{
public:
    NameAndValueLabel (const juce::String& name, QL_Slider& owner);
    ~NameAndValueLabel() override;

    // Stores the name shown at rest, renames the component and shows the name.
    void setName (const juce::String& newName) override;

    // The parameter's value as text, with its prefix and units ("1/4 trip", "1.5 kHz", "4.0:1 ", "Db4", ...).
    juce::String getValueText();

    // Listens to this parameter's change broadcasts (and stops listening to the one before).
    void listenTo (MidiParam* param);
    MidiParam* getListenedParam() const { return listened.get(); }

    // Shows the value text now and the name again after the given time.
    void showValueFor (int milliseconds);

    // Where and in which font the label draws a text it shows: its name, or a value. The compact look places
    // the slider's name.
    PlacedText placeText (const juce::String& shown) const;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::String displayName;
    float lastShownValue = -1.0f;

private:
    void paintCompact (juce::Graphics& g, juce::Colour textColour);
    // A label beside a tall, narrow knob reads upwards along it.
    bool drawsUpright() const;

    QL_Slider& slider;
    juce::WeakReference<MidiParam> listened;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NameAndValueLabel)
};
