// The sign-in screen on a real window under Xvfb: its layout and paint, the sliding pages, the account form's
// requests to the stand-in service, and Google sign-in played through the browser listener.
#include "SignInTestSupport.h"

#include "framework/CommonConstants.h"
#include "framework/MySharedData.h"
#include "ui/ControlTestSupport.h"
#include "ui/SettingsWindow.h"
#include "support/MessageThreadWatch.h"
#include "web/BrowserLauncher.h"
#include "web/LoginLayout.h"
#include "web/WebCalls.h"

using namespace ql::test;

namespace
{
// Fixture around one LoginLayout. The layout starts without a window: tests that only measure or
// render use it as it is, those that send mouse clicks call putOnScreen() first.
class SignInScreen : public WebTest
{
protected:
    void SetUp() override
    {
        WebTest::SetUp();
        defaultStyleSheet();
        shared->settingsReady = true;
        // The signed-in user is kept in the shared data and not in the layout, so it is cleared
        // here and again in TearDown to keep one test's user out of the next.
        shared->logout();
        layout = std::make_unique<LoginLayout>();
        layout->addChangeListener (&changes);
    }

    void TearDown() override
    {
        // The window goes before the layout it shows. The listener has to be taken off by hand,
        // because changes is declared after layout and would be destroyed before it if both were
        // left to the fixture's destructor.
        screen.reset();
        layout->removeChangeListener (&changes);
        layout.reset();
        shared->logout();
        WebTest::TearDown();
    }

    // The size matches the 400 by 200 that the expected bounds in these tests are worked out for.
    void putOnScreen() { screen = std::make_unique<OnScreen> (*layout, juce::Rectangle<int> (100, 100, 400, 200)); }

    // Clicks at the target's centre, but through the layout's window, so the click lands on
    // whatever lies at that point. The login tab at (200, 35), 160 by 25, is clicked at (280, 47).
    // The short pump lets messages posted by the click be handled.
    void click (juce::Component& target)
    {
        const auto centre = layout->getLocalArea (&target, target.getLocalBounds()).getCentre().toFloat();
        PeerMouse (*layout).click (centre.x, centre.y);
        pump (20);
    }

    // One page leaves while the other enters, so both have to be at rest before bounds and alpha
    // can be compared. With no slide under way this returns at once, so it belongs after the click
    // that starts one.
    void waitForSlide()
    {
        auto& animator = juce::Desktop::getInstance().getAnimator();
        EXPECT_TRUE (pumpUntil ([&] {
            return ! animator.isAnimating (&layout->getChoicePage()) && ! animator.isAnimating (&layout->getAccountForm());
        }));
    }

    // Page 1 is the account form. Passing false skips the slide, so bounds can be read right after
    // the call.
    void showForm()
    {
        layout->currentPage = 1;
        layout->showPage (false);
    }

    // Puts a user into the shared data without asking the service. The headline is a marker: tests
    // look for it afterwards to tell whether this record was replaced or left alone.
    void signInAs (int id)
    {
        juce::ValueTree user ("response");
        user.setProperty ("id", id, nullptr);
        user.setProperty ("email", "old@x.org", nullptr);
        user.setProperty ("balance", 3, nullptr);
        user.setProperty ("headline", "h", nullptr);
        shared->setUserData (user);
        // A failure here leaves this helper only; the calling test is marked as failed but runs
        // on.
        ASSERT_EQ (shared->getUserId(), id);
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    std::unique_ptr<LoginLayout> layout;
    std::unique_ptr<OnScreen> screen;
    ChangeCounter changes;
};

// Types into a label the way a user does: open its editor, type the keys, press Return.
void typeInto (juce::Label& field, const juce::String& text)
{
    field.showEditor();
    auto* editor = field.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    // With everything selected, the first key replaces what the field held, be it its caption or
    // an earlier entry.
    editor->selectAll();
    for (auto c : text)
        editor->keyPressed (juce::KeyPress (c, juce::ModifierKeys(), c));
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // The editor hands Return on as a posted message.
    EXPECT_TRUE (pumpUntil ([&] { return field.getCurrentTextEditor() == nullptr; }));
}

// The bounding box of the pixels that differ between two images of one size.
juce::Rectangle<int> differingArea (const juce::Image& a, const juce::Image& b)
{
    // Each differing pixel widens the box as a 1 by 1 rectangle: pixels at (3, 4) and (10, 6) give
    // x 3, y 4, width 8, height 3. Equal images leave it empty, which callers treat as nothing
    // having been painted.
    juce::Rectangle<int> area;
    bool any = false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
            {
                area = any ? area.getUnion ({ x, y, 1, 1 }) : juce::Rectangle<int> (x, y, 1, 1);
                any = true;
            }
    return area;
}
} // namespace

TEST_F (SignInScreen, FormAndChoicePageLayOutAt400)
{
    layout->setSize (400, 200);
    showForm();
    auto& form = layout->getAccountForm();
    EXPECT_EQ (form.getBounds(), juce::Rectangle<int> (0, 0, 400, 200));

    // Both tabs share the width between margins of 40: 400 - 80 = 320, so 160 each.
    EXPECT_EQ (form.signUpTab.getBounds(), juce::Rectangle<int> (40, 35, 160, 25));
    EXPECT_EQ (form.loginTab.getBounds(), juce::Rectangle<int> (200, 35, 160, 25));
    EXPECT_EQ (form.submitButton.getBounds(), juce::Rectangle<int> (40, 150, 320, 25));
    EXPECT_EQ (form.backButton.getBounds(), juce::Rectangle<int> (10, 10, 60, 25));
    EXPECT_EQ (form.userField.getBounds(), juce::Rectangle<int> (40, 70, 320, 25));
    EXPECT_EQ (form.passwordField.getBounds(), juce::Rectangle<int> (40, 105, 320, 25));
    EXPECT_FALSE (form.emailField.isVisible());
    EXPECT_FALSE (form.confirmField.isVisible());
    EXPECT_EQ (form.submitButton.getButtonText(), "Login");

    // The handler is called directly, since the layout has no window here to send a click through.
    layout->buttonClicked (&form.signUpTab);
    EXPECT_TRUE (form.signUpTab.getToggleState());
    EXPECT_FALSE (form.loginTab.getToggleState());
    // Signing up puts two fields in a row with a gap of 10: 155 + 10 + 155 = 320, and the second
    // starts at 40 + 155 + 10 = 205. On the login tab the user field has the whole row.
    EXPECT_EQ (form.emailField.getBounds(), juce::Rectangle<int> (40, 70, 155, 25));
    EXPECT_EQ (form.userField.getBounds(), juce::Rectangle<int> (205, 70, 155, 25));
    EXPECT_EQ (form.passwordField.getBounds(), juce::Rectangle<int> (40, 105, 155, 25));
    EXPECT_EQ (form.confirmField.getBounds(), juce::Rectangle<int> (205, 105, 155, 25));
    EXPECT_TRUE (form.emailField.isVisible() && form.confirmField.isVisible());
    EXPECT_EQ (form.submitButton.getButtonText(), "Register");

    // Changing tabs must drop what was typed and bring back the caption for the new tab, which for
    // login asks for a name or an e-mail.
    form.userField.setText ("ann", juce::sendNotificationSync);
    layout->buttonClicked (&form.loginTab);
    EXPECT_EQ (form.userField.getText(), "username or email");

    auto& choice = layout->getChoicePage();
    // The page is sized by itself, so its button positions do not depend on where the layout has
    // moved it while the form is showing.
    choice.setSize (400, 200);
    EXPECT_EQ (choice.makerButton.getBounds(), juce::Rectangle<int> (20, 42, 113, 40));
    EXPECT_EQ (choice.googleButton.getBounds(), juce::Rectangle<int> (143, 42, 113, 40));
}

TEST_F (SignInScreen, ChoicePagePaintsItsRuleAndButtons)
{
    layout->setSize (400, 200);
    auto& choice = layout->getChoicePage();
    choice.setBounds (0, 0, 400, 200);

    const auto image = render (choice);
    const auto rule = choice.findColour (StyleSheet::controlColourId);
    // The rule runs from x 20 to 379, 360 pixels or the width less 20 on each side. Its two ends
    // and one point between are sampled, and the pixels just outside the ends are checked further
    // down.
    for (int x : { 20, 200, 379 })
    {
        const auto pixel = image.getPixelAt (x, 34);
        // 102 of 255 is 40 % opacity. Colours are stored multiplied by alpha, so at this opacity
        // one stored step is about 2.5 steps in the colour read back, hence the tolerance of 4.
        EXPECT_NEAR (pixel.getAlpha(), 102, 3) << x;
        EXPECT_NEAR (pixel.getRed(), rule.getRed(), 4) << x;
        EXPECT_NEAR (pixel.getGreen(), rule.getGreen(), 4) << x;
        EXPECT_NEAR (pixel.getBlue(), rule.getBlue(), 4) << x;
        // Empty rows directly above and below show that the rule is one pixel high and not smeared
        // over two rows.
        EXPECT_EQ (image.getPixelAt (x, 33).getAlpha(), 0) << x;
        EXPECT_EQ (image.getPixelAt (x, 35).getAlpha(), 0) << x;
    }
    EXPECT_EQ (image.getPixelAt (19, 34).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (380, 34).getAlpha(), 0);

    for (auto* button : { &choice.makerButton, &choice.googleButton })
    {
        SCOPED_TRACE (button->caption);
        // Reference picture of the whole button. Caption and logo are each taken away in turn, and
        // the pixels that change against this picture show where that part was painted.
        const auto full = button->createComponentSnapshot (button->getLocalBounds());

        const auto caption = button->caption;
        button->caption = {};
        const auto withoutCaption = button->createComponentSnapshot (button->getLocalBounds());
        // The caption has to be back before the logo is removed, or the second comparison would
        // report both parts together.
        button->caption = caption;
        const auto captionArea = differingArea (full, withoutCaption);
        EXPECT_FALSE (captionArea.isEmpty());
        EXPECT_TRUE (juce::Rectangle<int> (20, 5, 63, 30).contains (captionArea)) << captionArea.toString();

        const auto logo = button->getNormalImage();
        // The first argument, false, keeps the button from resizing to the image, so the pictures
        // compared have the same size.
        button->setImages (false, true, true, {}, 1.0f, {}, {}, 1.0f, {}, {}, 1.0f, {});
        const auto withoutLogo = button->createComponentSnapshot (button->getLocalBounds());
        button->setImages (false, true, true, logo, 1.0f, {}, {}, 1.0f, {}, {}, 1.0f, {});
        const auto logoArea = differingArea (full, withoutLogo);
        EXPECT_FALSE (logoArea.isEmpty());
        EXPECT_TRUE (juce::Rectangle<int> (69, 6, 38, 28).contains (logoArea)) << logoArea.toString();
    }
    // The buttons keep their images at full size and scale them while painting: a 430 pixel square
    // ends up inside the 38 by 28 area checked above. This also shows that the loop put the
    // originals back.
    EXPECT_EQ (choice.makerButton.getNormalImage().getBounds(), juce::Rectangle<int> (430, 430));
    EXPECT_EQ (choice.googleButton.getNormalImage().getBounds(), juce::Rectangle<int> (1920, 1920));
}

TEST_F (SignInScreen, PagesSlideBetweenChoiceAndForm)
{
    putOnScreen();
    auto& choice = layout->getChoicePage();
    auto& form = layout->getAccountForm();
    EXPECT_TRUE (choice.isVisible());
    EXPECT_FALSE (form.isVisible());

    click (choice.makerButton);
    waitForSlide();
    EXPECT_EQ (form.getBounds(), juce::Rectangle<int> (0, 0, 400, 200));
    EXPECT_FLOAT_EQ (form.getAlpha(), 1.0f);
    // The choice page leaves to the left by one layout width and fades out. Going back reverses
    // this, and the form leaves to the right, to x 400.
    EXPECT_EQ (choice.getX(), -400);
    EXPECT_FLOAT_EQ (choice.getAlpha(), 0.0f);

    click (form.backButton);
    waitForSlide();
    EXPECT_EQ (choice.getBounds(), juce::Rectangle<int> (0, 0, 400, 200));
    EXPECT_FLOAT_EQ (choice.getAlpha(), 1.0f);
    EXPECT_EQ (form.getX(), 400);
    EXPECT_FLOAT_EQ (form.getAlpha(), 0.0f);
}

TEST_F (SignInScreen, PasswordFieldsAreMaskedWhileEditedAndCaptionsComeBack)
{
    putOnScreen();
    showForm();
    auto& form = layout->getAccountForm();
    // The confirmation field is hidden on the login tab, so the sign-up tab is chosen before both
    // password fields are edited.
    layout->buttonClicked (&form.signUpTab);
    for (auto* field : { &form.passwordField, &form.confirmField })
    {
        field->showEditor();
        ASSERT_NE (field->getCurrentTextEditor(), nullptr);
        // A label makes its editor when editing starts, so the mask can only be checked on the
        // editor that is open at the moment.
        EXPECT_EQ (field->getCurrentTextEditor()->getPasswordCharacter(), (juce::juce_wchar) '*');
        field->hideEditor (true);
    }
    form.userField.showEditor();
    // The user field is the counter-check: a password character of 0 means that the text is shown
    // as typed.
    EXPECT_EQ (form.userField.getCurrentTextEditor()->getPasswordCharacter(), (juce::juce_wchar) 0);
    form.userField.hideEditor (true);

    typeInto (form.emailField, "x");
    EXPECT_EQ (form.emailField.getText(), "x");
    // Typing closed the first editor, so a new one is opened. Backspace removes the single "x",
    // and confirming the empty text must bring the caption back.
    form.emailField.showEditor();
    form.emailField.getCurrentTextEditor()->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
    form.emailField.getCurrentTextEditor()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pumpUntil ([&] { return form.emailField.getCurrentTextEditor() == nullptr; });
    EXPECT_EQ (form.emailField.getText(), "email");
}

TEST_F (SignInScreen, FormSubmissionsReachTheService)
{
    // One submission of the form and what it must lead to. A signedInBefore of -1 starts with
    // nobody signed in; fieldNames is in the order in which the service must receive the fields.
    struct Row
    {
        const char* name;
        bool signUp;
        juce::StringArray typed; // e-mail, user, password, confirmation; empty: left untouched
        juce::String rejected;
        int signedInBefore;
        juce::String path;
        juce::StringArray fieldNames, fieldValues;
        bool signedIn;
    };
    const std::vector<Row> rows {
        { "login", false, { "", "ann", "pw", "" }, {}, -1, "customer/login/", { "email", "password" }, { "ann", "pw" }, true },
        { "login untouched", false, { "", "", "", "" }, {}, -1, "customer/login/", { "email", "password" },
          { "username or email", "password" }, true },
        { "rejected login", false, { "", "ann", "bad", "" }, "bad", 5, "customer/login/", { "email", "password" },
          { "ann", "bad" }, false },
        { "sign-up", true, { "a@b.c", "ann", "pw", "other" }, {}, -1, "customer/register/",
          { "email", "password", "user_name" }, { "a@b.c", "pw", "ann" }, true },
    };

    putOnScreen();
    showForm();
    auto& form = layout->getAccountForm();
    // Same order as Row::typed, since the loop below uses one index for both.
    juce::Label* fields[] = { &form.emailField, &form.userField, &form.passwordField, &form.confirmField };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Requests, messages and the user are reset for each row, so that the counts and checks
        // below speak of this row's submission alone.
        service.clear();
        service.setRejectedPassword (row.rejected);
        clearShownDisplayMessages();
        shared->logout();
        if (row.signedInBefore > 0)
            signInAs (row.signedInBefore);
        const auto changesBefore = changes.count;

        // The tab is clicked even when it is already chosen. The second row expects captions
        // although the first typed "ann", so nothing typed for one row may still be there in the
        // next.
        click (row.signUp ? form.signUpTab : form.loginTab);
        for (int i = 0; i < 4; ++i)
            if (row.typed[i].isNotEmpty())
                typeInto (*fields[i], row.typed[i]);
        click (form.submitButton);
        // The click returns before the reply is in. The change message marks the end of the
        // sign-in, whether it was accepted or refused.
        pumpUntil ([&] { return changes.count > changesBefore; });

        const auto requests = service.requests();
        // Stops here unless there is exactly one request, because the lines below read the first
        // element.
        ASSERT_EQ (requests.size(), 1u);
        EXPECT_EQ (requests[0].path, row.path);
        // Comparing the joined names catches an extra, missing or reordered field, which looking
        // up each name would not.
        EXPECT_EQ (requests[0].fieldNames.joinIntoString (","), row.fieldNames.joinIntoString (","));
        for (int i = 0; i < row.fieldNames.size(); ++i)
            EXPECT_EQ (requests[0].field (row.fieldNames[i]), row.fieldValues[i]) << row.fieldNames[i];

        EXPECT_EQ (changes.count, changesBefore + 1);
        EXPECT_EQ (shared->isLoggedIn(), row.signedIn);
        // Nothing here sets 101, so the id must come from the service's reply. The refused row
        // starts signed in as 5, and its check shows that a refusal removes the earlier user as
        // well.
        if (row.signedIn)
            EXPECT_EQ (shared->getUserId(), 101);
        else
            EXPECT_FALSE (shared->getUserData().hasProperty ("id"));
        EXPECT_EQ (getShownDisplayMessages().contains ("Login Failed"), ! row.signedIn);
        // Both password fields go back to their captions after success and refusal alike.
        EXPECT_EQ (form.passwordField.getText(), "password");
        EXPECT_EQ (form.confirmField.getText(), "password (confirm)");
    }

}

// The sign-in runs off the message thread: a slow service holds the form, not the window. A service that cannot be
// reached is a connection error, not a refused login; either way the form can be used again.
TEST_F (SignInScreen, SigningInNeverHoldsTheWindowAndSaysWhatWentWrong)
{
    putOnScreen();
    showForm();
    auto& form = layout->getAccountForm();
    click (form.loginTab);
    // The password is left untouched, so the form sends its caption "password". That is why the
    // refused case below tells the service to reject exactly that word.
    typeInto (form.userField, "ann");

    struct Case
    {
        const char* name;
        std::function<void (StandInService&)> prepare;
        bool signedIn;
        // nullptr means that the case makes no claim about messages.
        const char* message;
    };
    // The unreachable case comes last because it stops the service that the other cases need.
    const Case cases[] = {
        { "slow service", [] (StandInService& s) { s.setFault (StandInService::Fault::delayHeaders, 1, 1500, 200, "customer/"); },
          true, nullptr },
        { "trickling service", [] (StandInService& s) { s.setFault (StandInService::Fault::trickleBody, 1, 1500, 200, "customer/"); },
          true, nullptr },
        { "refused", [] (StandInService& s) { s.setRejectedPassword ("password"); }, false, "Login Failed" },
        { "unreachable", [] (StandInService& s) { s.stop(); }, false, "connection error" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        shared->logout();
        clearShownDisplayMessages();
        c.prepare (service);
        const auto changesBefore = changes.count;
        // The click and the wait both go through the watch, so holding up the message thread in
        // either of them counts against the limits.
        MessageThreadWatch watch;
        watch.run ([&] { click (form.submitButton); });
        ASSERT_TRUE (watch.pumpUntil ([&] { return changes.count > changesBefore; }));
        EXPECT_TRUE (watch.withinLimits());
        EXPECT_EQ (shared->isLoggedIn(), c.signedIn);
        if (c.message != nullptr)
        {
            EXPECT_TRUE (getShownDisplayMessages().contains (c.message)) << getShownDisplayMessages().joinIntoString ("|");
            // One message and no more: a refusal must not be reported as a connection error too,
            // nor the other way round.
            EXPECT_EQ (getShownDisplayMessages().size(), 1);
        }
        EXPECT_TRUE (form.submitButton.isEnabled());
        service.clearFaults();
    }
}

TEST_F (SignInScreen, GoogleSignInReplacesTheRecordAndHandsTheTokenToThePage)
{
    RecordedBrowser browser;
    const auto first = findFreePortRange (6);
    ASSERT_GT (first, 0);
    // The range has to be set before the click, which is what starts the listener.
    layout->setListenerPortRange (first, 6);
    signInAs (5);
    putOnScreen();

    click (layout->getChoicePage().googleButton);
    auto* manager = layout->getPartnerLoginManager();
    ASSERT_NE (manager, nullptr);
    ASSERT_EQ (browser.recorded().size(), 1);
    // The listener may take any port of the range, so the one it settled on is read back for the
    // requests that follow.
    const auto port = manager->getPort();

    // Plays the browser coming back from Google: it repeats the state from the address that was
    // opened and carries a percent-encoded code. %2F must be decoded once on the way, so the
    // service sees "4/0Ab-c_d".
    const auto page = exchange (port, redirectTo (port, "state=" + browser.parameter ("state") + "&code=4%2F0Ab-c_d"));
    ASSERT_TRUE (page.startsWith ("HTTP/1.1 200 OK")) << page;
    EXPECT_TRUE (pumpUntil ([&] { return shared->getUserId() == 101; }));

    const auto exchanges = service.requestsTo ("customer/google_login/");
    ASSERT_EQ (exchanges.size(), 1u);
    EXPECT_EQ (exchanges[0].field ("code"), "4/0Ab-c_d");
    // OAuth wants the redirect address in the code exchange to equal the one used for the
    // authorisation, so it must name the port really in use.
    EXPECT_EQ (exchanges[0].field ("redirect_uri"), "http://127.0.0.1:" + juce::String (port));

    const auto record = shared->getUserData();
    // The marker from signInAs is gone, so the record was replaced and not merged. The tokens must
    // stay out of the record and out of the file saved from it.
    EXPECT_FALSE (record.hasProperty ("headline"));
    EXPECT_FALSE (record.hasProperty ("sso_token"));
    EXPECT_FALSE (record.hasProperty ("token"));
    const auto userFile = settingsFolder().getChildFile ("user");
    // A missing file would read as empty text and pass the next check, so its existence is settled
    // first.
    ASSERT_TRUE (userFile.existsAsFile());
    EXPECT_FALSE (userFile.loadFileAsString().contains ("standin-sso-token"));

    // The token reaches the page through this poll, which has to carry the key found in the page
    // served above.
    const auto poll = exchange (port, pollTo (port, "?k=" + pageKeyIn (page)));
    EXPECT_EQ (juce::JSON::parse (bodyOf (poll))["token"].toString(), "standin-sso-token") << poll;
    // Gives a surplus change message time to arrive before the count is checked.
    pump (50);
    EXPECT_EQ (changes.count, 1);
}

TEST_F (SignInScreen, AFailedGoogleExchangeLeavesTheRecordAlone)
{
    RecordedBrowser browser;
    const auto first = findFreePortRange (6);
    ASSERT_GT (first, 0);
    layout->setListenerPortRange (first, 6);
    service.setFault (StandInService::Fault::httpError, -1, 0, 500, "customer/google_login/");
    signInAs (5);
    // Cleared after the set-up, so that the check for no messages below covers the exchange alone.
    clearShownDisplayMessages();
    putOnScreen();

    click (layout->getChoicePage().googleButton);
    auto* manager = layout->getPartnerLoginManager();
    ASSERT_NE (manager, nullptr);
    const auto port = manager->getPort();
    const auto page = exchange (port, redirectTo (port, "state=" + browser.parameter ("state") + "&code=c"));
    // The exchange runs off the message thread; its reply is handled once no call is pending.
    EXPECT_TRUE (pumpUntil ([&] { return service.requestsTo ("customer/google_login/").size() == 1; }));
    // The order of the two waits matters: the number of pending calls is also 0 before the
    // exchange has begun, so the request must have been seen first.
    EXPECT_TRUE (pumpUntil ([] { return WebCalls::numPending() == 0; }));

    EXPECT_EQ (shared->getUserId(), 5);
    EXPECT_EQ (shared->getUserData()["headline"].toString(), "h");
    EXPECT_TRUE (getShownDisplayMessages().isEmpty());
    // With no token to hand over, the page is still told that the sign-in is pending.
    const auto poll = exchange (port, pollTo (port, "?k=" + pageKeyIn (page)));
    EXPECT_TRUE ((bool) juce::JSON::parse (bodyOf (poll))["pending"]) << poll;
}

// The Google button takes its settings window out of the way (onto the desktop, hidden) while the browser has
// the sign-in; with no browser able to open, the window comes back with a message instead of staying hidden.
TEST_F (SignInScreen, GoogleHidesItsSettingsWindowOnlyWhileABrowserHasTheSignIn)
{
    const auto first = findFreePortRange (6);
    ASSERT_GT (first, 0);
    for (const bool browserOpens : { true, false })
    {
        SCOPED_TRACE (browserOpens ? "browser opens" : "no browser");
        juce::StringArray opened;
        setBrowserSpawnForTesting ([&opened, browserOpens] (const juce::String& address) {
            opened.add (address);
            return browserOpens;
        });
        // Declared after opened and therefore run before it is destroyed, so the launcher that
        // refers to opened is taken out while the array still exists.
        const juce::ScopeGuard restore { [] { setBrowserSpawnForTesting ({}); } };
        clearShownDisplayMessages();

        juce::Component host;
        OnScreen hostOnScreen (host, { 50, 50, 800, 600 });
        // The window takes over the layout, so the fixture gives up its ownership. Until a new one
        // is made below, layout is null and content is the way to reach it.
        auto* content = layout.release();
        content->setSize (400, 200);
        // The SafePointer turns null if the click deletes the window, which the check after the
        // click relies on.
        juce::Component::SafePointer<SettingsWindow> window (new SettingsWindow ("My Account", content, 1.0f));
        host.addAndMakeVisible (*window);
        pump (50);
        content->setListenerPortRange (first, 6);

        content->buttonClicked (&content->getChoicePage().googleButton);
        ASSERT_NE (window.getComponent(), nullptr);
        // The window began as a child of host, so being on the desktop shows that the click moved
        // it. It stays there in both cases; only its visibility depends on the browser.
        EXPECT_TRUE (window->isOnDesktop());
        EXPECT_EQ (window->isVisible(), ! browserOpens);
        // One attempt in either case: a browser that fails to open is not tried again.
        EXPECT_EQ (opened.size(), 1);
        // The listener keeps waiting only when a browser has the sign-in and can come back to it.
        EXPECT_EQ (content->getPartnerLoginManager()->isThreadRunning(), browserOpens);
        EXPECT_EQ (getShownDisplayMessages().joinIntoString ("|").containsIgnoreCase ("browser"), ! browserOpens)
            << getShownDisplayMessages().joinIntoString ("|");

        // A JUCE parent does not own its child components, so host will not delete the window and
        // it is done here, along with the layout inside it.
        delete window.getComponent();
        // The next pass releases the layout again and TearDown uses it, so the fixture needs a new
        // one with its listener attached.
        layout = std::make_unique<LoginLayout>();
        layout->addChangeListener (&changes);
    }
}
