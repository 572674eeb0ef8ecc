#pragma once

#include "filters/FilterTopology.h"

#include <algorithm>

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
    float readDelayed (float delay) noexcept
    {
        // The last four taps of the third-order read must lie in written history: at most capacity - 2 back.
        const float longest = (float) std::max (maxDelaySamples - 2, 2);
        const float d = delay >= 1.0f ? std::min (delay, longest) : 1.0f; // NaN reads 1 back as well
        if (d >= 2.0f)
        {
            if (d != readDelay)
            {
                delayLine.setDelay (d); // only when it moves: the line keeps it between samples
                readDelay = d;
            }
            return delayLine.popSample (0);
        }
        readDelay = -1.0f; // the two taps below set their own delays

        const float newest = delayLine.popSample (0, 1.0f, false);
        const float previous = delayLine.popSample (0, 2.0f);
        return newest + (d - 1.0f) * (previous - newest);
    }

    // Writes this sample's value into the line; call once per sample, after readDelayed.
    void writeDelayed (float value) noexcept { delayLine.pushSample (0, value); }

private:
    bool ready = false;
    float readDelay = -1.0f; // the delay the line is set to, -1 when a two-tap read changed it
};
