#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AutoMod;
class MySharedData;
class QL_Slider;

// Link mode and the press that picks its target, in one place. Every meta panel, MIDI panel and rack slot hears
// every press of the application; link mode remembers the component that started it, and only that component
// turns a press into a link (by its own rule), so one press makes at most one link however many rows are open.
// Link mode ends when its starter or the selected modulator is gone. Message thread only.
namespace LinkTargetPress
{
// Switches link mode on for a starter, or off (the selection stays as it is).
void setLinkMode (MySharedData& shared, juce::Component& starter, bool on);
// Ends link mode after a target press: the flag off, the selection cleared, the starter forgotten.
void end (MySharedData& shared);
// A starter that goes away ends link mode when it is the one that started it.
void starterGone (MySharedData& shared, const juce::Component& starter);
// The component that started the present link mode, or null.
juce::Component* getStarter();

// Whether this listener handles the link step of a press: link mode is on, a selected modulator exists and the
// listener started link mode. Ends a link mode whose starter or selected modulator is gone.
bool isHandledBy (MySharedData& shared, const juce::Component& listener);

// The nearest slider at or above the pressed component (walkUp), or the pressed component when it is a slider.
QL_Slider* targetOf (juce::Component* pressed, bool walkUp);

// Links the modulator to the slider's parameter with the press's own modifiers; false (nothing done) when the
// slider has no parameter or an audio-rate modulator meets a parameter that cannot take it.
bool link (AutoMod& modulator, QL_Slider& target, juce::ModifierKeys mods);

// What every link button tells in its tooltip after its own words: how a link goes away again, and how link mode
// stays on (a press with Shift, Ctrl or Alt on a linked control removes that link, see linkModToParam).
inline constexpr const char* unlinkHint = "Shift-click a linked control to remove its link; with Shift, Ctrl or Alt "
                                          "held, link mode stays on for the next control.";

// Shift, Ctrl or Alt keep link mode on after a target press.
inline bool keepsLinkMode (juce::ModifierKeys mods)
{
    return mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown();
}

// A panel's target press: when the listener handles it, links the selected modulator to the nearest slider at or
// above the pressed component, then ends link mode unless the press held Shift, Ctrl or Alt. True when it linked;
// `ended` tells whether link mode ended.
bool linkFromPress (MySharedData& shared, const juce::Component& listener, const juce::MouseEvent& press, bool& ended);

// Hears every mouse press of the application (after the pressed component's own mouseDown) and hands it to a
// function, once per press, for as long as it lives.
class GlobalPressListener : private juce::MouseListener
{
public:
    explicit GlobalPressListener (std::function<void (const juce::MouseEvent&)> onPress);
    ~GlobalPressListener() override;

private:
    void mouseDown (const juce::MouseEvent& e) override;

    std::function<void (const juce::MouseEvent&)> handler;

    JUCE_DECLARE_NON_COPYABLE (GlobalPressListener)
};
} // namespace LinkTargetPress
