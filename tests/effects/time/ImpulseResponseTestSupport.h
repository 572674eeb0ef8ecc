#pragma once

#include "effects/time/ConvolutionProcessor.h"
#include "framework/MySharedData.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>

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
} // namespace irtest
