#pragma once

#include "ui/ColorShiftingComponent.h"
#include "web/API_Adaptor.h"
#include "web/UserImageBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A compact card of one user of the web service: picture, name, headline and web site. The fields can be
// edited only while the card shows the signed-in user; leaving an edited field stores it in the user data and
// sends it to the service.
class UserInfoBox : public ColorShiftingComponent, public juce::TextEditor::Listener, public juce::ChangeListener
{
public:
    // Builds the card and requests that user's record (none for ids <= 0).
    explicit UserInfoBox (int userId);
    ~UserInfoBox() override;

    // Shows a user record: "label_name" (else "name"), "headline" and "url"; "-" for a missing value.
    void setUserInfo (juce::ValueTree record);
    juce::ValueTree getUserRecord() const { return userRecord; }

    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::TextEditor& getHeadlineEditor() noexcept { return headlineEditor; }
    juce::TextEditor& getWebSiteEditor() noexcept { return webSiteEditor; }
    UserImageBox& getPicture() noexcept { return picture; }
    API_Adaptor& getWebClient() noexcept { return adaptor; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override { applyEditRule(); }
    void parentHierarchyChanged() override { applyEditRule(); }
    void textEditorFocusLost (juce::TextEditor& editor) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    // Editable only for the signed-in user's own record; applied while the card can paint.
    void applyEditRule();

    API_Adaptor adaptor;
    juce::ValueTree userRecord;
    UserImageBox picture;
    juce::TextEditor nameEditor { "userName" }, headlineEditor { "userHeadline" }, webSiteEditor { "userURL" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserInfoBox)
};
