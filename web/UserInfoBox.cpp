/*
 * Shows a user's picture, name, headline and web site, and lets the signed-in user edit the texts
 * of their own record. The constructor requests the record; changeListenerCallback passes the
 * reply to setUserInfo, which fills the editors, points the picture at the user and calls
 * applyEditRule. Leaving an editor hands its text to applyUserFieldEdit, which saves and sends a
 * change.
 */
#include "web/UserInfoBox.h"

#include "framework/MySharedData.h"
#include "web/UserFieldEdit.h"

UserInfoBox::UserInfoBox (int userId)
{
    picture.setUserId (userId);
    addAndMakeVisible (picture);
    for (auto* editor : { &nameEditor, &headlineEditor, &webSiteEditor })
    {
        editor->setTextToShowWhenEmpty ({}, juce::Colours::transparentBlack);
        editor->setText ({}, true);
        editor->addListener (this);
        editor->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        editor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
        editor->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (*editor);
    }
    setAlwaysOnTop (true);
    setBroughtToFrontOnMouseClick (true);
    toFront (false);
    // Listening starts before the request, so the reply cannot be missed.
    adaptor.addChangeListener (this);
    adaptor.getUserInfo (userId, false);
    setVisible (true);
    applyEditRule();
}

UserInfoBox::~UserInfoBox()
{
    adaptor.removeChangeListener (this);
    for (auto* editor : { &nameEditor, &headlineEditor, &webSiteEditor })
        editor->removeListener (this);
}

void UserInfoBox::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto replies = adaptor.getResponses();
    for (int i = replies.size(); --i >= 0;)
    {
        // Refers into the local copy of the list, so it can still be read after the adaptor has
        // removed the reply.
        const auto& reply = replies.getReference (i);
        if (reply.url.toString (false).endsWith ("registration/get_user_info/"))
        {
            adaptor.removeResponse (reply); // taken once: a later change message does not put it back
            setUserInfo (reply.tree.createCopy());
            return;
        }
    }
    repaint();
}

void UserInfoBox::setUserInfo (juce::ValueTree record)
{
    userRecord = record;
    // A missing or empty value shows as "-".
    const auto textOf = [&record] (const char* key)
    {
        const auto text = record.getProperty (key).toString();
        return record.hasProperty (key) && text.isNotEmpty() ? text : juce::String ("-");
    };
    // "label_name" is preferred to "name" whenever the record has it.
    nameEditor.setText (textOf (record.hasProperty ("label_name") ? "label_name" : "name"), true);
    headlineEditor.setText (textOf ("headline"), true);
    webSiteEditor.setText (textOf ("url"), true);
    // A record without "id" gives -1, for which the picture box draws "add image".
    picture.setUserId ((int) record.getProperty ("id", -1));
    applyEditRule();
}

void UserInfoBox::applyEditRule()
{
    if (! isReadyToPaint())
        return;

    const int recordUser = (int) userRecord.getProperty ("userId", -1);
    // The test for -1 keeps a record without "userId" from matching a signed-in id that is also
    // -1.
    const bool editable = recordUser != -1 && sharedData != nullptr && sharedData->getUserId() == recordUser;
    for (auto* editor : { &nameEditor, &headlineEditor, &webSiteEditor })
        editor->setEnabled (editable);
    headlineEditor.setVisible (editable || headlineEditor.getText().isNotEmpty());
    webSiteEditor.setVisible (editable || webSiteEditor.getText().isNotEmpty());
    // Comes last because resized may change the visibility set above.
    resized();
}

void UserInfoBox::textEditorFocusLost (juce::TextEditor& editor)
{
    if (sharedData != nullptr)
        applyUserFieldEdit (*sharedData, editor);
}

void UserInfoBox::paint (juce::Graphics& g)
{
    g.fillAll (findColour (10001));
}

void UserInfoBox::resized()
{
    const int w = getWidth(), h = getHeight();
    // With room for three lines, a box of 300 x 100 gets a picture of 92, and editors 195 wide at
    // x 100 and y 4, 29 and 54. Below 90 only the picture and the name are placed: at height 40
    // the picture is 40 wide and the name starts at x 44.
    if (h >= 90)
    {
        picture.setBounds (4, 4, h - 8, h - 8);
        const int x = picture.getRight() + 4, ew = w - picture.getRight() - 9, top = picture.getY();
        nameEditor.setBounds (x, top, ew, 20);
        headlineEditor.setBounds (x, top + 25, ew, 20);
        webSiteEditor.setBounds (x, top + 50, ew, 20);
        webSiteEditor.setVisible (false);
    }
    else
    {
        picture.setBounds (0, 0, h, h);
        nameEditor.setBounds (picture.getRight() + 4, 4, w - picture.getRight() - 8, h - 8);
    }
}
