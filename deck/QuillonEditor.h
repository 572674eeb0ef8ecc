#pragma once

#include "deck/CrossfaderCurveGraph.h"
#include "deck/FreqBarDisplay.h"
#include "deck/PlaySpeedControl.h"
#include "deck/TT_LinearWaveDisplay.h"
#include "deck/VinylInAudioLevel.h"
#include "rack/PadDetailsRow.h"
#include "ui/AudioLevelIndicator.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/MidiLevelIndicator.h"
#include "ui/QL_Button.h"
#include "ui/QL_Slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

class DeckInstrument;
class Turntable;
class TurntableManager;

// The instrument's editor content, 1100 x 370: the deck's waveform strip across the top half with the speed bar
// over it, the play-speed fader, the output meter and the crossfader with its curve graph and cut buttons on the
// right, and the detail row of the focused item across the bottom half. It also builds the header's controls,
// which the processor hands to the editor frame.
class QuillonEditor : public ColorShiftingComponent,
                      public juce::Slider::Listener,
                      public juce::Button::Listener,
                      public juce::ChangeListener
{
public:
    explicit QuillonEditor (DeckInstrument& processor);
    ~QuillonEditor() override;

    // The header controls in the order the frame shows them; "DAW" last, only when asked for.
    juce::Array<juce::Component*> getHeaderControls (bool includeDawButton);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void enablementChanged() override;

    void sliderValueChanged (juce::Slider*) override {}
    void buttonClicked (juce::Button* button) override;
    void buttonStateChanged (juce::Button*) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // Follows the vinyl adaptor and the "DAW" source, once the editor is ready to paint.
    void updateControls();

private:
    DeckInstrument& processor;
    TurntableManager& manager;
    Turntable& deck;

public:
    TT_LinearWaveDisplay waveform;
    FreqBarDisplay speedBar;
    AudioLevelIndicator outputMeter;
    QL_Slider crossfader;
    PlaySpeedControl playSpeed;
    CrossfaderCurveGraph curveGraph;
    juce::OwnedArray<QL_Button> cutButtons;
    PadDetailsRow detailRow;

    QL_Button syncButton, slipButton;
    juce::Label controlLabel;
    juce::TextButton vinylButton;
    VinylInAudioLevel vinylMeter;
    juce::TextButton midiButton;
    MidiLevelIndicator midiMeter;
    juce::TextButton dawButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillonEditor)
};
