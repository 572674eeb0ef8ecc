/*
 * Runs the sign-in screen: button clicks slide between the two pages, switch the form's mode or
 * start a sign-in. Both ways of signing in hand WebCalls::run() a worker job that holds only
 * copies of its inputs, and a second callback that first checks through a SafePointer that the
 * screen still exists. The replies end in sharedData, and sendChangeMessage() then tells the
 * listeners. The form keeps no mode variable: the toggle state of signUpTab is the mode, and
 * captions, layout and submit() read it from there. currentPage must be set before showPage(),
 * which reads it.
 */
#include "web/LoginLayout.h"

#include "framework/MySharedData.h"
#include "ui/DisplayWindow.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleSheet.h"
#include "web/API_Adaptor.h"
#include "web/PartnerLoginManager.h"
#include "web/SignInLogos.h"
#include "web/WebCalls.h"

namespace
{
const char* const emailCaption = "email";
const char* const loginUserCaption = "username or email";
const char* const signUpUserCaption = "username";
const char* const passwordCaption = "password";
const char* const confirmCaption = "password (confirm)";
// Carries the HTTP status of a sign-in reply from the worker to the message thread (0: no connection).
const juce::Identifier replyStatusKey ("__replyStatus");

// The first flag resizes the button to the logo, which the owner's resized() then overrides. The
// over and down images may stay null because LoginImageButton::paint() draws only the normal
// image.
void setLogo (LoginImageButton& button, const juce::Image& logo)
{
    button.setImages (true, true, true, logo, 1.0f, juce::Colours::transparentBlack, juce::Image(), 1.0f,
                      juce::Colours::transparentBlack, juce::Image(), 1.0f, juce::Colours::transparentBlack);
}
} // namespace

//==============================================================================
LoginLayout::PartnerContainer::PartnerContainer()
{
    setLogo (makerButton, getPellowickLogo());
    setLogo (googleButton, getGoogleLogo());
    addAndMakeVisible (makerButton);
    addAndMakeVisible (googleButton);
}

void LoginLayout::PartnerContainer::resized()
{
    const auto columnWidth = (getWidth() - 60) / 3;
    makerButton.setBounds (20, 42, columnWidth, 40);
    googleButton.setBounds (30 + columnWidth, 42, columnWidth, 40);
}

void LoginLayout::PartnerContainer::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    juce::Font heading (15.0f, juce::Font::italic);
    heading.setExtraKerningFactor (0.075f);
    g.setFont (heading);
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.7f));
    g.drawText ("Login", juce::Rectangle<int> (20, 17, w - 40, 15), juce::Justification::centred, true);

    g.setColour (findColour (StyleSheet::controlColourId).withAlpha (0.4f));
    g.drawHorizontalLine (34, 20.0f, (float) (w - 20));
}

//==============================================================================
LoginLayout::LoginFormContainer::LoginFormContainer()
{
    const std::pair<juce::Label*, const char*> fields[] = {
        { &emailField, emailCaption }, { &userField, loginUserCaption }, { &passwordField, passwordCaption }, { &confirmField, confirmCaption }
    };
    for (auto [field, caption] : fields)
    {
        field->setText (caption, juce::dontSendNotification);
        // One click opens the editor, and the last flag keeps what was typed when the field loses
        // focus.
        field->setEditable (true, true, false);
        addChildComponent (*field);
    }
    userField.setVisible (true);
    passwordField.setVisible (true);

    loginTab.setToggleState (true, juce::dontSendNotification);
    backButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    for (auto* button : { &signUpTab, &loginTab, &submitButton, &backButton })
        addAndMakeVisible (*button);
}

// The size stays the same on a mode change, so JUCE would not lay out again by itself; resized()
// is called by hand, after the toggles it reads are set.
void LoginLayout::LoginFormContainer::setSignUpMode (bool signUp)
{
    signUpTab.setToggleState (signUp, juce::dontSendNotification);
    loginTab.setToggleState (! signUp, juce::dontSendNotification);
    resized();
}

void LoginLayout::LoginFormContainer::restoreCaptions()
{
    for (auto* field : { &emailField, &userField, &passwordField, &confirmField })
        field->setText (captionOf (*field, *this), juce::dontSendNotification);
}

// Both modes fill the same width m, at most 320. At w = 500, left is 90 and half 160; in sign-up
// mode the e-mail field covers 90 to 245 and the user field 255 to 410, which is left + m.
void LoginLayout::LoginFormContainer::resized()
{
    const auto w = getWidth();
    const auto m = juce::jmin (w - 60, 320);
    const auto left = (w - m) / 2;
    const auto half = m / 2;

    backButton.setBounds (10, 10, 60, 25);
    signUpTab.setBounds (left, 35, half, 25);
    loginTab.setBounds (left + half, 35, half, 25);

    const auto signUp = isSignUpMode();
    emailField.setVisible (signUp);
    confirmField.setVisible (signUp);
    if (signUp)
    {
        emailField.setBounds (left, 70, half - 5, 25);
        userField.setText (signUpUserCaption, juce::dontSendNotification);
        userField.setBounds (emailField.getRight() + 10, 70, half - 5, 25);
        passwordField.setBounds (left, 105, half - 5, 25);
        confirmField.setBounds (passwordField.getRight() + 10, 105, half - 5, 25);
        submitButton.setButtonText ("Register");
    }
    else
    {
        userField.setText (loginUserCaption, juce::dontSendNotification);
        userField.setBounds (left, 70, m, 25);
        passwordField.setBounds (left, 105, m, 25);
        submitButton.setButtonText ("Login");
    }
    submitButton.setBounds (left, 150, m, 25);
}

// A colour set on a label takes precedence over the look-and-feel, so it has to be copied again
// whenever the look changes.
void LoginLayout::LoginFormContainer::lookAndFeelChanged()
{
    const auto background = findColour (StyleSheet::trackColourId);
    for (auto* field : { &emailField, &userField, &passwordField, &confirmField })
        field->setColour (juce::Label::backgroundColourId, background);
}

//==============================================================================
LoginLayout::LoginLayout() : sharedData (MySharedData::getInstance())
{
    addAndMakeVisible (choicePage);
    addAndMakeVisible (accountForm);

    for (auto* button : { static_cast<juce::Button*> (&choicePage.makerButton), static_cast<juce::Button*> (&choicePage.googleButton),
                          static_cast<juce::Button*> (&accountForm.signUpTab), static_cast<juce::Button*> (&accountForm.loginTab),
                          static_cast<juce::Button*> (&accountForm.submitButton), static_cast<juce::Button*> (&accountForm.backButton) })
        button->addListener (this);
    for (auto* field : { &accountForm.emailField, &accountForm.userField, &accountForm.passwordField, &accountForm.confirmField })
        field->addListener (this);

    showPage (false);
}

// The manager may live longer than this screen, so the screen removes itself from its listeners;
// the weak reference is null if the manager went first. The animator belongs to the desktop, so
// slides under way are ended here, and false leaves the pages where they are.
LoginLayout::~LoginLayout()
{
    if (auto* manager = partnerLoginManager.get())
        manager->removeChangeListener (this);
    for (auto* page : { static_cast<juce::Component*> (&choicePage), static_cast<juce::Component*> (&accountForm) })
        juce::Desktop::getInstance().getAnimator().cancelAnimation (page, false);
}

// Null until the first Google sign-in, and again once the manager has been deleted.
PartnerLoginManager* LoginLayout::getPartnerLoginManager() const
{
    return partnerLoginManager.get();
}

// Read only when startGoogleSignIn() creates a manager, so a range set later does not reach an
// existing one.
void LoginLayout::setListenerPortRange (int firstPort, int numPorts)
{
    firstListenerPort = firstPort;
    numListenerPorts = numPorts;
}

// Compares addresses, not texts, so the field must be a member of the given form; a label that is
// none of the first three gets the confirmation caption.
juce::String LoginLayout::captionOf (const juce::Label& field, const LoginFormContainer& form)
{
    if (&field == &form.emailField)
        return emailCaption;
    if (&field == &form.userField)
        return form.isSignUpMode() ? signUpUserCaption : loginUserCaption;
    if (&field == &form.passwordField)
        return passwordCaption;
    return confirmCaption;
}

void LoginLayout::resized()
{
    showPage (false);
}

void LoginLayout::showPage (bool animate)
{
    const auto bounds = getLocalBounds();
    const auto w = getWidth();
    auto& animator = juce::Desktop::getInstance().getAnimator();

    // The choice page waits on the left, the form on the right: at a width of 400 and currentPage
    // 1 they go to x = -400 and x = 0, with currentPage 0 to x = 0 and x = 400.
    const std::pair<juce::Component*, juce::Rectangle<int>> targets[] = {
        { &choicePage, currentPage == 0 ? bounds : bounds.translated (-w, 0) },
        { &accountForm, currentPage == 1 ? bounds : bounds.translated (w, 0) },
    };

    for (int i = 0; i < 2; ++i)
    {
        auto* page = targets[i].first;
        const auto isCurrent = currentPage == i;
        if (animate)
        {
            page->setVisible (true);
            animator.animateComponent (page, targets[i].second, isCurrent ? 1.0f : 0.0f, 400, false, 1.0, 0.5);
        }
        else
        {
            // Cancelled first, or a running slide would go on moving the page away from the bounds
            // set next.
            animator.cancelAnimation (page, false);
            page->setBounds (targets[i].second);
            page->setAlpha (isCurrent ? 1.0f : 0.0f);
            page->setVisible (isCurrent);
        }
    }
}

void LoginLayout::buttonClicked (juce::Button* button)
{
    if (button == &choicePage.makerButton || button == &accountForm.backButton)
    {
        currentPage = button == &choicePage.makerButton ? 1 : 0;
        showPage (true);
    }
    else if (button == &choicePage.googleButton)
        startGoogleSignIn();
    else if (button == &accountForm.signUpTab || button == &accountForm.loginTab)
        accountForm.setSignUpMode (button == &accountForm.signUpTab);
    else if (button == &accountForm.submitButton)
        submit();
}

void LoginLayout::startGoogleSignIn()
{
    // Reusing a live manager keeps one listener registration across clicks; a deleted one reads as
    // null here and is replaced.
    if (partnerLoginManager == nullptr)
    {
        // Owned by the shut-down list, not by the screen: it may outlive the screen.
        auto* manager = new PartnerLoginManager (firstListenerPort, numListenerPorts);
        manager->addChangeListener (this);
        partnerLoginManager = manager;
    }

    juce::Component::SafePointer<SettingsWindow> window (findParentComponentOfClass<SettingsWindow>());
    if (window != nullptr)
    {
        popOutToDesktop (window);
        window->setVisible (false);
    }

    // With no browser to take the sign-in, the window comes back: the user has nowhere else to go.
    if (! partnerLoginManager->startGoogleLogin() && window != nullptr)
        window->setVisible (true);
}

void LoginLayout::submit()
{
    auto& form = accountForm;
    const auto signUp = form.isSignUpMode();
    const auto email = form.emailField.getText();
    const auto user = form.userField.getText();
    const auto password = form.passwordField.getText();

    // The typed passwords are not kept on screen once sent.
    form.passwordField.setText (passwordCaption, juce::dontSendNotification);
    form.confirmField.setText (confirmCaption, juce::dontSendNotification);

    if (! signUp)
        sharedData->logout();

    // The service is asked off the message thread; the form waits, the window does not.
    form.submitButton.setEnabled (false);
    ++pendingCalls;
    WebCalls::run (
        [signUp, email, user, password]
        {
            API_Adaptor adaptor;
            // Stays 0 unless the adaptor writes a status, and 0 is what signInReplied() reports as
            // a connection error.
            int status = 0;
            auto reply = signUp ? adaptor.registerUser (email, user, password, &status) : adaptor.login (user, password, &status);
            reply.setProperty (replyStatusKey, status, nullptr);
            return reply;
        },
        [safe = juce::Component::SafePointer<LoginLayout> (this)] (juce::ValueTree reply)
        {
            if (auto* self = safe.getComponent())
                self->signInReplied (reply);
        });
}

// Runs for login and sign-up alike. The status is taken out of the reply before setUserData(), so
// that this internal property does not enter the user record. Unlike the Google path, it sends the
// change message after a failure as well.
void LoginLayout::signInReplied (juce::ValueTree reply)
{
    --pendingCalls;
    accountForm.submitButton.setEnabled (pendingCalls == 0);
    const int status = reply.getProperty (replyStatusKey, 0);
    reply.removeProperty (replyStatusKey, nullptr);

    if (reply.isValid())
        sharedData->setUserData (reply);
    if (! sharedData->isLoggedIn())
        // A request that never reached the service is not a refusal.
        showDisplayMessage (status == 0 ? "connection error" : "Login Failed");
    sendChangeMessage();
}

void LoginLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* manager = partnerLoginManager.get();
    if (manager == nullptr || source != manager)
        return;

    // A change that brings no code is ignored, so only one that does leads to a web call.
    const auto code = manager->getAuthCode();
    if (code.isEmpty())
        return;

    // OAuth wants the code exchanged with the same redirect address the browser was sent to, so
    // the port is the one the manager reports, not firstListenerPort: with 8080 taken it may be
    // 8081.
    const auto redirect = "http://127.0.0.1:" + juce::String (manager->getPort());
    WebCalls::run (
        [code, redirect]
        {
            API_Adaptor adaptor;
            return adaptor.googleLogin (code, redirect);
        },
        [safe = juce::Component::SafePointer<LoginLayout> (this), weakManager = partnerLoginManager] (juce::ValueTree reply)
        {
            // Without the screen the whole reply is dropped, token included. The manager is
            // checked separately below, as its lifetime is its own.
            auto* self = safe.getComponent();
            if (self == nullptr)
                return;
            // The single-sign-on token is for the browser page only; it never goes into the stored record.
            const auto token = reply["sso_token"].toString();
            reply.removeProperty ("sso_token", nullptr);
            reply.removeProperty ("token", nullptr);

            // A reply naming a user replaces the record: nothing of an earlier user may survive into it.
            if (reply.hasProperty ("id"))
            {
                self->sharedData->logout();
                self->sharedData->setUserData (reply);
            }
            if (token.isNotEmpty())
                if (auto* m = weakManager.get())
                    m->setSsoToken (token);

            if (self->sharedData->isLoggedIn())
                self->sendChangeMessage();
        });
}

// Captions replace leftover input only while nobody is logged in; resized() then also ends a
// running slide and snaps the pages into place.
void LoginLayout::visibilityChanged()
{
    if (! sharedData->isLoggedIn())
        accountForm.restoreCaptions();
    resized();
}

void LoginLayout::labelTextChanged (juce::Label* label)
{
    if (label != nullptr && label->getText().isEmpty())
        label->setText (captionOf (*label, accountForm), juce::dontSendNotification);
}

// Label creates a new editor for each edit, so the character is set every time one opens.
void LoginLayout::editorShown (juce::Label* label, juce::TextEditor& editor)
{
    if (label == &accountForm.passwordField || label == &accountForm.confirmField)
        editor.setPasswordCharacter ('*');
}
