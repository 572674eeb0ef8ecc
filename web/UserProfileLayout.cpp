/*
 * Switches the account page between the sign-in screen and the signed-in user's fields, and merges
 * the service's user record into the user data. Change messages from the sign-in screen, replies
 * from the web client, button clicks and user-data changes drive it: refreshLoginState fills the
 * fields for the current state, and resized decides which children show. The signed-in state is
 * read from sharedData each time rather than kept here. User-data changes may arrive on any
 * thread, so they are posted to the message thread before a component is touched.
 */
#include "web/UserProfileLayout.h"

#include "framework/MySharedData.h"
#include "web/LoginLayout.h"
#include "web/UserFieldEdit.h"

UserProfileLayout::UserProfileLayout() : loginLayout (std::make_unique<LoginLayout>())
{
    loginLayout->addChangeListener (this);
    addAndMakeVisible (*loginLayout);

    if (sharedData != nullptr)
        userData = sharedData->getUserData();
    // JUCE keeps listeners with this ValueTree object, not with the data it refers to, so the
    // member has to live until removeListener is called on it.
    userData.addListener (this);
    headlineEditor.setTextToShowWhenEmpty ("Your headline!", findColour (10006).withAlpha (0.5f));
    webSiteEditor.setTextToShowWhenEmpty ("Your Website!", findColour (10006).withAlpha (0.5f));
    headlineEditor.setText (userData.getProperty ("headline").toString(), false);
    webSiteEditor.setText (userData.getProperty ("url").toString(), false);

    signInButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    if (sharedData != nullptr)
    {
        const auto email = sharedData->getUserEmail();
        if (email.isNotEmpty() && email != MySharedData::getPlaceholderEmail())
            signInButton.setButtonText ("Logout");
    }
    signInButton.addListener (this);
    addAndMakeVisible (signInButton);
    addAndMakeVisible (picture);

    if (UserImageBox::getImageFile().existsAsFile())
        picture.loadImageFrom (UserImageBox::getImageFile());
    picture.setUserId (sharedData != nullptr ? sharedData->getUserId() : -1);

    addAndMakeVisible (nameEditor);
    nameEditor.setTextToShowWhenEmpty ("Your Name", findColour (10006).withAlpha (0.5f));
    nameEditor.setText (userData.getProperty ("name").toString(), true);
    nameEditor.addListener (this);

    setBroughtToFrontOnMouseClick (true);
    toFront (false);
    // Registered before the request below, so that the reply's change message finds a listener.
    adaptor.addChangeListener (this);
    if (sharedData != nullptr)
        adaptor.getUserInfo (sharedData->getUserId(), false);
    refreshLoginState();
}

UserProfileLayout::~UserProfileLayout()
{
    // The listener goes while the sign-in screen still exists; the screen is then deleted while
    // its parent page is still whole.
    loginLayout->removeChangeListener (this);
    loginLayout.reset();
    adaptor.removeChangeListener (this);
    userData.removeListener (this);
    nameEditor.removeListener (this);
    signInButton.removeListener (this);
}

bool UserProfileLayout::isSignedIn() const
{
    // The null test also covers the callers that use sharedData directly once this has returned
    // true.
    return sharedData != nullptr && sharedData->isLoggedIn();
}

void UserProfileLayout::refreshLoginState()
{
    // A page that cannot paint yet is left as it is and not counted; visibilityChanged tries again
    // when the page is shown.
    if (! isReadyToPaint())
        return;

    ++refreshCount;
    if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
        refreshedOffMessageThread = true;

    if (isSignedIn())
    {
        nameEditor.setEnabled (true);
        nameEditor.setText (sharedData->getUserName(), false);
        picture.setUserId (sharedData->getUserId());
        signInButton.setButtonText ("Logout");
    }
    else
    {
        nameEditor.clear();
        nameEditor.setEnabled (false);
        signInButton.setButtonText ("Login");
        picture.setUserId (-1);
    }
    // Called directly because the page's size has not changed, so JUCE would not call it; it is
    // what swaps the visible children.
    resized();
    repaint();
}

void UserProfileLayout::resized()
{
    const int w = getWidth(), h = getHeight();
    // setSize calls resized again with the new height, so this pass stops here. A page of 600 x
    // 150 becomes 600 x 200, and the nested call does the layout.
    if (h < minimumHeight)
    {
        setSize (w, minimumHeight);
        return;
    }

    const bool signedIn = isSignedIn();
    // The sign-in screen and the other children are shown in turn, never together.
    for (auto* child : getChildren())
        child->setVisible (child == loginLayout.get() ? ! signedIn : signedIn);

    if (! signedIn)
    {
        loginLayout->setBounds (juce::Rectangle<int> (400, 200).withCentre (getLocalBounds().getCentre()));
        return;
    }

    // For a width of 600 the side is 150: the picture spans x 10 to 160 and y 20 to 170, the name
    // editor starts at x 400 with width 190, and the button sits at y 150, level with the
    // picture's lower edge.
    const int side = (int) ((float) w * 0.25f);
    picture.setBounds (10, 20, side, side);
    nameEditor.setBounds (2 * w / 3, picture.getY(), w / 3 - 10, 20);
    signInButton.setBounds (2 * w / 3, picture.getBottom() - 20, w / 3 - 10, 20);
}

void UserProfileLayout::paint (juce::Graphics& g)
{
    if (! isSignedIn())
        return;

    const int w = getWidth();
    const auto pictureBounds = picture.getBounds();
    const int py = pictureBounds.getY(), d = pictureBounds.getRight() + 10;

    g.setColour (findColour (10020).withRotatedHue (0.1f).withMultipliedBrightness (0.8f));
    g.fillRect (d, py, w - d - 10, 20);
    g.fillRect (w / 2, py, w / 2 - 10, 20);
    g.setColour (findColour (10006));
    g.drawText ("Username", d + 10, py, 100, 20, juce::Justification::centredLeft, true);

    // With a width of 600 the picture ends at 160, so d is 170 and the editor gets x 270 and width
    // 310. The bounds are set only when they differ, as resized places the editor elsewhere.
    const juce::Rectangle<int> nameBounds (d + 100, py, w - d - 120, 20);
    if (nameEditor.getBounds() != nameBounds)
        nameEditor.setBounds (nameBounds);
}

void UserProfileLayout::visibilityChanged()
{
    if (isVisible())
        refreshLoginState();
}

void UserProfileLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == loginLayout.get())
    {
        refreshLoginState();
        // Needed even after the refresh, which returns before its own layout while the page cannot
        // paint.
        resized();
        return;
    }
    if (source != &adaptor)
        return;

    auto replies = adaptor.getResponses();
    bool applied = false;
    // The loop walks a local copy from the end, so removing replies from the adaptor does not
    // shift its indexes. Of three matching replies, the last is applied and the other two are only
    // removed.
    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference (i);
        // The address is compared without its parameters, which would otherwise follow the ending.
        // Replies to other requests stay with the adaptor.
        if (! reply.url.toString (false).endsWith ("registration/get_user_info/"))
            continue;
        adaptor.removeResponse (reply);
        if (! applied)
            applyUserInfo (reply.tree);
        applied = true; // only the newest counts
    }
    resized();
    repaint();
}

void UserProfileLayout::applyUserInfo (const juce::ValueTree& tree)
{
    // One merge of at most maxUserProperties properties, saved once. A field the user changed since the record
    // was asked for keeps the user's value: the reply was written before it.
    // The record's own keys and those the account screens read come first; others fill up to the limit.
    static const juce::StringArray known { "id", "userId", "email", "user_name", "userHeadline", "userURL", "name",
                                           "label_name", "headline", "url", "profile_image", "balance" };
    juce::ValueTree merged ("response");
    // The first pass takes the wanted names, the second the rest. With 70 properties, 10 of them
    // wanted and none edited, the first pass takes 10 and the second 54, which makes 64; the last
    // 6 are dropped.
    for (const bool first : { true, false })
        for (int p = 0; p < tree.getNumProperties() && merged.getNumProperties() < maxUserProperties; ++p)
        {
            const auto name = tree.getPropertyName (p);
            const bool wanted = known.contains (name.toString()) || userData.hasProperty (name);
            // An edited key fails in both passes, so it never reaches the merged tree.
            if (wanted == first && ! editedSinceRequest.contains (name.toString()))
                merged.setProperty (name, tree.getProperty (name), nullptr);
        }
    if (sharedData != nullptr)
        sharedData->setUserData (merged);
    else
        for (int p = 0; p < merged.getNumProperties(); ++p)
            userData.setProperty (merged.getPropertyName (p), merged.getProperty (merged.getPropertyName (p)), nullptr);

    // A field being edited is left as the user has it.
    if (! nameEditor.hasKeyboardFocus (true))
        nameEditor.setText (userData.getProperty ("user_name").toString(), true);
    if (! headlineEditor.hasKeyboardFocus (true))
        headlineEditor.setText (userData.getProperty ("userHeadline").toString(), true);
}

void UserProfileLayout::buttonClicked (juce::Button* button)
{
    if (button != &signInButton || ! isSignedIn())
        return;
    // The logout comes first so that the refresh already sees the signed-out state and shows the
    // sign-in screen; listeners are told last.
    sharedData->logout();
    refreshLoginState();
    sendChangeMessage();
}

void UserProfileLayout::textEditorFocusLost (juce::TextEditor& editor)
{
    if (! isSignedIn())
        return;
    // An empty key means there is nothing to protect from a later reply.
    const auto key = applyUserFieldEdit (*sharedData, editor);
    if (key.isNotEmpty())
        editedSinceRequest.addIfNotAlreadyThere (key);
}

void UserProfileLayout::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    // Any thread; however many properties change at once, one refresh is posted.
    if (refreshPosted->exchange (true))
        return;
    // The lambda shares ownership of the flag, so it can clear it even when the page is gone. It
    // does so before refreshing, so a change that arrives during the refresh posts another one.
    // Five changes before the message loop runs give one post.
    juce::MessageManager::callAsync (
        [safe = selfPointer, posted = refreshPosted]
        {
            *posted = false;
            if (auto* page = safe.getComponent())
                page->refreshLoginState();
        });
}
