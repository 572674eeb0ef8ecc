/*
 * Converts between pixels and normalised values for graphs with a frequency axis. Horizontally the
 * path runs through hertz: the parameter's own range on one side, the shared mel range on the
 * other. Vertically a pixel becomes a level within the shown dB range, then a fraction of a fixed
 * 48 dB scale.
 */
#include "editors/FrequencyAxisGraph.h"

#include "framework/CommonConstants.h"
#include "framework/MidiParam.h"

float frequencyValueToPosition (const MidiParam& p, float v)
{
    const auto hz = p.getNormalisableRange().convertFrom0to1 (juce::jlimit (0.0f, 1.0f, v));
    return melFrequencyRange.convertTo0to1 (juce::jlimit (20.0f, 20000.0f, hz));
}

float positionToFrequencyValue (const MidiParam& p, float position)
{
    const auto hz = melFrequencyRange.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, position));
    const auto& range = p.getNormalisableRange();
    // A graph position can lie outside what the parameter covers; it is then pinned to the nearer
    // end of the parameter's range.
    return range.convertTo0to1 (juce::jlimit (range.start, range.end, hz));
}

float FrequencyAxisGraph::span() const noexcept
{
    const float s = rangeTop - rangeBottom;
    return s < 1.0f ? 48.0f : s;
}

float FrequencyAxisGraph::xToValue (float x) const
{
    // The width counts as at least 1, so a graph without a size does not divide by zero. Without a
    // parameter the position itself is the value.
    const float position = juce::jlimit (0.0f, 1.0f, x / (float)juce::jmax (1, getWidth()));
    return xParam != nullptr ? positionToFrequencyValue (*xParam, position) : position;
}

float FrequencyAxisGraph::valueToX (float v) const
{
    const float position = xParam != nullptr ? frequencyValueToPosition (*xParam, v) : juce::jlimit (0.0f, 1.0f, v);
    return (float)getWidth() * position;
}

float FrequencyAxisGraph::yToValue (float y) const
{
    const float h = (float)juce::jmax (1, getHeight());
    // The value's scale stays at -24..+24 dB whatever range is shown. With -12..+12 dB shown, the
    // top edge gives (24 - 12 + 24) / 48 = 0.75, which is +12 dB.
    return juce::jlimit (0.0f, 1.0f, ((1.0f - y / h) * span() + rangeBottom + 24.0f) / 48.0f);
}
