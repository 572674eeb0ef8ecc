#pragma once

#include "ui/ColorShiftingComponent.h"

#include <memory>

// A titled window around one panel: it owns the panel and takes its size.
class SettingsWindow : public ColorShiftingComponent
{
public:
    SettingsWindow (const juce::String& title, juce::Component* content, float scale);
    ~SettingsWindow() override;

    juce::Component* getContent() const noexcept { return content.get(); }
    float getScale() const noexcept { return scale; }

    void resized() override;

private:
    std::unique_ptr<juce::Component> content;
    float scale;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};
