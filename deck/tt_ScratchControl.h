#pragma once

#include "deck/Turntable.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/QL_Button.h"
#include "ui/QL_Slider.h"

class Turntable;

// The deck's scratch fader, touch button, friction and sensitivity together, so a controller can be mapped to
// them. Pressing the scratch fader touches the platter until the release.
class tt_ScratchControl : public ColorShiftingComponent, public juce::Button::Listener, public juce::TooltipClient
{
public:
    explicit tt_ScratchControl (Turntable* deck);
    ~tt_ScratchControl() override;

    Turntable* getDeck() const noexcept { return deck; }

    juce::String getTooltip() override;
    void resized() override;
    void buttonClicked (juce::Button*) override {}
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    Turntable* const deck;
    QL_Slider scratchSlider;
    QL_Button touchButton;
    QL_Slider frictionSlider, sensitivitySlider;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (tt_ScratchControl)
};
