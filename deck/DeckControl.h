#pragma once

#include "deck/TT_DiscUI.h"
#include "deck/TT_FreqGraph.h"
#include "deck/TT_Info.h"
#include "deck/TT_PlayPauseButton.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/QL_Button.h"

class Turntable;

// The deck's own panel: the platter, the speed graph, an information block and the play, sync and slip buttons.
// A press anywhere on it focuses the deck.
class DeckControl : public ColorShiftingComponent,
                    public juce::Button::Listener,
                    public juce::ChangeListener,
                    public juce::TooltipClient
{
public:
    explicit DeckControl (Turntable* deck);
    ~DeckControl() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void resized() override;
    juce::String getTooltip() override { return "Deck Control \nControl some aspects of turntable play"; }

    void buttonClicked (juce::Button*) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    Turntable* deck;
    TT_PlayPauseButton playButton;
    QL_Button syncButton;
    QL_Button slipButton;
    TT_DiscUI platter;
    TT_Info info;
    TT_FreqGraph speedGraph;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckControl)
};
