/*
 * Reads a source at a rate given for each output sample and adds the linearly interpolated result
 * to the output. Up to about normal speed, read fetches both neighbours of the position directly;
 * above it, stepThrough passes every source sample through consume, so that skipped samples still
 * reach the low-pass. Filters and the last two samples of each channel carry over between calls,
 * so prepare must come first and successive blocks should continue one another.
 */
#include "effects/time/StutterReader.h"

#include <cmath>

namespace
{
// Slightly above 1, so that rounding in a rate of 1 does not leave the direct path.
constexpr float stutterFastPathRate = 1.0001f;
constexpr float outputLimit = 100.0f;

// False for NaN as well, since every comparison with NaN fails.
bool withinLimit (float v) noexcept { return std::abs (v) <= outputLimit; }
} // namespace

void StutterReader::prepare (double newSampleRate)
{
    fraction = 0.0f;
    if (newSampleRate != 0.0)
    {
        sampleRate = (float) newSampleRate;
        setRate (1.0f);
        reset();
    }
}

void StutterReader::setRate (float x)
{
    if (x == designedRate)
        return;

    designedRate = x;
    if (sampleRate <= 0.0f)
        return;

    // The cut-off falls on both sides of rate 1: at 48000 Hz, rates of 2 and 0.5 both give 12000
    // Hz.
    const auto frequency = sampleRate * (x > 1.0f ? 0.5f / x : 0.5f * x);

    // At half the sample rate the bilinear low-pass degenerates (its pole reaches the unit circle): pass through.
    std::array<float, 4> coefficients { 1.0f, 0.0f, 1.0f, 0.0f };
    if (frequency > 0.0f && frequency < sampleRate * 0.5f)
        coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeFirstOrderLowPass (sampleRate, frequency);

    // Writes into the existing coefficient objects, so the filters keep their running state when
    // the rate changes.
    for (auto& f : lowpass)
        *f.coefficients = coefficients;
}

void StutterReader::reset()
{
    fraction = 0.0f;
    previous.fill (0.0f);
    current.fill (0.0f);
    for (auto& f : lowpass)
        f.reset();
}

void StutterReader::consume (const float* source, int channel, int index) noexcept
{
    auto sample = source[index];
    if (antiAlias)
        sample = lowpass[(size_t) channel].processSample (sample);
    // The older sample must be saved before current is overwritten; read interpolates between the
    // two.
    previous[(size_t) channel] = current[(size_t) channel];
    current[(size_t) channel] = sample;
}

// stop is exclusive and must not lie behind index in the direction dir, or the walk runs to the
// end of the source. Every channel starts at the same index, so the returned position holds for
// all of them.
int StutterReader::stepThrough (const juce::AudioBuffer<float>& source, int channels, int index, int stop, int dir) noexcept
{
    const auto length = source.getNumSamples();
    int reached = index;
    for (int j = 0; j < channels; ++j)
    {
        const auto* src = source.getReadPointer (j);
        reached = index;
        while (reached != stop && reached >= 0 && reached < length)
        {
            consume (src, j, reached);
            reached += dir;
        }
    }
    return reached;
}

float StutterReader::read (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& output,
                           const juce::Array<float>& rates, float startPosition)
{
    const auto length = source.getNumSamples();
    const auto channels = juce::jmin (maxChannels, source.getNumChannels(), output.getNumChannels());
    const auto numSamples = juce::jmin (rates.size(), output.getNumSamples());
    auto rateAt = [&rates] (int k) noexcept {
        const auto r = rates.getUnchecked (k);
        return std::isfinite (r) ? r : 0.0f; // a non-finite rate stands still
    };

    auto x = std::isfinite (startPosition) ? startPosition : 0.0f;
    const auto firstForward = numSamples == 0 || rateAt (0) >= 0.0f;
    // Begins at the neighbour ahead. The one behind is already in current, left there by the end
    // of the previous call.
    int index = (int) (firstForward ? std::ceil (x) : std::floor (x));
    float lastRate = 0.0f;

    for (int k = 0; k < numSamples; ++k)
    {
        const auto r = rateAt (k);
        lastRate = r;
        const auto forward = r >= 0.0f;

        // Small drifts keep the present filter, and rates close to standstill do not redesign it.
        if (std::abs (designedRate - r) >= 0.005f && std::abs (r) >= 0.01f)
            setRate (std::abs (r));

        // Measured from the far neighbour towards the near one. At 2.25 it is 0.25 going forward,
        // from sample 2 to 3, and 0.75 going backward, from 3 to 2.
        fraction = std::fmod (x, 1.0f);
        if (! forward)
            fraction = 1.0f - fraction;

        const auto near = (int) (forward ? std::ceil (x) : std::floor (x));
        const auto far = (int) (forward ? std::floor (x) : std::ceil (x));
        const auto dir = forward ? 1 : -1;

        if (designedRate > stutterFastPathRate)
            index = stepThrough (source, channels, index, near + dir, dir);

        for (int j = 0; j < channels; ++j)
        {
            if (designedRate <= stutterFastPathRate)
            {
                // Outside the source this channel adds nothing and keeps its history.
                if (near < 0 || near >= length || far < 0 || far >= length)
                    continue;
                const auto* src = source.getReadPointer (j);
                previous[(size_t) j] = src[far];
                current[(size_t) j] = src[near];
            }

            auto v = previous[(size_t) j] + (current[(size_t) j] - previous[(size_t) j]) * fraction;
            if (! withinLimit (v))
                v = 0.0f;

            // At low rates the filter runs on the interpolated output; at high rates consume has
            // already filtered the source.
            if (antiAlias && designedRate <= stutterFastPathRate)
            {
                v = lowpass[(size_t) j].processSample (v);
                previous[(size_t) j] = current[(size_t) j];
                current[(size_t) j] = v;
                if (! withinLimit (v))
                {
                    reset();
                    v = 0.0f;
                }
            }

            // Adds to what is there, so the caller clears the output first if it wants the result
            // alone.
            output.getWritePointer (j)[k] += v;
        }

        x += r;
    }

    if (designedRate > stutterFastPathRate && lastRate != 0.0f)
    {
        const auto forward = lastRate > 0.0f;
        const auto whole = x == std::floor (x);
        // Consumes up to the sample just behind the next position: 512 for 512.25, but 511 for
        // exactly 512, because the next call begins by consuming 512 itself.
        const auto target = (int) (forward ? (whole ? x - 1.0f : std::floor (x)) : (whole ? x + 1.0f : std::ceil (x)));
        const auto dir = forward ? 1 : -1;
        stepThrough (source, channels, index, target + dir, dir);
    }

    return x;
}
