#pragma once

#include <juce_core/juce_core.h>

class QL_Slider;

// The slider parameter's reset value, given as a plain value placed linearly over the parameter's maximum range.
void setSliderDefaultPlain (QL_Slider& slider, double plainValue);

// Sets the slider parameter to a plain value placed linearly over its maximum range (the parameter's own steps
// then apply), telling the host when notify is set.
void setSliderValuePlain (QL_Slider& slider, const juce::var& plainValue, bool notify);
