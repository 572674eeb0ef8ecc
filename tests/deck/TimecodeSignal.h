#pragma once

#include "deck/VinylTracker.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <iterator>
#include <vector>

namespace ql::test
{
// The timecode formats' carriers in Hz, by type (the vinyl panel's list index); the sign is the channel order
// that counts as forward. Written out here from the records themselves ("mixvibes" carries 1300 Hz, "traktor
// MKII" 2500 Hz), not read from the tracker under test.
inline double timecodeCarrier (int type)
{
    constexpr double carriers[] = { 0.0, 1200.0, -2000.0, -2500.0, 1200.0, -1000.0, 1300.0, 3000.0 };
    return type >= 0 && type < (int) std::size (carriers) ? carriers[type] : 0.0;
}

// A timecode record as the turntable plays it: a stereo quadrature sine. Forward on a format with a positive
// carrier, the right channel leads the left by a quarter period (L = sin, R = cos); with a negative carrier it
// lags (R = -cos). Reverse play swaps the order.
struct Timecode
{
    int type = 1;
    double sampleRate = 44100.0;
    double pitch = 1.0; // 1.03: the record turns 3 % fast
    bool reverse = false;
    float amplitude = 0.5f; // -6 dBFS

    double frequency() const { return std::abs (timecodeCarrier (type)) * pitch; }
    float rightSign() const
    {
        const bool rightLeads = (timecodeCarrier (type) > 0.0) != reverse;
        return rightLeads ? 1.0f : -1.0f;
    }

    // Channel 0 (left) or 1 (right) at absolute sample n.
    float sample (int channel, juce::int64 n) const
    {
        const double phase = juce::MathConstants<double>::twoPi * frequency() * (double)n / sampleRate;
        return channel == 0 ? amplitude * (float)std::sin (phase) : amplitude * rightSign() * (float)std::cos (phase);
    }

    // Writes samples [start, start + count) into channels first and first + 1 of block.
    void fill (juce::AudioBuffer<float>& block, juce::int64 start, int first = 0) const
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (first + c, i, sample (c, start + i));
    }
};

// Runs the tracker over `seconds` of the signal in blocks and returns every speed value it produced.
template <typename Signal>
std::vector<float> trackSpeeds (VinylTracker& tracker, const Signal& signal, double sampleRate, double seconds,
                                juce::int64 start = 0, int blockSize = 512)
{
    std::vector<float> speeds;
    const auto total = (juce::int64)std::llround (seconds * sampleRate);
    juce::AudioBuffer<float> block (2, blockSize);
    for (juce::int64 done = 0; done < total; done += blockSize)
    {
        const int n = (int)std::min<juce::int64> (blockSize, total - done);
        block.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                block.setSample (c, i, signal (c, start + done + i));
        tracker.process (block.getArrayOfWritePointers(), n);
        const auto& out = tracker.getSpeedBuffer();
        speeds.insert (speeds.end(), out.begin(), out.end());
    }
    return speeds;
}
} // namespace ql::test
