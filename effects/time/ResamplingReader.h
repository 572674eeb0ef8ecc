#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

// Reads one channel of a sample array at a fractional position, at a constant rate or a rate per output sample,
// wrapping around the array or clamping at its ends, with linear interpolation. With anti-aliasing on, two
// low-pass state-variable filters in series follow the rate: below rate 1 they smooth the interpolated output,
// above it every passed-over source sample runs through them. Keep one reader per channel.
class ResamplingReader
{
public:
    ResamplingReader();

    // Writes one output sample per rate; returns the sum of the rates (the distance moved, not wrapped).
    double readAtRates (float* output, const float* source, int sourceLength, float startPosition,
                        const juce::Array<float>& rates, bool wrap);

    // The same with one rate for numSamples samples; returns numSamples * rate.
    double readAtConstantRate (float* output, const float* source, int sourceLength, float startPosition,
                               int numSamples, float rate, bool wrap);

    // Held indices and lastIndex 0; held values and filter states set to value.
    void reset (float value);

    // The source index the reader has consumed up to (the next read continues from here).
    void setLastIndex (int index) noexcept { lastIndex = index; }
    int getLastIndex() const noexcept { return lastIndex; }

    double getDesignedRate() const noexcept { return designedRate; }
    float getFilterCutoff (int filter) const noexcept { return lowpass[(size_t) filter].getCutoffFrequency(); }

    static constexpr double filterRate = 48000.0;

    bool antiAlias = true;

private:
    struct IndexPair
    {
        int i0, i1;
    };

    static IndexPair indexPair (double x, int length, bool wrap) noexcept;
    void retune (double absRate) noexcept;
    void advanceTo (int target, const float* source, int length, bool forward, bool wrap) noexcept;
    float filter (float value) noexcept;
    void seed (const float* source, IndexPair pair) noexcept;
    // Re-reads a held sample from the raw source where its index moved.
    void refresh (const float* source, IndexPair pair) noexcept;
    float interpolate (IndexPair pair, double x, int length) const noexcept;
    static double step (double x, double rate, int length, bool wrap) noexcept;

    double designedRate = 0.0;
    int lastIndex = 0;
    bool lastDirection = true;
    int heldIndexA = 0;
    float heldA = 0.0f;
    int heldIndexB = 0;
    float heldB = 0.0f;
    std::array<juce::dsp::StateVariableTPTFilter<float>, 2> lowpass;
};
