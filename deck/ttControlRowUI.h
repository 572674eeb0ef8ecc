#pragma once

#include "deck/TT_DiscUI.h"
#include "framework/MidiParam.h"
#include "ui/QL_Slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

class SamplePlayer;

// A sample player's link to the deck: a platter of its own with "freq" and "scratch" faders (not yet in use, so
// disabled) and the toggles "I" and "II", lit for the deck (first or second) the player rides on, also when the link
// changes elsewhere (the row follows the player's change messages). A click makes the player announce a change
// and shows the link again; it does not change it.
class ttControlRowUI : public juce::Button::Listener,
                       public juce::Component,
                       public juce::TooltipClient,
                       private juce::ChangeListener
{
public:
    explicit ttControlRowUI (SamplePlayer* player);
    ~ttControlRowUI() override;

    SamplePlayer* getSampler() const noexcept { return player; }

    juce::String getTooltip() override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void visibilityChanged() override;
    // Lights the toggle of the deck the player rides on.
    void showLink();

    SamplePlayer* const player;
    TT_DiscUI platter { nullptr };
    MidiParam freqParam { "freq", { 0.0f, 1.0f } };
    MidiParam scratchParam { "scratch", { 0.0f, 1.0f } };
    std::shared_ptr<MySharedData> sharedData;
    QL_Slider freqSlider { &freqParam }, scratchSlider { &scratchParam };
    juce::TextButton toggle1 { "Toggle I " }, toggle2 { "Toggle II" };

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { showLink(); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ttControlRowUI)
};
