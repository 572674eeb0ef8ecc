#pragma once

#include "ui/XY_Graph.h"

class MidiParam;

// The x axis of the frequency graphs: a frequency parameter's normalised value to a graph position 0..1 on the
// shared mel frequency range and back, through the parameter's own range.
float frequencyValueToPosition (const MidiParam& frequencyParam, float normalisedValue);
float positionToFrequencyValue (const MidiParam& frequencyParam, float position);

// A graph over the shared frequency axis and a level axis from rangeBottom to rangeTop dB: the handle's x maps
// to its frequency parameter through the mel range, its y to a value 0..1 over -24..+24 dB on the shown range.
class FrequencyAxisGraph : public XY_Graph
{
public:
    using XY_Graph::XY_Graph;

    float xToValue (float x) const override;
    float valueToX (float v) const override;
    float yToValue (float y) const override;

    float rangeTop = 24.0f, rangeBottom = -24.0f;

protected:
    // The shown level range in dB (48 while it is narrower than 1 dB).
    float span() const noexcept;
};
