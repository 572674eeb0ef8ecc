/*
 * Converts plain values to positions in a slider's parameter range and passes them on; a slider
 * without a parameter is left alone.
 */
#include "ui/SliderPlainValues.h"

#include "framework/MidiParam.h"
#include "ui/QL_Slider.h"

namespace
{
// In a range of 0 to 20, 5 gives 0.25 and 30 gives 1.5, as nothing is clamped here. An empty range
// gives 0 and avoids the division.
float linearPosition (const MidiParam& param, double plainValue)
{
    const auto range = param.getMaxRange();
    const auto span = (double) range.end - (double) range.start;
    return span != 0.0 ? (float) ((plainValue - (double) range.start) / span) : 0.0f;
}
} // namespace

void setSliderDefaultPlain (QL_Slider& slider, double plainValue)
{
    if (auto* param = slider.getParam())
        param->setDefaultValue (linearPosition (*param, plainValue), true);
}

void setSliderValuePlain (QL_Slider& slider, const juce::var& plainValue, bool notify)
{
    if (auto* param = slider.getParam())
        param->setNormalisedValue (linearPosition (*param, (double) plainValue), notify, 0.0);
}
