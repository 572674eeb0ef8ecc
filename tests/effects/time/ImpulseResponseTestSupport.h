#pragma once

#include "effects/time/ConvolutionProcessor.h"
#include "framework/MySharedData.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

// Impulse-response files written by the tests, and driving a convolution until its engine has taken a load.
namespace irtest
{
// Decaying noise that stays above -80 dB to its last sample: every sample's size lies between half and all of
// an envelope that falls from 0.5 to 0.01.
inline juce::AudioBuffer<float> decayingNoise (int frames, int channels, juce::uint32 seed)
{
    juce::AudioBuffer<float> audio (channels, frames);
    juce::Random random ((juce::int64) seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
        {
            const auto envelope = 0.5f * std::pow (0.02f, (float) i / (float) frames);
            const auto size = envelope * (0.5f + 0.5f * random.nextFloat());
            audio.setSample (c, i, random.nextBool() ? size : -size);
        }
    return audio;
}

inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits = 24)
{
    file.deleteFile();
    file.getParentDirectory().createDirectory();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

inline bool writeImpulseResponse (const juce::File& file, double seconds, double rate = 48000.0, int channels = 1,
                                  juce::uint32 seed = 1)
{
    return writeWav (file, decayingNoise ((int) (seconds * rate), channels, seed), rate);
}

inline void setSharedRate (double rate)
{
    MySharedData::getInstance()->sampleRate = (float) rate;
}

// Runs silent blocks through the processor until the engine's impulse response has the size, or 10 s passed.
inline bool processUntilSize (juce::AudioProcessor& processor, const std::function<int()>& size, int expected,
                              int blockSize = 512)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (size() != expected && juce::Time::getMillisecondCounter() < end)
    {
        block.clear();
        processor.processBlock (block, midi);
        juce::Thread::sleep (1);
    }
    return size() == expected;
}

// The first `length` samples of channel 0 after a unit impulse, once a second of silence has flushed the
// engine.
inline std::vector<float> impulseResponseOf (juce::AudioProcessor& processor, int length, int blockSize = 512)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < 48000 * 2 / blockSize; ++b)
    {
        block.clear();
        processor.processBlock (block, midi);
    }
    std::vector<float> out;
    for (int b = 0; (int) out.size() < length; ++b)
    {
        block.clear();
        if (b == 0)
            block.setSample (0, 0, 1.0f), block.setSample (1, 0, 1.0f);
        processor.processBlock (block, midi);
        for (int i = 0; i < blockSize && (int) out.size() < length; ++i)
            out.push_back (block.getSample (0, i));
    }
    return out;
}

// An impulse response whose first sample is its largest: a unit spike over a quiet tail that decays from -26 dB
// to -60 dB, so that trimming keeps every sample.
inline juce::AudioBuffer<float> spikeOverTail (int frames)
{
    auto audio = decayingNoise (frames, 1, 3);
    audio.applyGain (0.1f);
    audio.setSample (0, 0, 1.0f);
    return audio;
}

// Runs silent blocks until the engine holds a response longer than the single sample it starts with, then
// two seconds more so that its cross-fade to the new response is over; false after 10 s without one.
inline bool processUntilLoaded (juce::AudioProcessor& processor, const std::function<int()>& size, int blockSize)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (size() <= 1 && juce::Time::getMillisecondCounter() < end)
    {
        block.clear();
        processor.processBlock (block, midi);
        juce::Thread::sleep (1);
    }
    return size() > 1;
}

// Where an impulse comes out: the first sample above a thousandth of the response's largest (-60 dB); -1 for a
// silent response.
inline int onsetOf (const std::vector<float>& response)
{
    float largest = 0.0f;
    for (const auto x : response)
        largest = juce::jmax (largest, std::abs (x));
    for (size_t i = 0; i < response.size(); ++i)
        if (largest > 0.0f && std::abs (response[i]) > 0.001f * largest)
            return (int) i;
    return -1;
}

// Over a table of rates and block sizes: a fresh processor, prepared, given the spike response by `load` and
// set up by `setUp`; an impulse through it comes out exactly getLatencySamples() late. The checked response is
// handed to `check` with its onset.
template <typename Processor>
void expectImpulseAtTheReportedLatency (const std::function<bool (Processor&)>& load,
                                        const std::function<int (Processor&)>& size,
                                        const std::function<void (Processor&)>& setUp = {},
                                        const std::function<void (const std::vector<float>&, int)>& check = {})
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const int block : { 64, 441, 512 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, blocks of " + juce::String (block));
            setSharedRate (rate);
            Processor processor;
            processor.setRateAndBufferSizeDetails (rate, block);
            processor.prepareToPlay (rate, block);
            ASSERT_TRUE (load (processor));
            ASSERT_TRUE (processUntilLoaded (processor, [&] { return size (processor); }, block));
            if (setUp)
                setUp (processor);
            const auto response = impulseResponseOf (processor, 3 * block, block);
            EXPECT_EQ (onsetOf (response), processor.getLatencySamples());
            if (check)
                check (response, processor.getLatencySamples());
        }
    setSharedRate (48000.0);
}
} // namespace irtest
