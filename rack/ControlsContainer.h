#pragma once

#include "rack/DynamicControl.h"

#include <memory>

class EffectsHost;

// The host's "Control" row: one button per panel the host offers; a click opens that panel inside the row.
// The row is named "Control" while no panel is open and takes the open panel's name otherwise, which is what
// the strip stores and restores.
class ControlsContainer : public DynamicControl,
                          public juce::Button::Listener,
                          public juce::ChangeListener,
                          public juce::AsyncUpdater
{
public:
    explicit ControlsContainer (EffectsHost* host);
    ~ControlsContainer() override;

    // Shows a panel inside the row, which owns it; nothing for none.
    void showPanel (juce::Component* panel);
    void closePanel();
    // Opens the host's panel of exactly that name. A name that matches none even ignoring case closes the open
    // panel; one that matches only ignoring case changes nothing.
    void openPanelByName (const juce::String& panelName);

    EffectsHost* getHost() const { return model->getHost(); }
    juce::Component* getOpenPanel() const noexcept { return openPanel.get(); }
    int getNumPanelButtons() const noexcept { return panelButtons.size(); }
    juce::TextButton* getPanelButton (int index) const noexcept { return panelButtons[index]; }
    juce::DrawableButton& getCloseButton() noexcept { return closeButton; }

    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override { resized(); }
    juce::String getTooltip() override;
    using DynamicControl::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

private:
    juce::OwnedArray<juce::TextButton> panelButtons;
    juce::DrawableButton closeButton{ "load", juce::DrawableButton::ImageFitted };
    std::unique_ptr<juce::Component> openPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlsContainer)
};
