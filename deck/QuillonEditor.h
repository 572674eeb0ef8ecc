#pragma once

#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class QuillonProcessor;

// The instrument's editor content, 1100 x 370. For now it builds the small controls that the main processor
// moves into the editor frame's header, as plain widgets with their names, texts, tooltips and sizes; the
// waveform, the crossfader, the detail row and the control panels come with the deck's own views.
class QuillonEditor : public ColorShiftingComponent
{
public:
    explicit QuillonEditor (QuillonProcessor& processor);
    ~QuillonEditor() override;

    // The header controls in the order the frame shows them; "DAW" last, only when asked for.
    juce::Array<juce::Component*> getHeaderControls (bool includeDawButton);

    juce::TextButton syncButton, slipButton;
    juce::Label controlLabel;
    juce::TextButton vinylButton;
    juce::Component vinylMeter;
    juce::TextButton midiButton;
    juce::Component midiMeter;
    juce::TextButton dawButton;

private:
    void updateControls();

    QuillonProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillonEditor)
};
