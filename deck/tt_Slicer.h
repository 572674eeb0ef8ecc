#pragma once

#include "deck/LoopWaveform.h"
#include "deck/Turntable.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/QL_Button.h"
#include "ui/QL_Slider.h"

class Turntable;

// Eight slice buttons over the deck's last bar, with the stutter length and the play speed: a slice button
// jumps to its eighth of the bar.
class tt_Slicer : public ColorShiftingComponent, public juce::TooltipClient
{
public:
    explicit tt_Slicer (Turntable* deck);
    ~tt_Slicer() override;

    Turntable* getDeck() const noexcept { return deck; }

    juce::String getTooltip() override;
    void resized() override;

    Turntable* const deck;
    QL_Slider stutterSlider, pitchSlider;
    LoopWaveform waveform;
    juce::OwnedArray<QL_Button> sliceButtons;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (tt_Slicer)
};
