#pragma once

#include <juce_dsp/juce_dsp.h>

// Two-channel overlap-add ring of grains. A grain is a stretch of a source buffer read at a rate and faded
// linearly from full gain to 0 over at most one window; it starts at the next sample to be read out. The
// read-out adds the ring to the output (and clears what it read) while a gain in dB, smoothed linearly over one
// window, scales the signal already in the output.
class GrainBuffer
{
public:
    GrainBuffer();

    // windowLength = w, ring 2 x 10w samples (reallocated only when the size changes), cleared; the gain
    // returns to 0 dB at once. A window below 1 sample changes nothing.
    void prepare (int newWindowLength);

    void addGrain (double position, const juce::AudioBuffer<float>& source, float gain, float rate);

    void renderBlock (juce::dsp::AudioBlock<float>& block);
    void render (juce::AudioBuffer<float>& buffer);

    // The gain jumps to dB and ramps back to 0 dB over one window.
    void setGainDb (float dB);

    int getWindowLength() const noexcept { return windowLength; }
    const juce::AudioBuffer<float>& getRing() const noexcept { return ring; }

private:
    juce::AudioBuffer<float> ring;
    int readPosition = 0;
    int windowLength = 2000;
    juce::LinearSmoothedValue<float> dryGain;
};
