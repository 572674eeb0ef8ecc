/*
 * Builds the instrument's controls, ties them to parameters of the processor, the deck and the
 * deck manager, and lays them out. Change messages from the processor, a change of enablement and
 * a click on "DAW" all end in updateControls(), which brings the header buttons up to date. The
 * header controls are members here but not children: getHeaderControls() hands out plain pointers
 * to them, which are valid only as long as this editor lives. The vinyl and midi buttons open
 * their panels in a separate screen.
 */
#include "deck/QuillonEditor.h"

#include "deck/DeckInstrument.h"
#include "deck/MidiControlUI.h"
#include "deck/QD_VinylControlPanel.h"
#include "deck/Turntable.h"
#include "deck/TurntableManager.h"
#include "framework/MidiParam.h"
#include "ui/Screen.h"
#include "ui/SliderPlainValues.h"

namespace
{
MidiParam* hostParam (DeckInstrument& processor, int index)
{
    // Null if the index is out of range or the parameter is not a MidiParam.
    return dynamic_cast<MidiParam*> (processor.getParameters()[index]);
}

void connectBothSides (juce::TextButton& button)
{
    button.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
}
} // namespace

// Members are initialised in the order of their declaration, not of this list. The manager and
// deck references must stay declared ahead of the controls, whose initialisers use them.
QuillonEditor::QuillonEditor (DeckInstrument& owner)
    : processor (owner),
      manager (owner.getDeckManager()),
      deck (owner.getDeck()),
      waveform (&deck),
      speedBar (&deck.getParam (Turntable::freqTargetParam)),
      outputMeter (&owner.getOutputStrip(), "output"),
      crossfader (hostParam (owner, 0)),
      playSpeed (&deck.getParam (Turntable::playSpeedParam), &deck),
      curveGraph (hostParam (owner, 0), &manager.getCurveParam(), &manager.getOffsetParam()),
      detailRow (&manager.getFocusedItem()),
      syncButton (&deck.getParam (Turntable::syncTriggerParam)),
      slipButton (&deck.getParam (Turntable::slipModeParam)),
      vinylMeter (&owner.getVinylInputMeter(), "vinyl"),
      midiMeter (&owner)
{
    setName ("Container");

    outputMeter.setLayoutMode (0);

    crossfader.style = juce::Slider::LinearHorizontal;
    setSliderDefaultPlain (crossfader, 0.5);
    setSliderValuePlain (crossfader, 0.5, true);
    crossfader.hideNameAndValueLabel();

    setSliderValuePlain (playSpeed, 0.5, true);
    playSpeed.hideNameAndValueLabel();

    for (int i = 0; i < 3; ++i)
        cutButtons.add (new QL_Button (&manager.getCutParam (i)));

    syncButton.setName ("Sync");
    syncButton.setSquare (3);
    syncButton.setTooltip ("Sync\nResync loops to the DAW");
    syncButton.setSize (50, 20);

    slipButton.setName ("slipMode");
    slipButton.setSquare (1);
    slipButton.setTooltip ("Slip Mode\nAutomatically resync this turntable whenever not scratching or looping");
    slipButton.setSize (20, 20);

    dawButton.setName ("DAW");
    dawButton.setButtonText ("DAW");
    connectBothSides (dawButton);
    dawButton.setClickingTogglesState (true);
    dawButton.setSize (50, 20);
    // The processor keeps this setting, so a newly opened editor shows the source already in use.
    dawButton.setToggleState (processor.isDebugTimecode(), juce::dontSendNotification);
    // The button has toggled by the time this runs, so its state is the one just chosen. The
    // processor gets it first, then the other header buttons are enabled or disabled to match.
    dawButton.onClick = [this]
    {
        processor.setDebugTimecode (dawButton.getToggleState());
        updateControls();
    };

    vinylButton.setName ("Vinyl");
    vinylButton.setButtonText ("Vinyl");
    vinylButton.addListener (this);
    connectBothSides (vinylButton);
    vinylButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::lightgreen);
    vinylButton.setSize (60, 20);
    vinylButton.setToggleState (true, juce::dontSendNotification);

    vinylMeter.minDb = -80.0f;
    vinylMeter.setSize (5, 20);

    controlLabel.setName ("Control");
    controlLabel.setText ("Control", juce::dontSendNotification);
    controlLabel.setSize (100, 20);
    controlLabel.setBorderSize (juce::BorderSize<int> (0));
    controlLabel.setFont (juce::Font (12.0f, juce::Font::italic));
    controlLabel.setColour (juce::Label::textColourId, juce::Colours::grey);
    controlLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    controlLabel.setJustificationType (juce::Justification::centredRight);

    midiButton.setName ("Midi");
    midiButton.setButtonText ("Midi");
    midiButton.setTooltip ("Control the turntable with a midi platter");
    midiButton.addListener (this);
    connectBothSides (midiButton);
    midiButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::greenyellow);
    midiButton.setSize (60, 20);
    // updateControls() changes only whether this button is enabled; unlike the vinyl button's, its
    // toggle state is not updated there.
    midiButton.setToggleState (true, juce::dontSendNotification);

    midiMeter.setName ("midiLevel");
    midiMeter.setSize (5, 20);

    // Components start out invisible, and these are not added to this editor, so no
    // addAndMakeVisible() here would show them.
    for (auto* control : getHeaderControls (true))
        control->setVisible (true);

    // Later children lie in front of earlier ones, which puts the speed bar over the waveform.
    addAndMakeVisible (waveform);
    addAndMakeVisible (speedBar);
    addAndMakeVisible (outputMeter);
    addAndMakeVisible (crossfader);
    addAndMakeVisible (playSpeed);
    // The readout belongs to the fader but is a child of the editor, because it sits above the
    // fader's bounds and would be clipped inside them.
    addAndMakeVisible (playSpeed.getReadout());
    addAndMakeVisible (curveGraph);
    for (auto* button : cutButtons)
        addAndMakeVisible (button);
    addAndMakeVisible (detailRow);

    // Calls resized() at once, so the controls it places, the cut buttons included, must exist by
    // now.
    setSize (1100, 370);
    processor.addChangeListener (this);
    updateControls();
}

QuillonEditor::~QuillonEditor()
{
    // The processor holds a plain pointer to this listener and would otherwise call an editor that
    // is gone.
    processor.removeChangeListener (this);
    vinylButton.removeListener (this);
    midiButton.removeListener (this);
}

juce::Array<juce::Component*> QuillonEditor::getHeaderControls (bool includeDawButton)
{
    juce::Array<juce::Component*> controls { &syncButton, &slipButton, &controlLabel, &vinylButton,
                                             &vinylMeter, &midiButton, &midiMeter };
    if (includeDawButton)
        controls.add (&dawButton);
    return controls;
}

void QuillonEditor::paint (juce::Graphics&)
{
    // Paints nothing itself; the call only serves to bring the shifting colours up to date.
    updateShiftedColours();
}

void QuillonEditor::resized()
{
    const auto w = getWidth(), h = getHeight();

    outputMeter.setBounds (w - 25 - 4, h / 2 - 40 - 4, 10, 40);
    outputMeter.setVisible (true);
    waveform.setBounds (0, 0, w, h / 2);
    speedBar.setBounds (w / 4, 2, w / 2, 20);
    // The fader's value reads above it.
    playSpeed.getReadout().setBounds (w - 25 - 4, 4, 25, 14);
    // At 1100 x 370 the fader runs from y = 18 to 136, since 185 - 45 - 8 - 14 = 118, and so ends
    // 5 pixels above the meter, whose top is at 185 - 44 = 141.
    playSpeed.setBounds (w - 25 - 4, 18, 25, h / 2 - 45 - 8 - 14);

    curveGraph.setBounds (w - 175 - 4, h / 2 - 40 - 4, 145, 40);
    curveGraph.toFront (false);
    curveGraph.repaint();
    const auto graph = curveGraph.getBounds();
    const auto gx = graph.getX(), gy = graph.getY(), gw = graph.getWidth(), gh = graph.getHeight();
    // The buttons are centred on the graph's left edge, middle and right edge, one pixel above it.
    // With the graph at x = 921 and 145 wide they start at x = 916, 988 and 1061.
    if (cutButtons.size() == 3)
    {
        cutButtons[0]->setBounds (gx - 5, gy - 11, 10, 10);
        cutButtons[1]->setBounds (gx + gw / 2 - 5, gy - 11, 10, 10);
        cutButtons[2]->setBounds (gx + gw - 5, gy - 11, 10, 10);
    }
    // Covers the lower two thirds of the graph: with gy = 141 and gh = 40 it starts at y = 154 and
    // is 26 high. It must come to the front after the graph, or the graph would cover it and take
    // its mouse clicks.
    crossfader.setBounds (gx, gy + gh / 3, gw, 2 * gh / 3);
    crossfader.toFront (false);

    detailRow.setBounds (0, h / 2, w, h / 2);
    // Unlike the calls above, this one also asks for the keyboard focus.
    detailRow.toFront (true);
    detailRow.setResizeCornerVisible (false);
}

void QuillonEditor::enablementChanged()
{
    updateControls();
}

void QuillonEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateControls();
}

void QuillonEditor::buttonClicked (juce::Button* button)
{
    // A new panel is made for each click. It is given the processor, or the deck for midi, and no
    // pointer to this editor.
    if (button == &vinylButton)
        showInScreen (new QD_VinylControlPanel (processor), "Vinyl Control");
    else if (button == &midiButton)
        showInScreen (new MidiControlUI (&deck), "Midi Control");
}

void QuillonEditor::updateControls()
{
    // A call made too early, such as one from the constructor, is dropped here, so the buttons
    // keep their initial state until a later call.
    if (! isReadyToPaint())
        return;

    vinylButton.setToggleState (processor.isDeckVinylEnabled (0), juce::dontSendNotification);
    // While the deck follows the host, neither vinyl nor midi control can be opened.
    const bool followsHost = dawButton.getToggleState();
    vinylButton.setEnabled (! followsHost);
    midiButton.setEnabled (! followsHost);
}
