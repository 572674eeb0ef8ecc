/*
 * Connects a strip of controls directly to one limiter. User actions go through the controls'
 * callbacks into the limiter, and its change messages come back through showLimiter, which sets
 * the controls without notification so that nothing is written in return. Attack and release are
 * held in samples by the limiter and shown in milliseconds, so both directions need the sample
 * rate. The gain reduction is read from the limiter at each paint and drawn beneath the threshold
 * slider.
 */
#include "editors/LimiterControl.h"

#include "framework/SimpleLimiter.h"
#include "ui/StyleSheet.h"

#include <cmath>

LimiterControl::LimiterControl (SimpleLimiter* limiterToEdit) : limiter (limiterToEdit)
{
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        enableButton.setImages (&sheet->powerIcon, nullptr, nullptr, nullptr, &sheet->powerOnIcon);
    enableButton.setClickingTogglesState (true);
    enableButton.setToggleState (limiter->enabled.load(), juce::dontSendNotification);
    // The button toggles itself before onClick runs, so its state is already the new one.
    enableButton.onClick = [this] { limiter->enabled.store (enableButton.getToggleState()); };

    thresholdSlider.setRange (-12.0, -3.0, 0.0);
    thresholdSlider.setSliderStyle (juce::Slider::LinearBarVertical);
    thresholdSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // The slider's own track is transparent so that the reduction bar, which paint draws behind
    // it, shows through.
    thresholdSlider.setColour (juce::Slider::trackColourId, juce::Colour (0x00000000));
    thresholdSlider.onValueChange = [this] { limiter->setThreshold ((float) thresholdSlider.getValue()); };

    for (auto* knob : { &attackKnob, &releaseKnob })
    {
        knob->setTextValueSuffix ("ms");
        knob->setNumDecimalPlacesToDisplay (0);
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    }
    attackKnob.setRange (0.1, 20.0, 0.0);
    releaseKnob.setRange (5.0, 2500.0, 0.0);
    // Without a known sample rate a time cannot become a length in samples: the knobs then write nothing.
    attackKnob.onValueChange = [this]
    {
        // Milliseconds to samples: 5 ms at 48000 Hz is 5 * 48000 / 1000 = 240. showLimiter does
        // the reverse.
        if (const auto rate = sampleRate(); rate > 0.0f)
            limiter->setAttack ((float) attackKnob.getValue() * rate / 1000.0f);
    };
    releaseKnob.onValueChange = [this]
    {
        if (const auto rate = sampleRate(); rate > 0.0f)
            limiter->setRelease ((float) releaseKnob.getValue() * rate / 1000.0f);
    };

    for (auto* c : std::initializer_list<juce::Component*>{ &enableButton, &thresholdSlider, &attackKnob, &releaseKnob })
        addAndMakeVisible (c);

    // The ranges have to be set before this, because a slider clamps a new value to its current
    // range.
    showLimiter();
    limiter->addChangeListener (this);
}

LimiterControl::~LimiterControl()
{
    limiter->removeChangeListener (this);
}

float LimiterControl::sampleRate() const
{
    // Without shared data 44100 Hz is assumed. A shared rate of 0 is passed on as it is, and the
    // callers check for it.
    return sharedData != nullptr ? sharedData->getCurrentSampleRate() : 44100.0f;
}

void LimiterControl::updateFromLimiter()
{
    if (isReadyToPaint())
        showLimiter();
}

void LimiterControl::showLimiter()
{
    // The controls only show the limiter: a value outside a control's range is shown clamped, and the limiter
    // keeps its own value until the user moves that control.
    enableButton.setToggleState (limiter->enabled.load(), juce::dontSendNotification);
    thresholdSlider.setValue (limiter->thresholdDb.load(), juce::dontSendNotification);
    const auto rate = sampleRate();
    // Switch and threshold do not depend on the rate and are already up to date; the time knobs
    // keep their last values.
    if (rate <= 0.0f)
        return;
    attackKnob.setValue (limiter->attackSamples.load() * 1000.0f / rate, juce::dontSendNotification);
    releaseKnob.setValue (limiter->releaseSamples.load() * 1000.0f / rate, juce::dontSendNotification);
}

void LimiterControl::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A restored state reaches the controls whether or not the strip is on screen.
    showLimiter();
}

void LimiterControl::paint (juce::Graphics& g)
{
    updateShiftedColours();
    g.fillAll (findColour (StyleSheet::sectionColourId).withAlpha (0.66f));

    if (limiter->enabled.load())
    {
        const auto gain = limiter->currentGain.load();
        // The logarithm has no finite value at gain 0, so -100 dB stands for it, which the next
        // line limits to a full bar.
        const auto db = gain > 0.0f ? 20.0f * std::log10 (gain) : -100.0f;
        // This is the reduction as a share of 24 dB. A gain of 0.5 is about -6 dB and gives d =
        // 0.25, a quarter of the bar; unity gain gives 0, and 24 dB or more gives 1.
        const auto d = juce::jlimit (0.0f, 1.0f, 1.0f - (db + 24.0f) / 24.0f);
        g.setColour (juce::Colour (0xffffd700).withBrightness (0.3f + 0.6f * d).withRotatedHue (0.07f * d));
        const auto b = thresholdSlider.getBounds();
        // The bar hangs from the top and grows downwards. Its height is held to the inside of the
        // 2 px border, and the lower limits of 0 keep a tiny slider from producing negative sizes.
        g.fillRect (b.getX() + 2, b.getY() + 2, juce::jmax (b.getWidth() - 4, 0),
                    juce::jmin (juce::jmax (b.getHeight() - 4, 0), (int) std::floor ((float) b.getHeight() * d)));
    }

    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.66f));
    g.drawText ("A", attackKnob.getX(), attackKnob.getY() - 20, attackKnob.getWidth(), 17, juce::Justification::centred);
    g.drawText ("R", releaseKnob.getX(), releaseKnob.getY() - 20, releaseKnob.getWidth(), 17,
                juce::Justification::centred);

    // A quarter turn anticlockwise about (10, 53) makes the text run upwards from y = 63 to 25,
    // between the button and the slider. The transform stays on the graphics context, so anything
    // drawn after it would be turned as well.
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, 10.0f, 53.0f));
    g.drawText ("LIMITER", 0, 43, 38, 20, juce::Justification::centredLeft);
}

void LimiterControl::resized()
{
    const auto w = getWidth(), h = getHeight();
    enableButton.setBounds (0, 0, 20, 20);
    thresholdSlider.setBounds (0, 70, 20, h - 74);
    // In a strip of 50 px or less the knobs are not placed and keep the bounds they had.
    if (w > 50)
    {
        attackKnob.setBounds (juce::Rectangle<float> ((float) (w - 37), (float) (h / 3) - 16.5f, 33.0f, 33.0f).toNearestInt());
        releaseKnob.setBounds (
            juce::Rectangle<float> ((float) (w - 37), (float) (2 * h / 3) - 16.5f + 10.0f, 33.0f, 33.0f).toNearestInt());
    }
}
