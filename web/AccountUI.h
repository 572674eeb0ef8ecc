#pragma once

#include "ui/ColorShiftingComponent.h"

#include <memory>

class InternalPlugin;
class UserProfileLayout;

// The account page that the top bar's "My Account" opens: the user's profile page, which signs a user in or out.
class AccountUI : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    explicit AccountUI (InternalPlugin* processor);
    ~AccountUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    // The profile page changed the signed-in state: lay out again.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    UserProfileLayout& getProfilePage() { return *profilePage; }

private:
    InternalPlugin* processor = nullptr;
    std::unique_ptr<UserProfileLayout> profilePage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountUI)
};
