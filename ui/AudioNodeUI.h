#pragma once

#include "ui/AudioLevelIndicator.h"
#include "ui/QL_Button.h"
#include "ui/QL_Slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ChannelStrip;

// The mixing strip of one processor's output channel strip: its level meter with the volume fader, pan and
// mute, under a title box. It is always 100 pixels wide.
class AudioNodeUI : public juce::Component, public juce::TooltipClient
{
public:
    AudioNodeUI (ChannelStrip& strip, const juce::String& title);
    ~AudioNodeUI() override;

    ChannelStrip& getStrip() const noexcept { return strip; }
    const juce::String& getTitle() const noexcept { return title; }

    juce::String getTooltip() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override { settleTextColour(); }
    void parentHierarchyChanged() override { settleTextColour(); }

    AudioLevelIndicator levelIndicator;
    QL_Slider panSlider;
    QL_Button muteButton;

private:
    void layOut (int width);
    // The title's text colour: the look and feel's, darkened. Set as the look and feel becomes known, so that a
    // shown node has nothing left to change.
    void settleTextColour();

    ChannelStrip& strip;
    juce::String title;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioNodeUI)
};
