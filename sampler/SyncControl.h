#pragma once

#include "framework/SharedTicker.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/QL_Button.h"
#include "ui/QL_ComboBox.h"
#include "ui/QL_Slider.h"

class SamplePlayer;

// A sample player's tempo, pitch and speed with its bar length, a key chooser and the resync and sync-lock
// switches. The tempo slider is disabled while "Sync Lock" holds the player on the host's tempo.
class SyncControl : public ColorShiftingComponent,
                    public juce::Button::Listener,
                    public juce::ComboBox::Listener,
                    public juce::Value::Listener,
                    public juce::ChangeListener,
                    public juce::TooltipClient,
                    public SharedTimer
{
public:
    explicit SyncControl (SamplePlayer* player);
    ~SyncControl() override;

    SamplePlayer* getSampler() const noexcept { return player; }

    // Enables the tempo slider unless "Sync Lock" is on; only once the panel is ready to paint.
    void refresh();

    juce::String getTooltip() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override { refresh(); }
    void visibilityChanged() override { refresh(); }
    void buttonClicked (juce::Button*) override {}
    void comboBoxChanged (juce::ComboBox* box) override;
    void valueChanged (juce::Value&) override { refresh(); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }
    void timerCallback() override {}

    SamplePlayer* const player;
    QL_Slider tempoSlider, pitchSlider, speedSlider;
    QL_ComboBox lengthChooser { "length" }, keyChooser { "key" };
    QL_Button resyncButton, syncLockButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncControl)
};
