#include "deck/QuillonEditor.h"

#include "framework/QuillonProcessor.h"

QuillonEditor::QuillonEditor (QuillonProcessor& owner)
    : processor (owner)
{
    setName ("Container");

    syncButton.setName ("syncTrigger");
    syncButton.setButtonText ("Sync");
    syncButton.setTooltip ("Sync\nResync loops to the DAW");
    syncButton.setSize (50, 20);

    slipButton.setName ("slipMode");
    slipButton.setTooltip ("Slip Mode\nAutomatically resync this turntable whenever not scratching or looping");
    slipButton.setSize (20, 20);

    controlLabel.setName ("Control");
    controlLabel.setText ("Control", juce::dontSendNotification);
    controlLabel.setJustificationType (juce::Justification::centredRight);
    controlLabel.setColour (juce::Label::textColourId, juce::Colours::grey);
    controlLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    controlLabel.setSize (100, 20);

    vinylButton.setName ("Vinyl");
    vinylButton.setButtonText ("Vinyl");
    vinylButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::lightgreen);
    vinylButton.setSize (60, 20);

    vinylMeter.setName ("vinyl");
    vinylMeter.setSize (5, 20);

    midiButton.setName ("Midi");
    midiButton.setButtonText ("Midi");
    midiButton.setTooltip ("Control the turntable with a midi platter");
    midiButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::greenyellow);
    midiButton.setToggleState (true, juce::dontSendNotification);
    midiButton.setSize (60, 20);

    midiMeter.setName ("midiLevel");
    midiMeter.setSize (5, 20);

    dawButton.setName ("DAW");
    dawButton.setButtonText ("DAW");
    dawButton.setSize (50, 20);
    dawButton.setClickingTogglesState (true);
    dawButton.setToggleState (processor.isDebugTimecode(), juce::dontSendNotification);
    dawButton.onClick = [this]
    {
        processor.setDebugTimecode (dawButton.getToggleState());
        updateControls();
    };

    for (auto* control : getHeaderControls (true))
        control->setVisible (true);

    setSize (1100, 370);
    updateControls();
}

QuillonEditor::~QuillonEditor() = default;

juce::Array<juce::Component*> QuillonEditor::getHeaderControls (bool includeDawButton)
{
    juce::Array<juce::Component*> controls { &syncButton, &slipButton, &controlLabel, &vinylButton,
                                             &vinylMeter, &midiButton, &midiMeter };
    if (includeDawButton)
        controls.add (&dawButton);
    return controls;
}

void QuillonEditor::updateControls()
{
    vinylButton.setToggleState (processor.isDeckVinylEnabled (0), juce::dontSendNotification);
    const bool followsHost = dawButton.getToggleState();
    vinylButton.setEnabled (! followsHost);
    midiButton.setEnabled (! followsHost);
}
