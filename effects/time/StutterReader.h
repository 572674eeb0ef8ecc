#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

// Reads a two-channel ring at a rate per output sample with linear interpolation and per-channel first-order
// anti-alias low-pass filters tuned to the rate, adding what it reads to the output.
class StutterReader
{
public:
    static constexpr int maxChannels = 2;

    StutterReader() = default;

    void prepare (double sampleRate);

    // Retunes both channel filters for |rate| x; the filter states are kept.
    void setRate (float x);

    // Adds one sample per rate (at most the output's length) to each channel of output, reading source from
    // startPosition on; returns the position after the last rate.
    float read (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& output,
                const juce::Array<float>& rates, float startPosition);

    void reset();

    float getDesignedRate() const noexcept { return designedRate; }
    const juce::dsp::IIR::Coefficients<float>& getCoefficients (int channel) const noexcept
    {
        return *lowpass[(size_t) channel].coefficients;
    }

    bool antiAlias = true;

private:
    // Filters and shifts source[channel][index] into the channel's held pair.
    void consume (const float* source, int channel, int index) noexcept;
    // Steps index by dir until it passes stop (exclusive) or leaves the source.
    int stepThrough (const juce::AudioBuffer<float>& source, int channels, int index, int stop, int dir) noexcept;

    float fraction = 0.0f;
    float designedRate = 1.0f;
    float sampleRate = 0.0f;
    std::array<float, maxChannels> previous {}, current {};
    std::array<juce::dsp::IIR::Filter<float>, maxChannels> lowpass;
};
