/*
 * Lays out one loop panel for two kinds of owner, a deck or a sample player. Each constructor
 * picks the owner's parameters and creates the speed fader and small slider, then build makes the
 * shared controls and sets the size. That order matters, because build and resized use both
 * sliders without a null check. A null owner still gives a complete panel whose controls have no
 * parameter.
 */
#include "deck/LoopRoller.h"

#include "deck/PlaySpeedControl.h"
#include "deck/Turntable.h"
#include "sampler/SamplePlayer.h"

LoopRoller::LoopRoller (Turntable* d) : deck (d)
{
    // The parameters stay null without a deck, and build passes them on to the controls as they
    // are.
    setComponentID ("LoopRoller");
    MidiParam* length = nullptr;
    MidiParam* trigger = nullptr;
    MidiParam* play = nullptr;
    if (deck != nullptr)
    {
        length = &deck->getParam (Turntable::sliceLengthParam);
        trigger = &deck->getParam (Turntable::sliceTriggerParam);
        play = &deck->getParam (Turntable::playParam);
        speedFader = std::make_unique<PlaySpeedControl> (&deck->getParam (Turntable::playSpeedParam), deck);
        smallSlider = std::make_unique<QL_Slider> (&deck->getParam (Turntable::frictionParam));
    }
    else
    {
        // Created even without a deck, since build names and styles the fader and resized places
        // both sliders.
        speedFader = std::make_unique<QL_Slider> (nullptr);
        smallSlider = std::make_unique<QL_Slider> (nullptr);
    }
    phaseMeter = std::make_unique<PhaseMonitor> (deck);
    addAndMakeVisible (*phaseMeter);
    build (length, trigger, play);
}

LoopRoller::LoopRoller (SamplePlayer* p) : player (p)
{
    setComponentID ("LoopRoll" + juce::String (player != nullptr ? player->getPlayerIndex() : 0));
    MidiParam* speed = player != nullptr ? &player->getParam (SamplePlayer::speedParam) : nullptr;
    // Both sliders work on the player's one speed parameter, whereas the deck's small slider works
    // on friction.
    speedFader = std::make_unique<QL_Slider> (speed);
    smallSlider = std::make_unique<QL_Slider> (speed);
    // The player's first cue stays momentary like its other cues: a latched cue would skip every second press.
    build (player != nullptr ? &player->getParam (SamplePlayer::sliceLengthParam) : nullptr,
           player != nullptr ? &player->getParam (SamplePlayer::sliceTriggerParam) : nullptr, nullptr);
}

LoopRoller::~LoopRoller() = default;

void LoopRoller::build (MidiParam* length, MidiParam* trigger, MidiParam* toggled)
{
    setName ("Loop Roll");
    setFocusContainerType (juce::Component::FocusContainerType::none);
    setWantsKeyboardFocus (false);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    // The panel's own area lets clicks through to what lies behind it, while its child controls
    // still receive theirs.
    setInterceptsMouseClicks (false, true);

    loopStrip = std::make_unique<TrackLoopControl> (length, trigger);
    lengthSlider = std::make_unique<QL_Slider> (length);
    lengthSlider->setDisplayName ("length");
    triggerButton = std::make_unique<QL_Button> (trigger);
    speedFader->setDisplayName ("Speed");
    speedFader->style = juce::Slider::LinearVertical;

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             loopStrip.get(), lengthSlider.get(), triggerButton.get(), speedFader.get(), smallSlider.get() })
        addAndMakeVisible (c);

    // The panel shows no control for it, but the deck's play toggles.
    if (toggled != nullptr)
        QL_Button (toggled).setParamToggleMode (0);

    // Must stay last: changing the size calls resized at once, which needs every control above to
    // exist.
    setSize (350, 200);
}

juce::String LoopRoller::getTooltip()
{
    return "Loop Controls \nControl loops rolls, and play speed";
}

void LoopRoller::resized()
{
    const int w = getWidth(), h = getHeight();
    int t = 0;
    // Only the deck constructor makes a phase meter. With it the strip moves down 16 pixels: at a
    // height of 200 it covers 16 to 171, just above the slider row at 173.
    if (phaseMeter != nullptr)
    {
        phaseMeter->setBounds (0, 0, w - 45, 14);
        t = 16;
    }
    loopStrip->setBounds (0, t, w - 45, h - 45);
    lengthSlider->setBounds (0, h - 27, w / 4, 25);
    triggerButton->setBounds (lengthSlider->getRight() + 2, h - 27, 25, 25);
    speedFader->setBounds (w - 40, 0, 40, h);
    // At a width of 350 the fader starts at 310, so this slider covers 245 to 305 and overlaps the
    // strip's column, which ends at 305.
    smallSlider->setBounds (speedFader->getX() - 65, h - 25, 60, 20);
    smallSlider->toFront (false);
    for (auto* slider : { lengthSlider.get(), speedFader.get(), smallSlider.get() })
        slider->updateNameLabel();
}
