/*
 * Stacks the chorus's wave graph over its four knobs and draws two short vertical lines on top: a
 * white one at the centre and a green one placed by the delay line's current write and read
 * positions.
 */
#include "editors/ChorusUI.h"

#include "editors/EffectPanelKnobs.h"
#include "effects/time/ChorusProcessor.h"
#include "modulation/WaveGeneratorGraph.h"
#include "ui/QL_Slider.h"

#include <cmath>

using ChorusIndex = ChorusProcessor::ParameterIndex;

ChorusUI::ChorusUI (ChorusProcessor& processorToShow)
    : processor (&processorToShow), graph (processorToShow.lfo.createWaveGeneratorGraph())
{
    addKnobsFor (*this, processorToShow, sliders);
    for (auto& knob : sliders)
        knob->style = juce::Slider::RotaryHorizontalVerticalDrag;
    addAndMakeVisible (*graph);
    setSize (450, 200);
}

ChorusUI::~ChorusUI()
{
    graph.reset();
}

void ChorusUI::resized()
{
    layOutGraphOverKnobRow (*this, *graph, sliders, { ChorusIndex::mixIndex, ChorusIndex::freqIndex, ChorusIndex::delayIndex, ChorusIndex::depthIndex });
}

int ChorusUI::delayIndicatorX (float writePosition, float readPosition, int lineLength, int width) noexcept
{
    if (lineLength <= 0 || ! std::isfinite (writePosition) || ! std::isfinite (readPosition))
        return -1;
    // The added length and the double remainder keep the distance in 0..lineLength - 1 after the
    // write position has wrapped: write 50, read 950 and length 1000 give 100.
    const auto distance = (((int) (writePosition - readPosition + (float) lineLength)) % lineLength + lineLength) % lineLength;
    // A distance of 0 lands on the centre; 100 of 1000 in a width of 450 gives 135, and past a
    // quarter of the line x runs off the left edge.
    return (int) ((0.5f - (float) distance / ((float) lineLength * 0.5f)) * (float) width);
}

void ChorusUI::paintOverChildren (juce::Graphics& g)
{
    g.setColour (juce::Colours::white);
    g.drawVerticalLine (getWidth() / 2, 0.0f, 40.0f);

    const auto& line = processor->line;
    const auto x = delayIndicatorX (line.writePosition, line.readPosition, line.delayRing.getNumSamples(), getWidth());
    if (line.delayRing.getNumSamples() <= 0)
        return;
    g.setColour (juce::Colours::yellowgreen);
    g.drawVerticalLine (x, 0.0f, 40.0f);
}
