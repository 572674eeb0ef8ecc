#pragma once

#include "ui/ColorShiftingComponent.h"
#include "web/API_Adaptor.h"
#include "web/UserImageBox.h"

#include <atomic>
#include <memory>

class LoginLayout;

// The "MY ACCOUNT" page: the sign-in screen, centred at 400 x 200, while nobody is signed in; the signed-in
// user's picture, user name and a "Logout" button while a user is. Sends a change message after a logout.
class UserProfileLayout : public ColorShiftingComponent,
                          public juce::TextEditor::Listener,
                          public juce::Button::Listener,
                          public juce::ChangeListener,
                          public juce::ValueTree::Listener,
                          public juce::ChangeBroadcaster
{
public:
    static constexpr int minimumHeight = 200;
    // The most properties of a user-info reply taken into the user data.
    static constexpr int maxUserProperties = 64;

    UserProfileLayout();
    ~UserProfileLayout() override;

    // Shows the view that fits the shared user record (only while the page can paint).
    void refreshLoginState();
    // Counts the runs of refreshLoginState that did their work, and whether any ran off the message thread.
    int getRefreshCount() const noexcept { return refreshCount; }
    bool hasRefreshedOffMessageThread() const noexcept { return refreshedOffMessageThread; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void buttonClicked (juce::Button* button) override;
    void textEditorFocusLost (juce::TextEditor& editor) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    LoginLayout& getLoginLayout() { return *loginLayout; }
    juce::TextButton& getSignInButton() { return signInButton; }
    UserImageBox& getPicture() { return picture; }
    juce::TextEditor& getNameEditor() { return nameEditor; }
    juce::TextEditor& getHeadlineEditor() { return headlineEditor; }
    juce::TextEditor& getWebSiteEditor() { return webSiteEditor; }
    API_Adaptor& getWebClient() noexcept { return adaptor; }

private:
    bool isSignedIn() const;
    void applyUserInfo (const juce::ValueTree& tree);

    API_Adaptor adaptor;
    UserImageBox picture;
    juce::TextButton signInButton { "Login" };
    std::unique_ptr<LoginLayout> loginLayout;
    juce::ValueTree userData;
    juce::TextEditor nameEditor { "userName" }, headlineEditor { "userHeadline" }, webSiteEditor { "userURL" };
    // Made on the message thread, copied by user-data changes on any thread.
    juce::Component::SafePointer<UserProfileLayout> selfPointer { this };
    // User-data keys the user changed since the record was asked for (message thread).
    juce::StringArray editedSinceRequest;
    std::shared_ptr<std::atomic<bool>> refreshPosted = std::make_shared<std::atomic<bool>> (false);
    int refreshCount = 0;
    bool refreshedOffMessageThread = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserProfileLayout)
};
