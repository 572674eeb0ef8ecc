/*
 * Binds four controls to one deck's parameters and turns a press on the scratch fader into a touch
 * of the platter. Mouse events on the children reach mouseDown and mouseUp because the constructor
 * registers the panel as its own listener, nested components included. The deck may be null, and
 * presses then do nothing.
 */
#include "deck/tt_ScratchControl.h"

#include "deck/Turntable.h"

tt_ScratchControl::tt_ScratchControl (Turntable* d)
    : deck (d),
      scratchSlider (deckParam (d, Turntable::freqTargetParam)),
      touchButton (deckParam (d, Turntable::touchParam)),
      frictionSlider (deckParam (d, Turntable::frictionParam)),
      sensitivitySlider (deckParam (d, Turntable::sensitivityParam))
{
    setName ("Scratch");
    setComponentID ("Scratch" + juce::String (deck != nullptr ? deck->getDeckIndex() : 0));
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    addMouseListener (this, true);

    touchButton.setColour (juce::TextButton::textColourOnId, juce::Colours::blue);
    if (scratchSlider.getName() != "Scratch")
        scratchSlider.setDisplayName ("Scratch");
    // The element type is spelled out because slider and button pointers differ, and no common
    // type would be deduced from them.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &scratchSlider, &touchButton, &frictionSlider, &sensitivitySlider })
        addAndMakeVisible (c);
    setSize (150, 200);
}

tt_ScratchControl::~tt_ScratchControl()
{
    removeMouseListener (this);
}

juce::String tt_ScratchControl::getTooltip()
{
    return "Scratching \nScratching controls - for midi mapping";
}

void tt_ScratchControl::resized()
{
    scratchSlider.setBounds (0, 0, 20, getHeight());
    frictionSlider.setBoundsRelative (0.3375f, 0.001f, 0.35f, 0.35f);
    sensitivitySlider.setBoundsRelative (0.3375f, 0.4f, 0.35f, 0.35f);
    touchButton.setBoundsRelative (0.2675f, 0.775f, 0.5f, 0.2f);
}

void tt_ScratchControl::mouseDown (const juce::MouseEvent& e)
{
    // The listener hears presses on all the children, so this picks out those on the fader or on a
    // component nested inside it.
    if (deck != nullptr && (e.originalComponent == &scratchSlider || scratchSlider.isParentOf (e.originalComponent)))
        deck->getParam (Turntable::touchParam).setPlainValue (1.0f);
}

void tt_ScratchControl::mouseUp (const juce::MouseEvent& e)
{
    // JUCE sends the release to the component that was pressed, so the touch ends even when the
    // pointer has left the fader.
    if (deck != nullptr && (e.originalComponent == &scratchSlider || scratchSlider.isParentOf (e.originalComponent)))
        deck->getParam (Turntable::touchParam).setPlainValue (0.0f);
}
