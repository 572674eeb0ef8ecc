#pragma once

#include "filters/CreativeFilter.h"
#include "filters/FilterTopology.h"

#include <cmath>
#include <vector>

namespace ql::test
{
constexpr double filterTestRate = 44100.0;

inline double toDb (double gain)
{
    return 20.0 * std::log10 (gain);
}

// A model driven directly, the way the engine drives its display instance.
inline std::unique_ptr<FilterTopology> makeDrivenModel (int typeId, int mode, float cutoff, float knob1, float knob2,
                                                        float slopeDb, float position = 0.0f,
                                                        double rate = filterTestRate)
{
    auto model = createFilterTopology (typeId);
    model->prepare ({ rate, 512, 2 });
    model->channelPosition = position;
    model->setFilterMode (mode);
    model->forceCoefficientUpdate();
    model->setParameters (cutoff, knob1, knob2, slopeDb);
    return model;
}

inline std::vector<float> sineSignal (double frequency, int numSamples, float amplitude, double rate = filterTestRate)
{
    std::vector<float> out ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        out[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate);
    return out;
}

// Gain in dB of a sine sent through a model sample by sample, measured on the second half of the run.
double measuredModelGainDb (FilterTopology& model, double frequency, int numSamples = 16384, float amplitude = 0.1f);

// Small-signal gain in dB: a sine (-60 dBFS unless given) for two seconds, measured over the second.
inline double smallSignalDb (FilterTopology& model, double frequency, float amplitude = 0.001f)
{
    return measuredModelGainDb (model, frequency, 88200, amplitude);
}

// The full type change an owner makes: record, jump the smoothed values, build, hand over, mark.
inline void changeFilterType (CreativeFilter& engine, int typeId)
{
    engine.setFilterType (typeId);
    engine.jumpSmoothedValuesToTargets();
    engine.applyFilterType (typeId);
    engine.switchPending = true;
    engine.displayDirty = true;
}

// Processes two channels in place through the engine's stereo path.
inline void processStereo (CreativeFilter& engine, float* left, float* right, int numSamples)
{
    float* channels[] = { left, right };
    juce::dsp::AudioBlock<float> block (channels, 2, (size_t) numSamples);
    engine.process (juce::dsp::ProcessContextReplacing<float> (block));
}

inline void processBuffer (CreativeFilter& engine, juce::AudioBuffer<float>& buffer)
{
    juce::dsp::AudioBlock<float> block (buffer);
    engine.process (juce::dsp::ProcessContextReplacing<float> (block));
}
} // namespace ql::test
