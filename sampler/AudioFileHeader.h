#pragma once

#include <juce_core/juce_core.h>

// What the header of a WAV (RIFF, RF64) or AIFF (AIFF, AIFC) file declares, read straight from the file
// before any decoder sizes anything from it. Other formats give found = false.
struct AudioFileHeader
{
    bool found = false;         // the file is a WAV or AIFF file whose format chunk was read
    int numChannels = 0;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    juce::int64 dataBytes = 0;  // declared size of the sample data
    juce::int64 dataOffset = 0; // where the sample data begins in the file
    juce::int64 fileBytes = 0;

    // Frames x frame size as the header declares them.
    juce::int64 declaredFrameBytes (juce::int64 frames) const noexcept
    {
        return frames * (juce::int64) numChannels * (juce::int64) ((bitsPerSample + 7) / 8);
    }

    static AudioFileHeader read (const juce::File& file);
};
