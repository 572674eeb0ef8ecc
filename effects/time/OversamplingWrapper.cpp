/*
 * Shapes audio at a raised sample rate so that the added harmonics have room above the audible
 * range before the signal is brought back down. One lock covers preparing, changing mode and
 * processing, because all three touch the same oversampler.
 */
#include "effects/time/OversamplingWrapper.h"

void OversamplingWrapper::prepare (double sampleRate, int blockSize)
{
    juce::ignoreUnused (sampleRate);
    const juce::ScopedLock sl (lock);

    preparedChannels = juce::jmax (1, numChannels);
    // The factor is an exponent: 2 means 2^2 = 4 times the rate, so 44.1 kHz runs at 176.4 kHz.
    oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
        (size_t) preparedChannels, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    oversampler->initProcessing ((size_t) juce::jmax (0, blockSize));
    preparedBlockSize = blockSize;
}

void OversamplingWrapper::setMode (int newMode)
{
    const juce::ScopedLock sl (lock);
    mode = newMode;
    if (oversampler != nullptr)
        oversampler->reset();
}

// The even curves leave out the Chebyshev constants, so silence stays at 0. Only a full-scale sine
// gives a pure harmonic: at amplitude 0.5, mode 3 turns cos t into -1.125 cos t + 0.125 cos 3t.
float OversamplingWrapper::shape (int shaperMode, float x) noexcept
{
    const auto x2 = x * x;
    switch (shaperMode)
    {
        case 2: return 2.0f * x2;
        case 3: return x * (4.0f * x2 - 3.0f);
        case 4: return x2 * (8.0f * x2 - 8.0f);
        case 5: return x * (x2 * (16.0f * x2 - 20.0f) + 5.0f);
        default: return x;
    }
}

namespace
{
// With the mode as a template argument, the switch in shape can be resolved at compile time
// instead of for each sample.
template <int Mode>
void shapeBlock (juce::dsp::AudioBlock<float>& block) noexcept
{
    for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
    {
        auto* samples = block.getChannelPointer (ch);
        for (size_t i = 0; i < block.getNumSamples(); ++i)
            samples[i] = OversamplingWrapper::shape (Mode, samples[i]);
    }
}
} // namespace

void OversamplingWrapper::process (juce::AudioBuffer<float>& buffer)
{
    const juce::ScopedLock sl (lock);

    if (oversampler == nullptr || mode < 2 || mode > 5)
        return;

    const auto numSamples = buffer.getNumSamples();
    const auto channels = juce::jmin (buffer.getNumChannels(), preparedChannels);
    if (numSamples <= 0 || channels <= 0)
        return;

    if (numSamples > preparedBlockSize)
    {
        oversampler->initProcessing ((size_t) numSamples);
        preparedBlockSize = numSamples;
    }

    // The block refers to the buffer's own memory, so processSamplesDown writes the result
    // straight into it.
    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) channels, (size_t) numSamples);
    auto up = oversampler->processSamplesUp (block);

    switch (mode)
    {
        case 2: shapeBlock<2> (up); break;
        case 3: shapeBlock<3> (up); break;
        case 4: shapeBlock<4> (up); break;
        default: shapeBlock<5> (up); break;
    }

    oversampler->processSamplesDown (block);
}
