#include "web/UserProfileLayout.h"

#include "web/LoginLayout.h"

UserProfileLayout::UserProfileLayout() : loginLayout (std::make_unique<LoginLayout>())
{
    addChildComponent (*loginLayout);
    addChildComponent (signInButton);
    signInButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    signInButton.addListener (this);
    loginLayout->addChangeListener (this);
    refreshLoginState();
}

UserProfileLayout::~UserProfileLayout()
{
    loginLayout->removeChangeListener (this);
}

void UserProfileLayout::refreshLoginState()
{
    const auto signedIn = sharedData->isLoggedIn();
    loginLayout->setVisible (! signedIn);
    signInButton.setVisible (signedIn);
    resized();
    repaint();
}

void UserProfileLayout::resized()
{
    const auto centre = getLocalBounds().getCentre();
    loginLayout->setBounds (juce::Rectangle<int> (400, 200).withCentre (centre));
    signInButton.setBounds (juce::Rectangle<int> (100, 25).withCentre (centre));
}

void UserProfileLayout::visibilityChanged()
{
    if (isVisible())
        refreshLoginState();
}

void UserProfileLayout::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshLoginState();
    sendChangeMessage();
}

void UserProfileLayout::buttonClicked (juce::Button* button)
{
    if (button != &signInButton)
        return;
    sharedData->logout();
    refreshLoginState();
    sendChangeMessage();
}
