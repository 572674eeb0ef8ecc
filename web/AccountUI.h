#pragma once

#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;
class NewsList;
class UpdatePanel;
class UserProfileLayout;

// The account page that the top bar's "My Account" opens: three section tabs on the left ("MY ACCOUNT", "NEWS",
// "GET UPDATES") and a scrolling view of the chosen section on the right. Building it starts the requests of all
// three sections.
class AccountUI : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    // The column of section tabs; a click selects the tab under it and sends a change message.
    class SectionSelector : public juce::Component, public juce::ChangeBroadcaster
    {
    public:
        static constexpr int numSections = 3;

        void mouseDown (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;
        // The tab height: a third of the height, 0 below 3 pixels.
        int getTabHeight() const noexcept { return getHeight() / numSections; }

        int selectedSection = 0;
    };

    explicit AccountUI (InternalPlugin* processor);
    ~AccountUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    // From the selector or the profile page: lay out again.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    SectionSelector& getSelector() noexcept { return selector; }
    juce::Viewport& getView() noexcept { return view; }
    juce::Component* getPage (int index) const noexcept { return pages[index]; }
    UserProfileLayout& getProfilePage() const;
    NewsList& getNewsList() const;
    UpdatePanel& getUpdatePanel() const;

private:
    InternalPlugin* processor = nullptr;
    juce::OwnedArray<juce::Component> pages;
    juce::Viewport view;
    SectionSelector selector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountUI)
};
