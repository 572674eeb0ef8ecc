#pragma once

#include "deck/TT_DiscUI.h"
#include "deck/TT_FreqGraph.h"
#include "framework/SharedTicker.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/QL_Button.h"
#include "ui/QL_Slider.h"

class Turntable;
class TurntableMidiAdaptor;

// The mapping controls of a deck's MIDI platter: the tracking mode, the touch button with its learn, either the
// scratch slider (position tracking) or the forward and back ticks (velocity tracking) with theirs, friction and
// sensitivity, a small platter and speed graph, and the adaptor's control filter. Every control is bound to a
// deck or adaptor parameter, so each can also be learned from its own menu.
class TT_MidiAdaptorUI : public ColorShiftingComponent, public juce::Button::Listener, public SharedTimer
{
public:
    explicit TT_MidiAdaptorUI (Turntable* deck);
    ~TT_MidiAdaptorUI() override;

    // Shows which of "Position" and "Velocity" matches the adaptor's mode, then lays out again. Only once the
    // panel is ready to paint.
    void refreshModeButtons();

    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void timerCallback() override { repaint(); }

    Turntable* const deck;
    TurntableMidiAdaptor* const adaptor;

    QL_Slider scratchSlider, frictionSlider, sensitivitySlider;
    TT_DiscUI platter;
    TT_FreqGraph speedGraph;
    juce::TextButton positionButton { "Position" }, velocityButton { "Velocity" };
    juce::ComboBox modeChooser;
    QL_Button forwardButton, backButton;
    juce::TextButton learn1 { "Learn" }, learn2 { "Learn" }, learn3 { "Learn" }, learn4 { "Learn" };
    juce::TextButton controlFilter { "Control Filter" };
    QL_Slider filterFreq, filterWidth;
    QL_Button touchButton;

private:
    void setMode (int newMode);
    // A press (down) or release of the mouse that began on a child.
    void pressed (const juce::MouseEvent& e, bool down);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TT_MidiAdaptorUI)
};
