/*
 * Turns an audio file into one checked channel of samples, or into a sentence that says why it was
 * refused. decode tests that the file exists, then what its header claims, then the samples
 * themselves, and fills the result after the last test has passed.
 */
#include "effects/time/ImpulseResponseFile.h"

#include "framework/AudioFormats.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace ImpulseResponseFile
{
namespace
{
// Uncompressed formats store every frame at a fixed size: a header that claims more frames than the file
// holds marks a truncated file.
bool claimsMoreThanItHolds (const juce::AudioFormatReader& reader, const juce::File& file)
{
    const auto format = reader.getFormatName();
    if (format != "WAV file" && format != "AIFF file")
        return false;

    // 24-bit stereo takes 6 bytes per frame, so a file of 600000 bytes can hold at most 100000
    // frames. The file size includes the header, so the bound is slightly generous and a complete
    // file passes.
    const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) ((reader.bitsPerSample + 7) / 8);
    return bytesPerFrame > 0 && reader.lengthInSamples > file.getSize() / bytesPerFrame;
}
} // namespace

juce::String decode (const juce::File& file, int maxSamples, Decoded& result)
{
    const auto name = "\"" + file.getFileName() + "\"";
    if (!file.existsAsFile())
        return "The impulse response " + name + " does not exist.";
    if (maxSamples <= 0)
        return "No impulse response can be loaded before a sample rate is known.";

    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return name + " is not an audio file that can be read.";
    if (reader->numChannels == 0 || reader->numChannels > 2)
        return name + " has " + juce::String (reader->numChannels) + " channels; an impulse response has one or two.";
    if (reader->lengthInSamples <= 0)
        return name + " holds no audio.";
    if (!std::isfinite (reader->sampleRate) || reader->sampleRate <= 0.0)
        return name + " has no valid sample rate.";
    if (claimsMoreThanItHolds (*reader, file))
        return name + " is truncated.";

    // The smaller count is picked in 64 bits before the cast, since a header may claim more frames
    // than an int can hold.
    const auto frames = (int) juce::jmin ((juce::int64) maxSamples, reader->lengthInSamples);
    juce::AudioBuffer<float> samples ((int) reader->numChannels, frames);
    samples.clear();
    if (!reader->read (&samples, 0, frames, 0, true, true))
        return name + " could not be read.";

    for (int c = 0; c < samples.getNumChannels(); ++c)
    {
        // Every decoded channel is tested although channel 0 alone is kept, so a NaN or infinity
        // in channel 1 also rejects the file.
        const auto* channel = samples.getReadPointer (c);
        for (int i = 0; i < frames; ++i)
            if (!std::isfinite (channel[i]))
                return name + " contains invalid samples.";
    }

    // The engine takes channel 0, as a mono load does.
    if (samples.getMagnitude (0, 0, frames) <= silenceThreshold)
        return name + " is silent.";

    result.samples.setSize (1, frames);
    result.samples.copyFrom (0, 0, samples, 0, 0, frames);
    result.sampleRate = reader->sampleRate;
    return {};
}
} // namespace ImpulseResponseFile
