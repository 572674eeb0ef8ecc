/*
 * Draws a MIDI level as a column of round lights and reports a new frame only when the level
 * differs from the one last painted.
 */
#include "ui/MidiLevelIndicator.h"

#include "framework/InternalPlugin.h"

int MidiLevelIndicator::lightCount (int width, int height) noexcept
{
    // A width of 0 gives 12 lights instead of dividing by zero; 10 by 75 gives 7.
    return juce::jlimit (4, 12, width > 0 ? height / width : 12);
}

float MidiLevelIndicator::lightBrightness (float level, int i, int n) noexcept
{
    if (! std::isfinite (level))
        level = 0.0f;
    // Works out to level * n - i: at level 0.5 with 5 lights, the lower two are full and the third
    // is half lit.
    return juce::jlimit (0.0f, 1.0f, (level - (float) i / (float) n) * (float) n);
}

bool MidiLevelIndicator::hasNewFrame()
{
    return processor != nullptr && (outputLevel ? processor->midiOutLevel : processor->midiInLevel) != shownLevel;
}

void MidiLevelIndicator::paint (juce::Graphics& g)
{
    if (processor == nullptr)
        return;

    const auto w = getWidth(), h = getHeight();
    const auto level = outputLevel ? processor->midiOutLevel : processor->midiInLevel;
    shownLevel = level;
    const auto n = lightCount (w, h);
    const auto s = (float) h / (float) n;

    for (int i = 0; i < n; ++i)
    {
        const auto yellow = juce::Colours::yellow;
        g.setColour (yellow.withBrightness (yellow.getBrightness() * lightBrightness (level, i, n)));
        g.fillEllipse ((float) (w / 2) - s / 2.0f + 0.5f, (float) h - (float) (i + 1) * s + 0.5f, s - 1.0f, s - 1.0f);
    }
}
