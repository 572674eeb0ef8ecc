#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

// Reads one channel of a sample array at a fractional position (a double, so that positions deep into long
// arrays keep their fraction), at a constant rate or a rate per output sample,
// wrapping around the array or clamping at its ends, with linear interpolation. With anti-aliasing on, two
// low-pass state-variable filters in series follow the rate: below rate 1 they smooth the interpolated output,
// above it every passed-over source sample runs through them. Keep one reader per channel; the two readers of a
// stereo source can read together in one pass, with the same result as reading one after the other.
class ResamplingReader
{
public:
    ResamplingReader();

    // Writes one output sample per rate; returns the sum of the rates (the distance moved, not wrapped).
    double readAtRates (float* output, const float* source, int sourceLength, double startPosition,
                        const juce::Array<float>& rates, bool wrap);

    // The same with one rate for numSamples samples; returns numSamples * rate.
    double readAtConstantRate (float* output, const float* source, int sourceLength, double startPosition,
                               int numSamples, float rate, bool wrap);

    // Two channels, each with its own reader, in one pass: the same output and reader states as calling each
    // reader on its channel in turn. Sources have sourceLength samples each.
    static double readAtRates (std::array<ResamplingReader, 2>& readers, float* const* outputs,
                               const float* const* sources, int sourceLength, double startPosition,
                               const juce::Array<float>& rates, bool wrap);
    static double readAtConstantRate (std::array<ResamplingReader, 2>& readers, float* const* outputs,
                                      const float* const* sources, int sourceLength, double startPosition,
                                      int numSamples, float rate, bool wrap);

    // The two-channel readAtRates with the output filters run sample by sample inside the read, where
    // readAtRates runs them over each run of outputs after it is read: the plain form, which readAtRates
    // equals bit for bit (kept for the tests that show it).
    static double readAtRatesSampleBySample (std::array<ResamplingReader, 2>& readers, float* const* outputs,
                                             const float* const* sources, int sourceLength, double startPosition,
                                             const juce::Array<float>& rates, bool wrap);

    // Held indices and lastIndex 0; held values and filter states set to value.
    void reset (float value);

    // The source index the reader has consumed up to (the next read continues from here).
    void setLastIndex (int index) noexcept { lastIndex = index; }
    int getLastIndex() const noexcept { return lastIndex; }

    double getDesignedRate() const noexcept { return designedRate; }
    float getFilterCutoff (int) const noexcept { return cutoff; }

    static constexpr double filterRate = 48000.0;

    bool antiAlias = true;

private:
    struct IndexPair
    {
        int i0, i1;
    };

    // The coefficients of a two-pole state-variable (TPT) low-pass at resonance 1/sqrt 2, with the arithmetic
    // of juce::dsp::StateVariableTPTFilter, so that the reader's filters give its results bit for bit.
    struct Tuning
    {
        float g = 0.0f, h = 0.0f, gPlusR2 = 0.0f;
        void setCutoff (float frequency) noexcept;
    };

    // One filter's integrator states.
    struct Lowpass
    {
        float s1 = 0.0f, s2 = 0.0f;
        void snapToZero() noexcept;
    };

    template <int numChannels, bool perSampleRates, bool uniformRates = false, bool batchedOutputFilter = true>
    static double read (ResamplingReader* const* readers, float* const* outputs, const float* const* sources,
                        int sourceLength, double startPosition, const float* rates, int numSamples, float rate,
                        bool wrap) noexcept;
    bool canReadWith (const ResamplingReader& other) const noexcept;
    static IndexPair indexPair (double x, int length, bool wrap) noexcept;
    bool retune (double absRate) noexcept;
    // Tunes the filters for the rate m (absRate clamped from below), the rate absRate asks for.
    void designFor (double m, double absRate) noexcept;

    double designedRate = 0.0;
    int lastIndex = 0;
    bool lastDirection = true;
    int heldIndexA = 0;
    float heldA = 0.0f;
    int heldIndexB = 0;
    float heldB = 0.0f;
    float cutoff = 1000.0f;
    Tuning tuning;
    std::array<Lowpass, 2> lowpass;
};
