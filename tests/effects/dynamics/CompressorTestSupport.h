#pragma once

#include "effects/dynamics/CompressorProcessor.h"
#include "framework/MidiParam.h"
#include "web/API_Adaptor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

// Rendering and level helpers shared by the compressor tests.
namespace comptest
{
using Signal = std::function<float (int channel, int index)>;

inline float dbToGain (double dB) { return (float) std::pow (10.0, dB / 20.0); }
inline double gainToDb (double g) { return 20.0 * std::log10 (g); }

// A sine at a peak level in dBFS, starting at phase 0.
inline Signal sineAt (double dB, double hz = 1000.0, double rate = 48000.0)
{
    const auto a = dbToGain (dB);
    return [a, hz, rate] (int, int i) { return a * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate); };
}

// Feeds numSamples of the signal through the processor's processBlock in blocks and returns the output.
inline juce::AudioBuffer<float> render (juce::AudioProcessor& processor, const Signal& input, int numSamples,
                                        int numChannels = 2, int blockSize = 512, int firstIndex = 0)
{
    juce::AudioBuffer<float> out (numChannels, numSamples);
    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto n = juce::jmin (blockSize, numSamples - start);
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), numChannels, n);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < n; ++i)
                view.setSample (c, i, input (c, firstIndex + start + i));
        midi.clear();
        processor.processBlock (view, midi);
        for (int c = 0; c < numChannels; ++c)
            out.copyFrom (c, start, view, c, 0, n);
    }
    return out;
}

// Peak dBFS of one channel over the last `seconds` of the buffer.
inline double tailPeakDb (const juce::AudioBuffer<float>& out, int channel, double rate = 48000.0, double seconds = 0.2)
{
    const auto length = (int) (seconds * rate);
    return gainToDb (out.getMagnitude (channel, out.getNumSamples() - length, length));
}

struct CompressorFixture : ::testing::Test
{
    CompressorFixture()
    {
        API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
        compressor = std::make_unique<CompressorProcessor>();
        set (CompressorProcessor::enableEqIndex, 0.0f);
    }

    MidiParam& param (int index) { return *compressor->params[index]; }
    void set (int index, float plain) { param (index).setPlainValue (plain); }

    void prepare (double rate = 48000.0, int blockSize = 512)
    {
        compressor->setRateAndBufferSizeDetails (rate, blockSize);
        compressor->prepareToPlay (rate, blockSize);
    }

    // Output peak in dBFS of channel 0 after 1 s of a 1 kHz sine at the given level on both channels.
    double steadyPeak (double inputDb, int channel = 0)
    {
        prepare();
        const auto out = render (*compressor, sineAt (inputDb), 60000);
        return tailPeakDb (out, channel);
    }

    std::unique_ptr<CompressorProcessor> compressor;
};
} // namespace comptest
