// Signing in from the main window: the top bar's "My Account" opens the account page, whose sign-in screen logs
// in with the maker's account at the stand-in service; the profile page then shows its signed-in view.
#include "AccountScreenSupport.h"
#include "rack/RackTestSupport.h"
#include "standin/StandInService.h"
#include "ui/AP_Editor.h"
#include "ui/AP_Layout.h"
#include "ui/ControlTestSupport.h"
#include "ui/SettingsWindow.h"
#include "ui/Screen.h"
#include "web/API_Adaptor.h"
#include "web/AccountUI.h"
#include "web/LoginLayout.h"
#include "web/UserProfileLayout.h"

using namespace ql::test;

namespace
{
// Takes the normalised values (0 to 1) in the processor's parameter order, so two snapshots of one
// processor can be compared element by element.
std::vector<float> parameterValues (juce::AudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());
    return values;
}
} // namespace

TEST (AccountSignInEndToEnd, LogsInFromMyAccountAndShowsTheSignedInView)
{
    StandInService service;
    ASSERT_TRUE (API_Adaptor::setServiceBase (service.getBaseUrl()));
    EditorShowing showing;
    showing.shared->settingsReady = true;
    // Without a signed-in user the account page opens on its sign-in screen, which the test starts
    // from.
    showing.shared->logout();

    auto processor = rack::makeStandaloneMaster();
    pumpUntil ([&] { return ! processor->isBusy(); });
    // Taken only after the wait above, since a processor still loading could move parameters and
    // spoil the comparison at the end.
    const auto parametersBefore = parameterValues (*processor);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    OnScreen window (*frame, { 40, 40, frame->getWidth(), frame->getHeight() });

    auto* accountScreen = openMyAccount (*frame);
    ASSERT_NE (accountScreen, nullptr);

    auto* account = findChild<AccountUI> (*accountScreen);
    ASSERT_NE (account, nullptr);
    auto& profile = account->getProfilePage();
    auto& login = profile.getLoginLayout();
    ASSERT_TRUE (login.isShowing());
    EXPECT_EQ (login.getBounds().getWidth(), 400);
    EXPECT_EQ (login.getBounds().getHeight(), 200);
    EXPECT_FALSE (profile.getSignInButton().isShowing());

    // The settings window may pop out of its screen onto the desktop (when nothing has the keyboard focus): clicks
    // go to whichever window holds it.
    juce::Component::SafePointer<SettingsWindow> settings (dynamic_cast<SettingsWindow*> (accountScreen->getContent()));
    const auto click = [&] (juce::Component& target) {
        // Inside a lambda a failed ASSERT leaves only the lambda; the test itself carries on with
        // its next line.
        ASSERT_NE (settings.getComponent(), nullptr);
        auto* top = settings->getTopLevelComponent();
        const auto at = top->getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
        PeerMouse (*top).click (at.x, at.y);
        pump (20);
    };
    // Types as a user would: a click opens the label's text editor, each character goes in as a
    // key press, and the return key commits the text.
    const auto type = [&] (juce::Label& field, const juce::String& text) {
        click (field);
        ASSERT_TRUE (pumpUntil ([&] { return field.getCurrentTextEditor() != nullptr; }));
        // The label owns this editor and deletes it when editing ends, so the pointer must not be
        // used after the return key.
        auto* typing = field.getCurrentTextEditor();
        for (auto c : text)
            typing->keyPressed (juce::KeyPress (c, juce::ModifierKeys(), c));
        typing->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        // Waiting for the editor to close makes sure the text has reached the label before the
        // next field is clicked.
        ASSERT_TRUE (pumpUntil ([&] { return field.getCurrentTextEditor() == nullptr; }));
    };

    click (login.getChoicePage().makerButton);
    auto& animator = juce::Desktop::getInstance().getAnimator();
    // The form is animated into place, and a click aimed at a point on it while it moves could
    // miss its field.
    ASSERT_TRUE (pumpUntil ([&] { return ! animator.isAnimating (&login.getAccountForm()); }));
    auto& form = login.getAccountForm();
    ASSERT_TRUE (form.isShowing());

    type (form.userField, "ann");
    EXPECT_EQ (form.userField.getText(), "ann");
    type (form.passwordField, "pw");
    click (form.submitButton);

    // The login is answered over HTTP, so the signed-in state comes only while messages are
    // pumped.
    ASSERT_TRUE (pumpUntil ([&] { return showing.shared->isLoggedIn(); }));
    const auto requests = service.requestsTo ("customer/login/");
    // Exactly one request: a second would mean the form was submitted twice, and with none the
    // indexing below would be out of range.
    ASSERT_EQ (requests.size(), 1u);
    // The text of the user field is posted as "email", just as typed.
    EXPECT_EQ (requests[0].field ("email"), "ann");
    EXPECT_EQ (requests[0].field ("password"), "pw");
    EXPECT_EQ (showing.shared->getUserId(), 101);

    EXPECT_TRUE (pumpUntil ([&] { return profile.getSignInButton().isShowing(); }));
    // The same button serves both states, so its text is checked as well as its presence.
    EXPECT_EQ (profile.getSignInButton().getButtonText(), "Logout");
    EXPECT_FALSE (login.isVisible());

    // Signing in must leave the sound alone, so the values have to match exactly, without a
    // tolerance.
    EXPECT_EQ (parameterValues (*processor), parametersBefore);

    ASSERT_NE (settings.getComponent(), nullptr);
    delete settings->getTopLevelComponent();
    // Takes the signed-in user out of the shared data, so that it does not carry over into later
    // tests.
    showing.shared->logout();
    API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
}
