/*
 * Builds and lays out the transport panel for one player. The constructor creates the child
 * controls, binds the buttons to the player's parameters and registers as a change listener. From
 * then on a change message from the player repaints the record and stack buttons and lays the
 * children out again.
 */
#include "sampler/SamplePlayerUI.h"

#include "sampler/SamplePlayer.h"
#include "ui/StyleSheet.h"

SamplePlayerUI::SamplePlayerUI (SamplePlayer& owner) : player (owner), weakPlayer (&owner)
{
    setName ("Transport");
    setRepaintsOnMouseActivity (true);

    waveform = std::make_unique<WaveformViewer> (&player);
    addAndMakeVisible (*waveform);

    modeToggle = std::make_unique<PlayModeToggle> (&player);
    modeToggle->setTooltip ("Play mode\nIndicates the current play mode: Track, Sample, Loop or Drum");
    addAndMakeVisible (*modeToggle);

    launch = std::make_unique<LaunchButton> (paramOrNone (SamplePlayer::launchParam), &player);
    launch->setTooltip ("Launch the current default action on the player");
    stop = std::make_unique<StopButton> (paramOrNone (SamplePlayer::stopParam), player);
    stop->setTooltip ("Stop");
    play = std::make_unique<PlayButton> (paramOrNone (SamplePlayer::playParam), player);
    play->setTooltip ("Play");
    record = std::make_unique<QL_Button> (paramOrNone (SamplePlayer::recordParam));
    record->setTooltip ("Record");
    stack = std::make_unique<QL_Button> (paramOrNone (SamplePlayer::stackParam));
    stack->setTooltip ("Stack - record new audio layer");
    // Launch and stop act as momentary triggers; a button without a parameter keeps none. Launch stays a plain
    // parameter, so that a press from MIDI or the pads keeps its velocity: only the button holds it.
    launch->setMomentary (true);
    if (stop->getParam() != nullptr)
        stop->setParamToggleMode (1);
    for (auto* button : { static_cast<juce::Component*> (launch.get()), static_cast<juce::Component*> (stop.get()),
                          static_cast<juce::Component*> (play.get()), static_cast<juce::Component*> (record.get()),
                          static_cast<juce::Component*> (stack.get()) })
        addAndMakeVisible (button);

    player.addChangeListener (this);
    // Must stay after the children are created: the change of size calls resized() at once, and
    // that dereferences them all.
    setSize (300, 180);
}

SamplePlayerUI::~SamplePlayerUI()
{
    // The weak reference reads null once the player is gone, whereas the plain reference would
    // dangle.
    if (auto* p = weakPlayer.get())
        static_cast<SamplePlayer*> (p)->removeChangeListener (this);
}

MidiParam* SamplePlayerUI::paramOrNone (int index)
{
    // A player with fewer parameters yields null, and the button is then built without one. Only
    // the upper bound is tested, so index must not be negative.
    return index < player.getNumParams() ? &player.getParam (index) : nullptr;
}

juce::String SamplePlayerUI::getTooltip()
{
    return "Sampler \nthe basic building block of sets, this is a sample player capable of playing one-shots, loops and tracks";
}

void SamplePlayerUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Setting unchanged bounds repaints nothing in JUCE, so these two are repainted explicitly as
    // well as laid out.
    record->repaint();
    stack->repaint();
    resized();
}

void SamplePlayerUI::resized()
{
    const auto w = getWidth(), h = getHeight();
    // Integer arithmetic: at 300 x 180 the row starts at 4 * 180 / 5 - 10 = 134. Launch is a 60 px
    // square at y = 120, play and stop sit at x = 60 and 80, record and stack 20 px lower.
    const auto row = 4 * h / 5 - 10;
    // A panel narrower than 100 px hides the waveform; the buttons below depend on the height
    // alone.
    if (w >= 100)
    {
        waveform->setVisible (true);
        waveform->setBounds (0, 0, w, h / 2 + 10);
        modeToggle->setBounds (3 * w / 4, row, w / 4, h / 5);
    }
    else
        waveform->setVisible (false);

    launch->setBounds (0, 2 * h / 3, h / 3, h / 3);
    launch->setVisible (true);
    play->setBounds (launch->getRight(), row, 20, 20);
    stop->setBounds (play->getRight(), row, 20, 20);
    record->setBounds (launch->getRight(), row + 20, 20, 20);
    stack->setBounds (record->getRight(), row + 20, 20, 20);
    for (auto* button : { static_cast<juce::Component*> (play.get()), static_cast<juce::Component*> (stop.get()),
                          static_cast<juce::Component*> (record.get()), static_cast<juce::Component*> (stack.get()) })
        button->setVisible (true);
}

void SamplePlayerUI::paint (juce::Graphics& g)
{
    updateShiftedColours();
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.6f));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    // The caption takes its place from the toggle's bounds, a 12 px band just above it.
    const auto toggle = modeToggle->getBounds();
    g.drawText ("mode", toggle.getX(), toggle.getY() - 12, toggle.getWidth(), 12, juce::Justification::centred, false);
}
