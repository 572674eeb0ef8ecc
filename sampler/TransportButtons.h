#pragma once

#include "ui/QL_Button.h"

#include <functional>
#include <memory>

class InternalPlugin;
class SamplePlayer;

// The big round launch button of a player's transport panel. It shows the player's state icon on a face in the
// state's colour, and blinks while the player is armed: with the beat when the player has a play head (odd
// beats lit), else every 300 ms.
class LaunchButton : public QL_Button, private juce::Timer
{
public:
    LaunchButton (MidiParam* param, SamplePlayer* player);

    void paint (juce::Graphics& g) override;
    // The face colour the last paint used.
    juce::Colour getLastFace() const noexcept { return lastFace; }
    bool isBlinking() const noexcept { return isTimerRunning(); }

    // The millisecond clock of the blink (tests replace it).
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };

private:
    void timerCallback() override;
    SamplePlayer* getPlayer() const;
    juce::Colour faceColour (SamplePlayer& p);
    const juce::DrawablePath* stateIcon (SamplePlayer& p, bool& darkRedFill) const;

    juce::WeakReference<InternalPlugin> player;
    std::shared_ptr<MySharedData> shared;
    juce::uint32 blinkStart = 0;
    juce::Colour lastFace;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LaunchButton)
};

// A small transport button that lights while its player is in the state it stands for, showing the parameter's
// second icon then. Under 10 x 10 it draws only its icon.
class PlayerStateButton : public QL_Button
{
public:
    // Lit while the player plays (play) or while it does not (stop); lit, it shows the parameter's second icon.
    PlayerStateButton (MidiParam* param, SamplePlayer& player, bool litWhilePlaying);
    ~PlayerStateButton() override;

    void paint (juce::Graphics& g) override;
    bool isLit() const;

protected:
    SamplePlayer* getPlayer() const;

private:
    juce::WeakReference<InternalPlugin> player;
    const bool litWhilePlaying;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayerStateButton)
};

// Lit while the player plays.
class PlayButton : public PlayerStateButton
{
public:
    PlayButton (MidiParam* param, SamplePlayer& player) : PlayerStateButton (param, player, true) {}
};

// Lit while the player is stopped.
class StopButton : public PlayerStateButton
{
public:
    StopButton (MidiParam* param, SamplePlayer& player) : PlayerStateButton (param, player, false) {}
};

// The play-mode field of the transport panel: a click steps the player's mode, the symbol shows it.
class PlayModeToggle : public juce::Component, public juce::SettableTooltipClient, public juce::ChangeListener
{
public:
    explicit PlayModeToggle (SamplePlayer* player);
    ~PlayModeToggle() override;

    // The name of the player's play mode: "Loop", "Drum" (one-shot), "Sample" (gated) or "Track".
    juce::String getModeName() const;
    // Where and in which font the mode's name is drawn, over its symbol.
    PlacedText placeModeName() const;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    SamplePlayer* getPlayer() const;

    juce::WeakReference<InternalPlugin> player;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayModeToggle)
};
