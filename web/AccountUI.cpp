#include "web/AccountUI.h"

#include "ui/StyleSheet.h"
#include "web/UserProfileLayout.h"

AccountUI::AccountUI (InternalPlugin* p) : processor (p), profilePage (std::make_unique<UserProfileLayout>())
{
    addAndMakeVisible (*profilePage);
    profilePage->addChangeListener (this);
    setSize (640, 422);
}

AccountUI::~AccountUI()
{
    profilePage->removeChangeListener (this);
}

void AccountUI::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::panelColourId));
}

void AccountUI::resized()
{
    profilePage->setBounds (getLocalBounds());
}

void AccountUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    resized();
    repaint();
}
