#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace ql::test
{
// Fills one channel sample: (channel, absolute sample index) -> value.
using SignalFn = std::function<float (int channel, int64_t sampleIndex)>;

SignalFn silence();
SignalFn sine (double frequency, double sampleRate, float amplitude = 0.5f);
SignalFn whiteNoise (juce::uint32 seed = 1, float amplitude = 0.5f);

struct RenderSettings
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    int numBlocks = 100;
    int numChannels = 2; // channels of the buffer handed to processBlock
    bool prepare = true; // call prepareToPlay first
};

// Prepares the processor (unless told not to), feeds it numBlocks blocks of the signal and returns
// everything it produced, channel by channel, numBlocks * blockSize samples long.
juce::AudioBuffer<float> renderOffline (juce::AudioProcessor& processor, const SignalFn& input, const RenderSettings& settings);

// Same for a plain block function, for DSP objects that are not processors.
juce::AudioBuffer<float> renderOffline (const std::function<void (juce::AudioBuffer<float>&)>& process,
                                        const SignalFn& input, const RenderSettings& settings);

// Magnitude (linear) and phase (radians, wrapped to (-pi, pi]) of the component at `frequency`
// in `samples`, found by correlation over a whole number of periods from `startSample` on.
struct ToneMeasure
{
    double magnitude = 0.0;
    double phase = 0.0;
};
ToneMeasure measureTone (const float* samples, int numSamples, double frequency, double sampleRate, int startSample = 0);

// Gain (output/input magnitude) and phase shift (output - input) of a sine at `frequency`
// sent through the processor on every channel; the first `settleSeconds` are skipped.
struct ToneResponse
{
    double gain = 0.0;
    double gainDb = 0.0;
    double phase = 0.0;
};
ToneResponse measureSineResponse (juce::AudioProcessor& processor, double frequency, double sampleRate,
                                  int blockSize = 512, double seconds = 1.0, double settleSeconds = 0.5, int channel = 0);
ToneResponse measureSineResponse (const std::function<void (juce::AudioBuffer<float>&)>& process, double frequency,
                                  double sampleRate, int blockSize = 512, double seconds = 1.0, double settleSeconds = 0.5,
                                  int channel = 0);

bool allFinite (const juce::AudioBuffer<float>& buffer);
float peakOf (const juce::AudioBuffer<float>& buffer);
} // namespace ql::test
