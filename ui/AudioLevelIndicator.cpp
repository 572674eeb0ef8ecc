/*
 * Draws a strip's two channel levels as gradient bars with peak markers, behind an optional gain
 * fader. Attaching a strip rebuilds the fader on its volume parameter and takes that parameter's
 * range as the scale. Each level then goes from linear to decibels to a 0 to 1 proportion, which
 * sets both height and colour. hasNewFrame compares fresh readings with what the last paint
 * stored, and only paint advances that stored state.
 */
#include "ui/AudioLevelIndicator.h"

AudioLevelIndicator::AudioLevelIndicator (ChannelStrip* s, const juce::String& name) : strip (s)
{
    // The name is set before the fader is attached, because attachGainSlider takes the parameter's
    // name when it finds this one empty.
    setName (name);
    if (strip != nullptr)
        attachGainSlider (&strip->getVolume(), true);
}

AudioLevelIndicator::~AudioLevelIndicator()
{
    slider.reset();
}

void AudioLevelIndicator::attachGainSlider (MidiParam* param, bool adoptRange)
{
    // The old fader leaves the child list here; the assignment below then destroys it.
    if (slider != nullptr)
        removeChildComponent (slider.get());
    slider = std::make_unique<QL_Slider> (param);
    addAndMakeVisible (*slider);

    if (getName().isEmpty() && param != nullptr)
        setName (param->getName (10));
    if (slider->getName() != getName())
        slider->setDisplayName (getName());

    slider->style = juce::Slider::LinearVertical;

    if (param != nullptr)
    {
        const auto range = param->getMaxRange();
        // The default is the normalised position of 0 in the range: for -60 to 12 it is 60 / 72,
        // about 0.83. An empty range is skipped to avoid dividing by zero.
        if (range.end != range.start)
            param->setDefaultValue ((0.0f - range.start) / (range.end - range.start), true);
        if (adoptRange)
        {
            minDb = range.start;
            maxDb = range.end;
            if (maxDb < minDb)
                minDb = maxDb;
        }
    }

    showSlider = true;
    resized();
}

void AudioLevelIndicator::attachProcessor (ChannelStrip* newStrip)
{
    strip = newStrip;
    if (strip != nullptr)
        attachGainSlider (&strip->getVolume(), true);
}

void AudioLevelIndicator::setLayoutMode (bool show)
{
    showSlider = show;
    resized();
}

void AudioLevelIndicator::resized()
{
    if (slider != nullptr)
    {
        slider->setBounds (getLocalBounds());
        slider->setVisible (showSlider && getWidth() >= 11 && getHeight() >= 31);
    }

    const auto h = (float) getHeight();
    auto tone = [] (juce::Colour c) { return c.withBrightness (0.9f).withSaturation (0.9f); };
    // The gradient is in pixels, position 0 at the bottom edge and 1 at the top, so it has to be
    // rebuilt whenever the height changes.
    gradient = juce::ColourGradient (juce::Colours::darkgreen.withAlpha (0.0f).withSaturation (0.9f), 0.0f, h,
                                     juce::Colours::red, 0.0f, 0.0f, false);
    gradient.addColour (0.45, tone (juce::Colours::green));
    gradient.addColour (0.6, tone (juce::Colours::yellow));
    gradient.addColour (0.8, tone (juce::Colours::orange));
}

float AudioLevelIndicator::toDb (float level) noexcept
{
    if (! std::isfinite (level) || level <= 0.0f)
        return -100.0f;
    return juce::jmax (-100.0f, 20.0f * std::log10 (level));
}

float AudioLevelIndicator::overloadAlpha (float p) noexcept
{
    // Rises from 0 at p = 0.85 to 0.33 at p = 1, so the bar's colour still shows through the wash.
    return juce::jlimit (0.0f, 1.0f, (p - 0.85f) * 0.33f / 0.15f);
}

float AudioLevelIndicator::scalePosition (float db) const noexcept
{
    const auto range = maxDb - minDb;
    // On a scale of -80 to 0, -20 dB gives 60 / 80 = 0.75. A scale of zero width gives 0.
    return range != 0.0f ? juce::jlimit (0.0f, 1.0f, (db - minDb) / range) : 0.0f;
}

bool AudioLevelIndicator::hasNewFrame()
{
    if (strip == nullptr)
        return false;

    const auto h = (float) getHeight();
    // At a height of 100 pixels the threshold is 0.005 of the scale.
    const auto moves = [h] (float from, float to) { return std::abs (to - from) * h >= 0.5f; };
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto i = (size_t) channel;
        const auto a = scalePosition (toDb (strip->getLevel (channel)));
        const auto p = scalePosition (toDb (strip->getPeakLevel (channel)));
        const auto hold = peakHold[i];
        // Must stay the same formula as in paint, or the marker movement predicted here would
        // differ from the one drawn.
        const auto nextHold = p > hold ? p : hold * 0.95f + p * 0.05f;
        if (moves (shownLevel[i], a) || moves (lastPeak[i], p) || moves (hold, nextHold))
            return true;
    }
    return false;
}

void AudioLevelIndicator::paint (juce::Graphics& g)
{
    if (strip == nullptr || ! isReadyToPaint())
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    auto position = [this] (float db) { return scalePosition (db); };

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto x = w * (channel == 0 ? 0.25f : 0.75f);
        const auto thickness = w * 0.5f - 1.0f;
        const auto a = position (toDb (strip->getLevel (channel)));
        const auto p = position (toDb (strip->getPeakLevel (channel)));
        lastPeak[(size_t) channel] = p;
        shownLevel[(size_t) channel] = a;

        g.setGradientFill (gradient);
        g.drawLine (x, h, x, (1.0f - a) * h, thickness);

        auto& hold = peakHold[(size_t) channel];
        // A higher peak lifts the marker at once; otherwise it closes 5% of the gap per paint, so
        // from 1.0 towards 0.5 it goes to 0.975 first. The fall therefore depends on how often
        // paint runs.
        hold = p > hold ? p : hold * 0.95f + p * 0.05f;
        const auto marker = gradient.getColourAtPosition (p);
        g.setColour (marker.withBrightness (juce::jmin (1.0f, marker.getBrightness() * 1.25f)));
        const auto top = (1.0f - hold) * h;
        g.drawLine (x, top, x, top + 2.0f, w * 0.5f);

        if (p > 0.85f)
        {
            g.setColour (juce::Colours::red.withAlpha (overloadAlpha (p)));
            g.drawLine (x, h, x, (1.0f - a) * h, thickness);
        }
    }
}
