/*
 * Ties a panel of sliders, buttons and knobs to one deck's parameters and to its MIDI adaptor.
 * Clicks on the mode and learn buttons go through buttonClicked(), which writes to the adaptor or
 * a parameter and then calls refreshModeButtons(). That reads the mode back, sets the two toggles
 * and calls resized(), which picks the visible set of controls from positionButton's toggle.
 * Presses on the scratch slider and touch button also arrive through the panel's own mouse
 * listener and reach the deck in pressed(). With a null deck the panel still builds, and its
 * handlers skip the deck and adaptor.
 */
#include "deck/TT_MidiAdaptorUI.h"

#include "deck/Turntable.h"
#include "deck/TurntableMidiAdaptor.h"
#include "framework/MidiParam.h"
#include "ui/DisplayWindow.h"
#include "ui/StyleSheet.h"

namespace
{
// The panel keeps this pointer for its whole life without owning it, so the adaptor has to outlive
// the panel.
TurntableMidiAdaptor* adaptorOf (Turntable* deck)
{
    return deck != nullptr ? &deck->getMidiAdaptor() : nullptr;
}

// The old mapping is cleared as learning begins, not when a new controller arrives, so a learn
// that gets no MIDI leaves the parameter unmapped.
void learn (MidiParam* param)
{
    if (param == nullptr)
        return;
    param->clearMidiMap();
    param->startLearning();
}
} // namespace

// Members are initialised in the order the header declares them, and filterFreq and filterWidth
// read adaptor, so deck and adaptor must stay declared ahead of the controls.
TT_MidiAdaptorUI::TT_MidiAdaptorUI (Turntable* d)
    : deck (d),
      adaptor (adaptorOf (d)),
      scratchSlider (deckParam (d, Turntable::freqTargetParam)),
      frictionSlider (deckParam (d, Turntable::frictionParam)),
      sensitivitySlider (deckParam (d, Turntable::sensitivityParam)),
      platter (d),
      speedGraph (d),
      forwardButton (deckParam (d, Turntable::tickForwardParam)),
      backButton (deckParam (d, Turntable::tickBackParam)),
      filterFreq (adaptor != nullptr ? &adaptor->getFreqParam() : nullptr),
      filterWidth (adaptor != nullptr ? &adaptor->getBandwidthParam() : nullptr),
      touchButton (deckParam (d, Turntable::touchParam))
{
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &scratchSlider, &frictionSlider, &sensitivitySlider, &platter, &speedGraph, &positionButton,
             &velocityButton, &modeChooser, &forwardButton, &backButton, &learn1, &learn2, &learn3, &learn4,
             &controlFilter, &filterFreq, &filterWidth, &touchButton })
        addAndMakeVisible (c);

    // The item ids are the adaptor's mode constants themselves, so a selected id can be stored as
    // the mode without translation.
    modeChooser.addItem ("None", TurntableMidiAdaptor::modeNone);
    modeChooser.addItem ("Generic Position", TurntableMidiAdaptor::modePosition);
    modeChooser.addItem ("Generic Velocity", TurntableMidiAdaptor::modeVelocity);
    modeChooser.addItem ("Hercules T7", TurntableMidiAdaptor::modeHerculesT7);
    modeChooser.addSeparator();
    modeChooser.addItem ("... more coming soon ...", 1111);
    // The chooser shows what the adaptor does; only the user's choice changes it.
    if (adaptor != nullptr)
        modeChooser.setSelectedId (adaptor->mode.load(), juce::dontSendNotification);

    // resized() reads this toggle, so the first layout shows the scratch slider and learn2 until
    // refreshModeButtons() sets the toggle from the adaptor's mode.
    positionButton.setToggleState (true, juce::dontSendNotification);
    for (auto* b : { &positionButton, &velocityButton, &learn1, &learn2, &learn3, &learn4 })
        b->addListener (this);

    setName ("Scratch");
    setComponentID ("Scratch" + juce::String (deck != nullptr ? deck->getDeckIndex() : 0));
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    // Listening to itself with nested children included brings presses on the child controls to
    // mouseDown() and mouseUp() here, which pressed() depends on.
    addMouseListener (this, true);

    for (auto* knob : { &filterFreq, &filterWidth, &frictionSlider, &sensitivitySlider })
        knob->alwaysKnob = true;
    if (scratchSlider.getName() != "Scratch")
        scratchSlider.setDisplayName ("Scratch");

    controlFilter.setClickingTogglesState (true);
    controlFilter.setToggleState (adaptor != nullptr && adaptor->useControlFilter.load(), juce::dontSendNotification);
    controlFilter.setColour (StyleSheet::controlColourId, juce::Colours::lightblue);
    controlFilter.onClick = [this]
    {
        if (adaptor != nullptr)
            adaptor->useControlFilter.store (controlFilter.getToggleState());
    };

    startTimer (50);
}

// The buttons are members and still exist while this body runs, so the listeners can be taken off
// before anything is destroyed.
TT_MidiAdaptorUI::~TT_MidiAdaptorUI()
{
    removeMouseListener (this);
    for (auto* b : { &positionButton, &velocityButton, &learn1, &learn2, &learn3, &learn4 })
        b->removeListener (this);
}

void TT_MidiAdaptorUI::setMode (int newMode)
{
    if (adaptor != nullptr)
        adaptor->mode.store (newMode);
}

void TT_MidiAdaptorUI::buttonClicked (juce::Button* button)
{
    if (button == &positionButton)
        setMode (TurntableMidiAdaptor::modeVelocity);
    else if (button == &velocityButton)
        setMode (TurntableMidiAdaptor::modePosition);
    else if (button == &learn1)
        learn (touchButton.getParam());
    else if (button == &learn2)
        learn (scratchSlider.getParam());
    else if ((button == &learn3 || button == &learn4) && adaptor != nullptr)
    {
        // Both flags drop before one is raised, so a click on learn4 while learn3 is waiting moves
        // the wait to the back tick instead of leaving two. The start time is stored before the
        // flag, so code that sees the flag raised finds this click's time and not an earlier one.
        const bool forward = button == &learn3;
        adaptor->learningForward.store (false);
        adaptor->learningBack.store (false);
        adaptor->learnStart.store (juce::Time::getMillisecondCounter());
        (forward ? adaptor->learningForward : adaptor->learningBack).store (true);
        showDisplayMessage ("Waiting for Midi");
    }
    // Runs after every click, because a TextButton that was merely clicked does not change its
    // toggle here; the toggles follow the adaptor.
    refreshModeButtons();
}

void TT_MidiAdaptorUI::refreshModeButtons()
{
    // Returning here leaves toggles and layout as they were, so a mode set before the panel can
    // paint shows only after a later call.
    if (! isReadyToPaint() || getWidth() <= 0 || getHeight() <= 0 || adaptor == nullptr)
        return;
    const bool position = adaptor->mode.load() == TurntableMidiAdaptor::modeVelocity;
    positionButton.setToggleState (position, juce::dontSendNotification);
    velocityButton.setToggleState (! position, juce::dontSendNotification);
    // Has to follow the toggles, since resized() chooses the visible controls from them.
    resized();
}

void TT_MidiAdaptorUI::mouseDown (const juce::MouseEvent& e)
{
    pressed (e, true);
}

void TT_MidiAdaptorUI::mouseUp (const juce::MouseEvent& e)
{
    pressed (e, false);
}

void TT_MidiAdaptorUI::pressed (const juce::MouseEvent& e, bool down)
{
    if (deck == nullptr)
        return;
    // originalComponent is where the press began, and it may be a child inside the control, such
    // as a slider's text box, so descendants count too. JUCE sends the release to the component
    // that was pressed, so it matches even when the pointer has left.
    const auto began = [&e] (juce::Component& c) { return e.originalComponent == &c || c.isParentOf (e.originalComponent); };
    if (began (scratchSlider))
    {
        // Holding the scratch slider counts as touching the platter; the release takes the touch
        // off again.
        deck->getParam (Turntable::touchParam).setNormalisedValue (down ? 1.0f : 0.0f, true, 0.0);
    }
    else if (began (touchButton))
    {
        deck->setMouseTouch (down);
        // A held touch button pulls the target to 0, and letting go returns it to 1, whatever it
        // was before the press.
        deck->getParam (Turntable::freqTargetParam).setPlainValue (down ? 0.0f : 1.0f);
    }
}

void TT_MidiAdaptorUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // Two half-width buttons share the top row, and the rows below split into a control of about
    // two thirds and a learn button of one third. At w = 300, a is 144, f 96, c 188 and x2 204:
    // controls run from 12 to 200, and learn buttons from 204 to 300.
    const int a = w / 2 - 6, f = w / 3 - 4, c = 2 * f - 4, x2 = 2 * f + 12;

    positionButton.setBounds (12, 20, a, 20);
    velocityButton.setBounds (a + 12, 20, a, 20);
    modeChooser.setBounds (12, 0, 200, 20);
    modeChooser.onChange = [this]
    {
        // A ComboBox reports id 0 when nothing is selected, which must not be stored as a mode.
        // The last controller value is zeroed so that the new mode does not start from one left by
        // the old.
        if (adaptor == nullptr || modeChooser.getSelectedId() == 0)
            return;
        adaptor->mode.store (modeChooser.getSelectedId());
        adaptor->lastControllerValue.store (0.0f);
    };

    touchButton.setBounds (12, 48, c, 20);
    learn1.setBounds (x2, 48, f, 20);

    // The scratch slider and the forward tick share the row at y = 72, as do learn2 and learn3, so
    // exactly one set may be visible at a time.
    const bool position = positionButton.getToggleState();
    scratchSlider.setBounds (12, 72, c, 20);
    learn2.setBounds (x2, 72, f, 20);
    forwardButton.setBounds (12, 72, c, 20);
    learn3.setBounds (x2, 72, f, 20);
    backButton.setBounds (12, 92, c, 20);
    learn4.setBounds (x2, 92, f, 20);
    scratchSlider.setVisible (position);
    learn2.setVisible (position);
    for (juce::Component* v : std::initializer_list<juce::Component*> { &forwardButton, &backButton, &learn3, &learn4 })
        v->setVisible (! position);

    platter.setBounds (12, 137, w - 72, h / 2 - 4);
    frictionSlider.setBounds (platter.getRight() - 4, platter.getY(), 60, platter.getHeight() / 2);
    sensitivitySlider.setBounds (platter.getRight() - 4, platter.getY() + platter.getHeight() / 2, 60,
                                 platter.getHeight() / 2);
    speedGraph.setBounds (platter.getX(), platter.getBottom() - 10,
                          platter.getWidth() + 4 + sensitivitySlider.getWidth(), 40);

    const int gx = speedGraph.getX();
    controlFilter.setBounds (gx, h - 30, 70, 20);
    filterFreq.setBounds (gx + 70, h - 50, 35, 50);
    filterWidth.setBounds (gx + 105, h - 50, 35, 50);
}
