#pragma once

#include "deck/PhaseMonitor.h"
#include "deck/TrackLoopControl.h"
#include "sampler/SamplePlayer.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/QL_Button.h"
#include "ui/QL_Slider.h"

#include <memory>

class SamplePlayer;
class Turntable;

// Loop rolls of the deck or of a sample player: the strip of loop lengths with its length slider and trigger,
// the processor's speed fader and a small slider beside it; the deck's version also shows how far its bar
// phase is off the host's.
class LoopRoller : public ColorShiftingComponent, public juce::TooltipClient
{
public:
    explicit LoopRoller (Turntable* deck);
    explicit LoopRoller (SamplePlayer* player);
    ~LoopRoller() override;

    Turntable* getDeck() const noexcept { return deck; }
    SamplePlayer* getSampler() const noexcept { return player; }

    juce::String getTooltip() override;
    void resized() override;

    std::unique_ptr<PhaseMonitor> phaseMeter;
    std::unique_ptr<TrackLoopControl> loopStrip;
    std::unique_ptr<QL_Slider> lengthSlider;
    std::unique_ptr<QL_Button> triggerButton;
    std::unique_ptr<QL_Slider> speedFader, smallSlider;

private:
    void build (MidiParam* length, MidiParam* trigger, MidiParam* toggled);

    Turntable* deck = nullptr;
    SamplePlayer* player = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopRoller)
};
