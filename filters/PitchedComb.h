#pragma once

#include "filters/FilterTopology.h"

// Common ground of the two pitched comb models: a fractional delay line one period of the target pitch long
// (capacity one second, sized in prepare), a 20 Hz high-pass that keeps DC out of the loop, and the pitch
// itself. Everything that allocates happens in prepare; processSample, setParameters and setTargetPitch never
// allocate.
class PitchedComb : public FilterTopology
{
public:
    using DelayLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void updateCoefficients() override {}

    // Tunes the delay to one period of the pitch (20 Hz .. 0.45 x rate). A jump of more than about a semitone
    // (delay ratio outside 0.94 .. 1.06) clears the delay line and the loop state; smaller moves glide and keep
    // the ringing.
    void setTargetPitch (float pitchHz) override;

    double sampleRate = 44100.0;
    int32_t maxDelaySamples = 44100;
    DelayLine delayLine;
    juce::dsp::IIR::Filter<float> dcBlocker;
    float pitch = 440.0f;
    float delaySamples = 100.0f;

protected:
    // Clears the model's own loop state (the filter inside the loop).
    virtual void clearLoopState() = 0;

    // True once prepare has sized the delay line for a real sample rate; until then the model passes its input.
    bool isReady() const noexcept { return ready; }

    // Reads the line `delay` samples back and advances the read position; call once per sample, before the
    // write. Delays below 1 read 1; delays between 1 and 2 interpolate linearly between the last two written
    // samples (the third-order read would reach into the slot about to be written).
    float readDelayed (float delay) noexcept;

    // Writes this sample's value into the line; call once per sample, after readDelayed.
    void writeDelayed (float value) noexcept { delayLine.pushSample (0, value); }

private:
    bool ready = false;
};
