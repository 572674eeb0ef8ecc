/*
 * Renders test signals through a processor or a plain block function and measures the result. A
 * signal is a function of channel and absolute sample index, so a sine runs on without a seam from
 * block to block. Both renderers fill a block, have it processed in place and append it to one
 * long buffer. The sine response builds on the block function form; a processor is prepared once
 * and wrapped as such a function. The tone is then correlated against sine and cosine counted from
 * sample 0, like the input, so the measured phase is the shift itself.
 */
#include "support/ProcessorTestHelpers.h"

#include <cmath>

namespace ql::test
{
SignalFn silence()
{
    return [] (int, int64_t) { return 0.0f; };
}

SignalFn sine (double frequency, double sampleRate, float amplitude)
{
    return [=] (int, int64_t n) {
        return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) n / sampleRate);
    };
}

SignalFn whiteNoise (juce::uint32 seed, float amplitude)
{
    // Copies of the returned function share this one generator. Its values follow the order of the
    // calls, not the channel or index: channels get different noise, and a second render with the
    // same function continues the sequence instead of repeating it.
    auto random = std::make_shared<juce::Random> ((juce::int64) seed);
    return [=] (int, int64_t) { return amplitude * (random->nextFloat() * 2.0f - 1.0f); };
}

namespace
{
void fillBlock (juce::AudioBuffer<float>& block, const SignalFn& input, int64_t start)
{
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (ch, i, input (ch, start + i));
}
} // namespace

juce::AudioBuffer<float> renderOffline (juce::AudioProcessor& processor, const SignalFn& input, const RenderSettings& s)
{
    if (s.prepare)
    {
        // prepareToPlay does not store the rate and block size itself; without this call the
        // processor's getSampleRate() and getBlockSize() would not report them.
        processor.setRateAndBufferSizeDetails (s.sampleRate, s.blockSize);
        processor.prepareToPlay (s.sampleRate, s.blockSize);
    }

    // The block must be wide enough for the processor's buses even when the test wants fewer
    // channels. With 2 signal channels and 4 inputs, channels 2 and 3 are handed over silent.
    const int channels = juce::jmax (s.numChannels, processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> out (s.numChannels, s.blockSize * s.numBlocks);
    juce::AudioBuffer<float> block (channels, s.blockSize);
    juce::MidiBuffer midi;

    for (int b = 0; b < s.numBlocks; ++b)
    {
        block.clear();
        // Refers to the block's own memory, so the signal lands in the first numChannels channels
        // and the others keep the zeros from clear().
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), s.numChannels, s.blockSize);
        fillBlock (view, input, (int64_t) b * s.blockSize);
        midi.clear();
        processor.processBlock (block, midi);
        for (int ch = 0; ch < s.numChannels; ++ch)
            out.copyFrom (ch, b * s.blockSize, block, ch, 0, s.blockSize);
    }
    return out;
}

juce::AudioBuffer<float> renderOffline (const std::function<void (juce::AudioBuffer<float>&)>& process, const SignalFn& input,
                                        const RenderSettings& s)
{
    juce::AudioBuffer<float> out (s.numChannels, s.blockSize * s.numBlocks);
    juce::AudioBuffer<float> block (s.numChannels, s.blockSize);
    for (int b = 0; b < s.numBlocks; ++b)
    {
        // No clear() is needed here: the signal overwrites each sample of the block.
        fillBlock (block, input, (int64_t) b * s.blockSize);
        process (block);
        for (int ch = 0; ch < s.numChannels; ++ch)
            out.copyFrom (ch, b * s.blockSize, block, ch, 0, s.blockSize);
    }
    return out;
}

ToneMeasure measureTone (const float* samples, int numSamples, double frequency, double sampleRate, int startSample)
{
    // Over whole periods a constant offset and the double frequency term cancel out. For 441 Hz at
    // 48000 Hz, 24000 samples hold 220.5 periods, so 220 are used: 23946 samples. With less than
    // one period, all the remaining samples are taken.
    const double periods = std::floor ((double) (numSamples - startSample) * frequency / sampleRate);
    const int length = periods >= 1.0 ? (int) std::round (periods * sampleRate / frequency) : numSamples - startSample;
    double re = 0.0, im = 0.0;
    const double w = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    for (int i = 0; i < length; ++i)
    {
        const auto n = (double) (startSample + i);
        re += samples[startSample + i] * std::sin (w * n);
        im += samples[startSample + i] * std::cos (w * n);
    }
    ToneMeasure m;
    // A sine of amplitude A correlates to A * length / 2, hence the factor 2. With no samples left
    // the sums are 0 and the magnitude is 0, not a division by zero.
    m.magnitude = 2.0 * std::sqrt (re * re + im * im) / (double) juce::jmax (1, length);
    m.phase = std::atan2 (im, re); // phase relative to sin (w n)
    return m;
}

namespace
{
ToneResponse responseFrom (const juce::AudioBuffer<float>& out, double frequency, double sampleRate, double settleSeconds,
                           int channel, float amplitude)
{
    const int start = (int) (settleSeconds * sampleRate);
    const auto m = measureTone (out.getReadPointer (channel), out.getNumSamples(), frequency, sampleRate, start);
    ToneResponse r;
    r.gain = m.magnitude / amplitude;
    // The floor of -300 dB stands in for minus infinity when the gain is 0.
    r.gainDb = juce::Decibels::gainToDecibels (r.gain, -300.0);
    r.phase = std::remainder (m.phase, juce::MathConstants<double>::twoPi);
    return r;
}
} // namespace

ToneResponse measureSineResponse (juce::AudioProcessor& processor, double frequency, double sampleRate, int blockSize,
                                  double seconds, double settleSeconds, int channel)
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    juce::MidiBuffer midi;
    return measureSineResponse ([&] (juce::AudioBuffer<float>& block) {
        // Events the processor left in the buffer must not come back as input of the next block.
        midi.clear();
        processor.processBlock (block, midi);
    }, frequency, sampleRate, blockSize, seconds, settleSeconds, channel);
}

ToneResponse measureSineResponse (const std::function<void (juce::AudioBuffer<float>&)>& process, double frequency,
                                  double sampleRate, int blockSize, double seconds, double settleSeconds, int channel)
{
    RenderSettings s;
    s.sampleRate = sampleRate;
    s.blockSize = blockSize;
    // Rounded up to whole blocks: 1 s at 48000 Hz in blocks of 512 is 93.75, so 94 blocks or 48128
    // samples. The time must exceed settleSeconds, or nothing is left to measure.
    s.numBlocks = (int) std::ceil (seconds * sampleRate / blockSize);
    const float amplitude = 0.25f;
    const auto out = renderOffline (process, sine (frequency, sampleRate, amplitude), s);
    return responseFrom (out, frequency, sampleRate, settleSeconds, channel, amplitude);
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}

float peakOf (const juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        peak = juce::jmax (peak, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));
    return peak;
}
} // namespace ql::test
