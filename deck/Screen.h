#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// A desktop overlay that holds one panel: it owns the panel, shows it centred on the main display's user area,
// always on top, and deletes itself (asynchronously) once the panel is hidden or deleted. Callers keep no pointer
// to it; at shut-down it goes at the latest.
class Screen : public juce::Component, public juce::ComponentListener, public juce::DeletedAtShutdown
{
public:
    // The callback is not kept.
    Screen (juce::Component* content, std::function<void()> callback);
    ~Screen() override;

    juce::Component* getContent() const noexcept { return content.get(); }

    void componentVisibilityChanged (juce::Component& component) override;
    void componentBeingDeleted (juce::Component& component) override;

private:
    void closeSoon();

    std::unique_ptr<juce::Component> content;
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Screen)
};
