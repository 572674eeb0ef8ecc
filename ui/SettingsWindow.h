#pragma once

#include "framework/SharedTicker.h"
#include "ui/ColorShiftingComponent.h"

#include <memory>

// A titled frame around one panel, with a close button and a "Desktop" button. It normally lives inside an
// editor and can be popped out to the desktop, where it can be dragged around. It owns its panel.
//
// The window deletes itself (asynchronously, after the callback that asked for it) when its close button is
// clicked or its content hides; owners that keep a pointer to it hold a SafePointer.
class SettingsWindow : public ColorShiftingComponent,
                       public juce::ComponentListener,
                       public SharedTimer,
                       public juce::FocusChangeListener
{
public:
    // The content is drawn scaled by scale times the desktop's global scale factor (callers pass 1.25).
    SettingsWindow (const juce::String& title, juce::Component* content, float scale);
    ~SettingsWindow() override;

    juce::Component* getContent() const noexcept { return content.get(); }
    float getScale() const noexcept { return contentScale; }
    juce::Button& getCloseButton() noexcept { return closeButton; }
    juce::Button& getDesktopButton() noexcept { return desktopButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentVisibilityChanged (juce::Component& component) override;

    // Pops the window out when the process is not in front or no component has the keyboard focus.
    void timerCallback() override;
    void globalFocusChanged (juce::Component*) override {}

private:
    void deleteSoon();

    juce::String title;
    std::unique_ptr<juce::Component> content;
    juce::TextButton closeButton { "X" };
    juce::DrawableButton desktopButton { "Desktop", juce::DrawableButton::ImageFitted };
    juce::ComponentDragger dragger;
    float contentScale = 1.0f;
    bool deleting = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};

// Takes a component out of its parent and puts it on the desktop as a temporary window at the same screen
// position, listed as popped out and brought to the front with the keyboard focus. Nothing when it is on the
// desktop already. Message thread only.
void popOutToDesktop (juce::Component* component);

// Takes every popped-out window off the desktop; the windows stay alive and listed. From another thread the work
// is posted to the message thread.
void closePoppedOutWindows();

// The popped-out windows, in order of popping out. Message thread only.
juce::Array<juce::Component*> getPoppedOutWindows();
