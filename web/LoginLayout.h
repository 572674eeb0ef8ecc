#pragma once

#include "web/LoginImageButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MySharedData;
class PartnerLoginManager;

// The sign-in screen: a choice page (the maker's account or Google) and an account form that logs in or signs up
// with the maker's web service; the pages slide into place. A sign-in reply goes into the shared user record, and
// a change message tells the profile page to look again. The web calls run off the message thread; their results
// come back to it.
class LoginLayout : public juce::Component,
                    public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public juce::Button::Listener,
                    public juce::Label::Listener
{
public:
    // The choice page: the maker's account and Google, under the heading "Login".
    class PartnerContainer : public juce::Component
    {
    public:
        PartnerContainer();
        void resized() override;
        void paint (juce::Graphics& g) override;

        LoginImageButton makerButton { "Pellowick" };
        LoginImageButton googleButton { "Google" };

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PartnerContainer)
    };

    // The account form: login mode (user name or e-mail and password) or sign-up mode (e-mail, user name, password
    // and its confirmation), chosen by two tabs.
    class LoginFormContainer : public juce::Component
    {
    public:
        LoginFormContainer();
        void resized() override;
        void lookAndFeelChanged() override;

        bool isSignUpMode() const { return signUpTab.getToggleState(); }
        void setSignUpMode (bool signUp);
        // Every field shows its caption again.
        void restoreCaptions();

        juce::Label emailField, userField, passwordField { "password" }, confirmField { "password confirm" };
        juce::TextButton signUpTab { "Sign Up" }, loginTab { "Login" }, submitButton { "Login" }, backButton { "< Back" };

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoginFormContainer)
    };

    LoginLayout();
    ~LoginLayout() override;

    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void visibilityChanged() override;
    void resized() override;
    void labelTextChanged (juce::Label* label) override;
    void editorShown (juce::Label* label, juce::TextEditor& editor) override;

    // Moves the pages to currentPage: in 400 ms with the desktop's animator, or at once.
    void showPage (bool animate);

    // The ports the Google sign-in listens on (the first free one is used); 8080 and the five after it unless set.
    void setListenerPortRange (int firstPort, int numPorts);

    PartnerContainer& getChoicePage() { return choicePage; }
    LoginFormContainer& getAccountForm() { return accountForm; }
    PartnerLoginManager* getPartnerLoginManager() const;

    // The caption that stands in for an empty field.
    static juce::String captionOf (const juce::Label& field, const LoginFormContainer& form);

    int currentPage = 0;

private:
    void submit();
    void signInReplied (juce::ValueTree reply);
    void startGoogleSignIn();

    std::shared_ptr<MySharedData> sharedData;
    PartnerContainer choicePage;
    LoginFormContainer accountForm;
    juce::WeakReference<PartnerLoginManager> partnerLoginManager;
    int firstListenerPort = 8080, numListenerPorts = 6;
    int pendingCalls = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoginLayout)
};
