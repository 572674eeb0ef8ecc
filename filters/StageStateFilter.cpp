/*
 * Stores the sample rate and zeroes both integrator states of every stage, whether or not it runs.
 */
#include "filters/StageStateFilter.h"

#include <algorithm>

void StageStateFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    reset();
}

void StageStateFilter::reset()
{
    std::fill (std::begin (bandState), std::end (bandState), 0.0);
    std::fill (std::begin (lowState), std::end (lowState), 0.0);
}
