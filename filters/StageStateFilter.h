#pragma once

#include "filters/FilterTopology.h"

// Common ground of the models that keep two integrator states per stage in double precision and need nothing
// but the sample rate from prepare: prepare stores the rate and clears the states, reset clears them. The
// coefficients are left alone; the engine sets parameters right after preparing.
class StageStateFilter : public FilterTopology
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;

    double sampleRate = 44100.0;
    double bandState[maxStages] = {};
    double lowState[maxStages] = {};
};
