/*
 * Draws the platter's speed behind a parameter fader and keeps a text of the fader's value. The
 * two have different sources: the readout reads the parameter, the bar reads the deck. One timer
 * serves both, and paint records the speed it drew in shownSpeed so that the timer can tell
 * whether a new repaint is due.
 */
#include "deck/PlaySpeedControl.h"

#include "deck/Turntable.h"
#include "framework/MidiParam.h"

#include <cmath>

PlaySpeedControl::PlaySpeedControl (MidiParam* playSpeed, Turntable* d) : QL_Slider (playSpeed), deck (d)
{
    style = juce::Slider::LinearVertical;
    readout.setName ("Play Speed value");
    readout.setTooltip ("Play Speed\nin semitones");
    readout.setFont (juce::Font (11.0f));
    readout.setJustificationType (juce::Justification::centred);
    readout.setBorderSize ({});
    readout.setInterceptsMouseClicks (false, false);
    showValue();
    repaintTimer.startTimer (100);
}

juce::String PlaySpeedControl::readoutText (float semitones)
{
    const auto whole = std::round (semitones);
    // Values within 0.05 of a whole number lose their decimal: 1.97 reads "+2", 1.5 reads "+1.5"
    // and -0.02 reads "0".
    const auto text = std::abs (semitones - whole) < 0.05f ? juce::String ((int) whole) : juce::String (semitones, 1);
    return semitones >= 0.05f ? "+" + text : text;
}

void PlaySpeedControl::showValue()
{
    if (auto* p = getParam())
        if (const auto text = readoutText (p->getPlainValue()); text != readout.getText())
            readout.setText (text, juce::dontSendNotification);
}

PlaySpeedControl::~PlaySpeedControl()
{
    repaintTimer.stopTimer();
}

void PlaySpeedControl::RepaintTimer::timerCallback()
{
    owner.showValue();
    // The speed line follows the deck: a repaint only when the speed moved since the last one.
    if (owner.deck != nullptr && owner.deck->getLastSpeed() != owner.shownSpeed)
        owner.repaint();
}

void PlaySpeedControl::paint (juce::Graphics& g)
{
    if (deck != nullptr)
    {
        const auto w = getWidth(), h = getHeight();
        shownSpeed = deck->getLastSpeed();
        const auto a = shownSpeed - 1.0f;
        const auto colour = juce::Colours::violet.withRotatedHue (a * 0.1f)
                                .withBrightness (juce::jlimit (0.3f, 1.0f, a * 0.1f + 0.5f));
        const auto middle = (float) (h / 2);
        // Normal speed lies in the middle and faster goes down: with h = 120, speed 1.5 gives 100
        // * 0.5 * 0.5 + 60 = 85, and a stopped platter gives 10.
        const auto y = (float) (int) ((float) (h - 20) * a * 0.5f + middle);
        if (y != middle && std::isfinite (y))
        {
            g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.0f), 0.0f, middle, colour, 0.0f, y, false));
            g.drawLine ((float) w / 2.0f, middle, (float) w / 2.0f, y, (float) (w - 5));
        }
    }
    // Painted last, so that the fader lies over the bar.
    QL_Slider::paint (g);
}
