#pragma once

#include "sampler/TransportButtons.h"
#include "sampler/WaveformViewer.h"
#include "ui/ColorShiftingComponent.h"

#include <memory>

class InternalPlugin;
class SamplePlayer;

// The transport panel of one sample player: the clip's waveform, the launch button, play, stop, record and
// stack, and the play-mode toggle. Every button moves one of the player's parameters; the panel itself only
// draws the player's state and steps its play mode.
class SamplePlayerUI : public juce::Button::Listener,
                       public ColorShiftingComponent,
                       public juce::TooltipClient,
                       public juce::ChangeListener
{
public:
    explicit SamplePlayerUI (SamplePlayer& owner);
    ~SamplePlayerUI() override;

    SamplePlayer& getPlayer() noexcept { return player; }

    WaveformViewer& getWaveform() noexcept { return *waveform; }
    PlayModeToggle& getModeToggle() noexcept { return *modeToggle; }
    LaunchButton& getLaunchButton() noexcept { return *launch; }
    PlayButton& getPlayButton() noexcept { return *play; }
    StopButton& getStopButton() noexcept { return *stop; }
    QL_Button& getRecordButton() noexcept { return *record; }
    QL_Button& getStackButton() noexcept { return *stack; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    juce::String getTooltip() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void buttonClicked (juce::Button*) override {}

private:
    MidiParam* paramOrNone (int index);

    SamplePlayer& player;
    juce::WeakReference<InternalPlugin> weakPlayer;
    std::unique_ptr<WaveformViewer> waveform;
    std::unique_ptr<PlayModeToggle> modeToggle;
    std::unique_ptr<LaunchButton> launch;
    std::unique_ptr<StopButton> stop;
    std::unique_ptr<PlayButton> play;
    std::unique_ptr<QL_Button> record, stack;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayerUI)
};
