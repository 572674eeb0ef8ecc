#pragma once

#include "framework/DisplayMessages.h"
#include "framework/SharedTicker.h"
#include "ui/ColorShiftingComponent.h"

#include <juce_core/juce_core.h>

// A short message in the middle of the main display that shrinks and fades out by itself over about two
// seconds, then deletes itself. It lets every mouse click through and takes no keyboard focus. Build it on the
// message thread with new and keep no pointer; one still open at shutdown is deleted then.
class DisplayWindow : public ColorShiftingComponent, public SharedTimer, public juce::DeletedAtShutdown
{
public:
    explicit DisplayWindow (const juce::String& text);
    ~DisplayWindow() override;

    const juce::String& getText() const noexcept { return text; }
    float getTicks() const noexcept { return ticks; }

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

private:
    juce::String text;
    float ticks = 0.0f;
    bool started = false;
    juce::ComponentAnimator animator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayWindow)
};
