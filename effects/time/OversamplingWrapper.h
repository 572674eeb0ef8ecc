#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>

// Runs a block through 4x oversampling, replaces every oversampled sample by one Chebyshev harmonic shaper
// (mode 2: 2x^2, 3: 4x^3 - 3x, 4: 8x^4 - 8x^2, 5: 16x^5 - 20x^3 + 5x) and brings it back down. Any other
// mode, or a wrapper never prepared, leaves the audio untouched. The oversampler's latency is not compensated.
class OversamplingWrapper
{
public:
    OversamplingWrapper() = default;

    // Builds a new oversampler for numChannels channels and block sizes up to blockSize.
    void prepare (double sampleRate, int blockSize);

    // In place. Blocks up to the prepared size go through as they are; a larger block re-initialises the
    // oversampler (which allocates). Channels beyond numChannels are left alone.
    void process (juce::AudioBuffer<float>& buffer);

    // Sets the shaper and clears the oversampler's filter state.
    void setMode (int newMode);
    int getMode() const noexcept { return mode; }

    static float shape (int mode, float x) noexcept;

    int numChannels = 2;

private:
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    int mode = 0;
    juce::CriticalSection lock;
    int preparedBlockSize = -1;
    int preparedChannels = 0; // channels the current oversampler was built for
};
