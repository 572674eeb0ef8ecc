/*
 * Builds the deck's panel, binds its three buttons to the deck's parameters and lays the children
 * out. The buttons act through those parameters, so the only direct call on the deck's state here
 * is the focus request in mouseDown(). A null deck is allowed for in the panel's own code.
 */
#include "deck/DeckControl.h"

#include "deck/Turntable.h"
#include "framework/MidiParam.h"

DeckControl::DeckControl (Turntable* d)
    : deck (d),
      playButton (deckParam (d, Turntable::playParam)),
      syncButton (deckParam (d, Turntable::syncTriggerParam)),
      slipButton (deckParam (d, Turntable::slipModeParam)),
      platter (d),
      info (d),
      speedGraph (d)
{
    setName ("Deck Control");
    setComponentID ("DeckControl" + juce::String (deck != nullptr ? deck->getDeckIndex() : 0));
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setWantsKeyboardFocus (true);

    addAndMakeVisible (info);
    addAndMakeVisible (platter);
    addAndMakeVisible (speedGraph);
    addAndMakeVisible (playButton);
    addAndMakeVisible (syncButton);
    addAndMakeVisible (slipButton);
    // Listening to itself with nested children included brings presses on the platter and buttons
    // to mouseDown() too.
    addMouseListener (this, true);

    playButton.setParamToggleMode (0);

    syncButton.setName ("sync");
    syncButton.setTooltip ("Sync\nResync this turntables pitch, tempo and position");
    syncButton.setColour (juce::TextButton::textColourOnId, juce::Colours::goldenrod);
    syncButton.setSquare (2);

    slipButton.setTooltip ("Slip Mode\nAutomatically resync this turntable whenever not scratching or looping");
    slipButton.setSquare (1);

    // Comes last because it calls resized(), which raises the platter above the children added so
    // far.
    setSize (250, 200);
}

DeckControl::~DeckControl()
{
    removeMouseListener (this);
}

void DeckControl::mouseDown (const juce::MouseEvent&)
{
    if (deck != nullptr)
        deck->makeFocused();
}

void DeckControl::resized()
{
    const auto w = getWidth(), h = getHeight();
    info.setBounds (0, 0, w, 3 * h / 4);
    speedGraph.setBounds (0, 0, w, 27);
    platter.setBounds (w / 2, 0, w / 2, w / 2);
    // The platter overlaps the right half of the information block and the speed graph; false
    // raises it without taking keyboard focus.
    platter.toFront (false);
    playButton.setBounds (0, 3 * h / 4, 30, 30);
    syncButton.setBounds (playButton.getRight() + 10, 3 * h / 4 + 5, 40, 20);
    slipButton.setBounds (syncButton.getRight(), 3 * h / 4 + 5, 20, 20);
}
