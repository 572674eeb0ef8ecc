/*
 * Builds the panels and rack rows of a deck's effects chain, and the two panels a deck draws for a
 * sample player. Panels are picked by index and returned as bare new objects, which the caller
 * must take over.
 */
#include "deck/TurntableEffectsHost.h"

#include "deck/DeckControl.h"
#include "deck/LoopRoller.h"
#include "deck/Turntable.h"
#include "deck/ttControlRowUI.h"
#include "deck/tt_ScratchControl.h"
#include "deck/tt_Slicer.h"
#include "rack/ControlsContainer.h"
#include "rack/EffectsRack.h"
#include "sampler/CueControlUI.h"
#include "ui/AudioNodeUI.h"

TurntableEffectsHost::TurntableEffectsHost (Turntable* owner) : EffectsHost (owner), deck (owner)
{
}

juce::StringArray TurntableEffectsHost::getPanelNames()
{
    // The position in this list is the index createPanel switches on, so a new name needs its case
    // at the same place.
    return { "Deck Control", "Loop Roll", "Effects Rack", "Cues", "Scratching", "Slicer" };
}

juce::Component* TurntableEffectsHost::createPanel (int index)
{
    switch (index)
    {
        case 0: return new DeckControl (deck);
        case 1: return new LoopRoller (deck);
        case 2: return new EffectsRack (this);
        // Takes the player that is current when the panel is made.
        case 3: return new CueControlUI (deck->getCurrentPlayer());
        case 4: return new tt_ScratchControl (deck);
        case 5: return new tt_Slicer (deck);
        default: return nullptr;
    }
}

juce::Component* TurntableEffectsHost::createPlayerPanel (int index, SamplePlayer* player)
{
    // These indices are separate from createPanel's: 4 means scratching there and loop rolls here.
    switch (index)
    {
        case 4: return new LoopRoller (player);
        case 5: return new ttControlRowUI (player);
        default: return nullptr;
    }
}

void TurntableEffectsHost::activate()
{
    deck->makeFocused();
}

void TurntableEffectsHost::createRowComponents (juce::Array<juce::Component*>& components)
{
    components.add (new AudioNodeUI (deck->getOutputStrip(), juce::String (displayName)));
    components.add (new ControlsContainer (this));
    appendSlotRows (components);
}
