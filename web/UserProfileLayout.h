#pragma once

#include "ui/ColorShiftingComponent.h"

#include <memory>

class LoginLayout;

// The "MY ACCOUNT" page: the sign-in screen, centred at 400 x 200, while nobody is signed in; a "Logout" button
// while a user is. Sends a change message when the signed-in state changed through it.
class UserProfileLayout : public ColorShiftingComponent,
                          public juce::ChangeListener,
                          public juce::ChangeBroadcaster,
                          public juce::Button::Listener
{
public:
    UserProfileLayout();
    ~UserProfileLayout() override;

    // Shows the view that fits the shared user record.
    void refreshLoginState();

    void resized() override;
    void visibilityChanged() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void buttonClicked (juce::Button* button) override;

    LoginLayout& getLoginLayout() { return *loginLayout; }
    juce::TextButton& getSignInButton() { return signInButton; }

private:
    std::unique_ptr<LoginLayout> loginLayout;
    juce::TextButton signInButton { "Logout" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserProfileLayout)
};
