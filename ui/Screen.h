#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// A desktop overlay that holds one panel over a dimmed backdrop: it owns the panel, shows it centred on the
// primary display, always on top, and deletes itself (after the callback that caused it) when the backdrop is
// pressed, or the panel hides, leaves it or is deleted. Callers keep no pointer to it; at shut-down it goes at the
// latest.
class Screen : public juce::Component, public juce::ComponentListener, public juce::DeletedAtShutdown
{
public:
    // The callback is not kept.
    Screen (juce::Component* content, std::function<void()> callback);
    ~Screen() override;

    juce::Component* getContent() const noexcept { return content.get(); }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void childrenChanged() override;
    void componentVisibilityChanged (juce::Component& component) override;
    void componentBeingDeleted (juce::Component& component) override;

private:
    void forgetContent();
    void closeSoon();

    std::unique_ptr<juce::Component> content;
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Screen)
};

// Opens the panel in a settings window with the title, on a screen of its own.
void showInScreen (juce::Component* panel, const juce::String& title);
