/*
 * Shows which of two decks a sample player is linked to, and places the row's platter, faders and
 * toggles. The link state is never stored here: showLink reads it from the player and sets both
 * toggles, on construction, on a visibility change, after a click and on the player's change
 * messages. The player may be null, but one that is given must outlive the row, since the
 * destructor still calls it.
 */
#include "deck/ttControlRowUI.h"

#include "deck/Turntable.h"
#include "sampler/SamplePlayer.h"
#include "ui/StyleSheet.h"

ttControlRowUI::ttControlRowUI (SamplePlayer* p) : player (p), sharedData (MySharedData::getInstance())
{
    setName ("Turntable Link");
    toggle1.setButtonText ("I ");
    toggle2.setButtonText ("II");
    for (auto* toggle : { &toggle1, &toggle2 })
    {
        toggle->addListener (this);
        toggle->setColour (juce::TextButton::buttonOnColourId, findColour (StyleSheet::controlColourId));
        toggle->setColour (juce::TextButton::textColourOffId, findColour (StyleSheet::textColourId));
        toggle->setColour (juce::TextButton::textColourOnId, findColour (StyleSheet::panelColourId));
        toggle->setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
        // An on/off control (drawn lit for the deck the player rides on), though a click does not latch it.
        toggle->setToggleable (true);
        addAndMakeVisible (toggle);
    }
    addAndMakeVisible (platter);
    addAndMakeVisible (freqSlider);
    addAndMakeVisible (scratchSlider);
    freqSlider.setEnabled (false);
    scratchSlider.setEnabled (false);
    freqParam.setDefaultValue (0.0f, true);
    addMouseListener (this, true);
    if (player != nullptr)
        player->addChangeListener (this);
    showLink();
    setSize (130, 100);
}

void ttControlRowUI::showLink()
{
    // No player and no linked deck both give -1, so both toggles go dark. The states are set
    // without notification because a notified change would call buttonClicked and make the player
    // send yet another message.
    const auto* deck = player != nullptr ? player->getLinkedTurntable() : nullptr;
    const auto index = deck != nullptr ? deck->getDeckIndex() : -1;
    toggle1.setToggleState (index == 0, juce::dontSendNotification);
    toggle2.setToggleState (index == 1, juce::dontSendNotification);
}

void ttControlRowUI::visibilityChanged()
{
    showLink();
}

ttControlRowUI::~ttControlRowUI()
{
    removeMouseListener (this);
    if (player != nullptr)
        player->removeChangeListener (this);
    toggle1.removeListener (this);
    toggle2.removeListener (this);
}

juce::String ttControlRowUI::getTooltip()
{
    return "Turntable \nLink this item to a turntable and scratch it";
}

void ttControlRowUI::resized()
{
    // At 130 x 100, x0 is 69 and q is 28: the faders start at x 69 and 97, and the toggles run
    // from y 76 to 98.
    const int w = getWidth(), h = getHeight();
    const int x0 = w / 2 + 4, q = w / 4 - 4;
    platter.setBounds (0, 0, w / 2, h);
    freqSlider.setBounds (x0, 0, q, h / 2);
    scratchSlider.setBounds (x0 + q, 0, q, h / 2);
    toggle1.setBounds (x0, h - 24, q, 22);
    toggle2.setBounds (x0 + q, h - 24, q, 22);
}

void ttControlRowUI::buttonClicked (juce::Button*)
{
    // The message is delivered asynchronously, so the toggles are also refreshed directly below.
    if (player != nullptr)
        player->sendChangeMessage();
    showLink();
    repaint();
}
