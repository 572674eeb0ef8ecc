#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

// Impulse responses come from presets, downloads and the user's file picker, so every file is decoded and
// checked here before it reaches a convolution engine. Never called on the audio thread.
namespace ImpulseResponseFile
{
// Sounds at or below this peak (-80 dB) count as silence.
constexpr float silenceThreshold = 0.0001f;

struct Decoded
{
    juce::AudioBuffer<float> samples; // one channel: the file's channel 0
    double sampleRate = 0.0;
};

// Reads at most maxSamples frames of the file's channel 0 into result. Returns an empty string on success,
// else a readable reason (and result is left alone). Nothing is sized from the file's header: the buffer is
// at most maxSamples long whatever the file claims.
juce::String decode (const juce::File& file, int maxSamples, Decoded& result);
} // namespace ImpulseResponseFile
