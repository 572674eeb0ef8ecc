#pragma once

#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MySharedData;

// A compact card of one user of the web service: picture, name, headline and web site. The fields can be
// edited only while the card shows the signed-in user. The picture is a plain grey box for now.
class UserInfoBox : public ColorShiftingComponent, public juce::TextEditor::Listener
{
public:
    explicit UserInfoBox (int userId);
    ~UserInfoBox() override;

    // Shows a user record: "label_name" (else "name"), "headline" and "url"; "-" for a missing value.
    void setUserInfo (juce::ValueTree record);
    juce::ValueTree getUserRecord() const { return userRecord; }

    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::TextEditor& getHeadlineEditor() noexcept { return headlineEditor; }
    juce::TextEditor& getWebSiteEditor() noexcept { return webSiteEditor; }
    juce::Component& getPicture() noexcept { return picture; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override { applyEditRule(); }
    void parentHierarchyChanged() override { applyEditRule(); }

private:
    // The picture of the user: grey until pictures are fetched.
    struct Picture : public juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff555555)); }
    };

    // Editable only for the signed-in user's own record; applied while the card can paint.
    void applyEditRule();

    std::shared_ptr<MySharedData> sharedData;
    juce::ValueTree userRecord;
    int shownUserId = -1;
    Picture picture;
    juce::TextEditor nameEditor { "userName" }, headlineEditor { "userHeadline" }, webSiteEditor { "userURL" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserInfoBox)
};
