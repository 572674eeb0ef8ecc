#pragma once

#include "ui/SyncRepaintComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class SimpleLimiter;

// The narrow strip that edits one output limiter: an on/off button, a vertical threshold bar that shows the gain
// reduction, and knobs for attack and release in milliseconds. It writes the limiter's fields directly, shows the
// limiter's values from the start and follows the limiter's change messages.
class LimiterControl : public SyncRepaintComponent, public juce::ChangeListener
{
public:
    // The limiter must outlive the strip.
    explicit LimiterControl (SimpleLimiter* limiterToEdit);
    ~LimiterControl() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // Copies the limiter into the controls; nothing until the strip is ready to paint.
    void updateFromLimiter();

    SimpleLimiter* limiter;
    juce::DrawableButton enableButton{ "enable", juce::DrawableButton::ImageFitted };
    juce::Slider thresholdSlider;
    juce::Slider attackKnob;
    juce::Slider releaseKnob;

private:
    // Copies the limiter into the controls without writing anything back: from the start the strip shows the
    // values the limiter runs with.
    void showLimiter();
    float sampleRate() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterControl)
};
