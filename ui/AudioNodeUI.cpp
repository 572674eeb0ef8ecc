/*
 * Builds a fixed-width strip of meter, pan and mute around one channel strip and paints its title
 * box. The constructor's closing setSize runs resized, which hands the real geometry to layOut.
 * The title is drawn in paint, while settleTextColour keeps the text colour in step with the look
 * and feel.
 */
#include "ui/AudioNodeUI.h"

#include "framework/ChannelStrip.h"
#include "ui/SliderPlainValues.h"
#include "ui/StyleSheet.h"

AudioNodeUI::AudioNodeUI (ChannelStrip& s, const juce::String& t)
    : levelIndicator (&s, {}), panSlider (&s.getPan()), muteButton (&s.getMute()), strip (s), title (t)
{
    setName (title);

    levelIndicator.setName ({});
    if (auto* fader = levelIndicator.getSlider())
        fader->setDisplayName ({});
    levelIndicator.setWantsKeyboardFocus (false);
    addAndMakeVisible (levelIndicator);

    addAndMakeVisible (panSlider);
    panSlider.setBounds (35, 90, 20, 20);
    setSliderDefaultPlain (panSlider, 0.0);

    addAndMakeVisible (muteButton);
    muteButton.setSquare (0);
    muteButton.setWantsKeyboardFocus (false);

    settleTextColour();
    setSize (100, 100);
}

AudioNodeUI::~AudioNodeUI() = default;

juce::String AudioNodeUI::getTooltip()
{
    return "Mixing Control\nThe typical mixing controls for an audio node, see the mixer for more";
}

void AudioNodeUI::paint (juce::Graphics& g)
{
    const int w = getWidth();
    g.setColour (findColour (StyleSheet::tagFillColourId));
    g.fillRoundedRectangle (juce::Rectangle<float> (10.0f, 0.0f, (float) (w - 20), 15.0f), 4.0f);
    g.setColour (findColour (StyleSheet::tagTextColourId));
    g.setFont (juce::Font (10.0f, juce::Font::italic));
    g.drawText (title.toUpperCase(), juce::Rectangle<int> (20, 0, juce::jmax (w - 40, 0), 15),
                juce::Justification::centred, false);
}

void AudioNodeUI::resized()
{
    const int entryWidth = getWidth();
    // setSize calls resized again, which lays out at 100. This outer call then lays out once more
    // with the width it came in with, and that result stays.
    if (entryWidth != 100)
        setSize (100, getHeight()); // lays out for 100 first
    layOut (entryWidth);
}

void AudioNodeUI::layOut (int width)
{
    const int h = getHeight();
    if (width < 80)
    {
        levelIndicator.setBounds (2, 30, 96, 100);
        return;
    }
    // At 100 x 100 the meter gets (5, 20, 40, 76), so c = 45, d = 51 and e = 19. Mute lands at
    // (59, 19, 25, 25) and pan at (47, 48, 51, 51).
    levelIndicator.setBounds (5, 20, (int) (0.4f * (float) width), h - 24);
    const int c = levelIndicator.getRight(), d = 100 - c - 4;
    const int e = (int) ((float) h - 1.5f * (float) d - 4.0f);
    muteButton.setBounds (c + 2 + d / 4, e, d / 2, d / 2);
    panSlider.setBounds (c + 2, e + d / 2 + 4, d, d);
}

void AudioNodeUI::settleTextColour()
{
    // Read from the look and feel, not from this component, whose own colour is already darkened
    // and would get darker with each call.
    const auto settled = getLookAndFeel().findColour (StyleSheet::textColourId).darker (0.4f);
    if (findColour (StyleSheet::textColourId) != settled)
    {
        setColour (StyleSheet::textColourId, settled);
        repaint();
    }
}
