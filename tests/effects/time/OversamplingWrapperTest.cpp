/*
 * Feeds 100 Hz sines at 48 kHz through OversamplingWrapper and compares the output with a formula,
 * with the input or with the output of a second wrapper. preparedWrapper sets the mode and then
 * prepares, and processInBlocks cuts the signal into blocks that the wrapper overwrites in place.
 * Comparisons between two runs are bit-exact, while the harmonic check allows a small tolerance
 * and has to account for the delay of the oversampling filters.
 */
#include "effects/time/OversamplingWrapper.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double frequency = 100.0;

juce::AudioBuffer<float> sineBuffer (int numSamples, int channels = 2, int offset = 0)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (i + offset) / sampleRate));
    return buffer;
}

// Runs signal through the wrapper in blocks of the given sizes (cycled) and returns the output.
juce::AudioBuffer<float> processInBlocks (OversamplingWrapper& wrapper, const juce::AudioBuffer<float>& signal,
                                          const std::vector<int>& blockSizes)
{
    // The copy keeps signal intact, because the wrapper writes its result over the samples it
    // reads.
    juce::AudioBuffer<float> output (signal);
    int start = 0;
    for (size_t b = 0; start < output.getNumSamples(); ++b)
    {
        // The size list must not be empty. The last block is cut to what is left: 1536 samples in
        // sizes 512, 256, 100, 512, 37 reach 1417 after one cycle, so the sixth block has 119
        // samples.
        const auto n = std::min (blockSizes[b % blockSizes.size()], output.getNumSamples() - start);
        // Only refers to the memory of output, so processing the block changes output itself.
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, n);
        wrapper.process (block);
        start += n;
    }
    return output;
}

double juceLatency()
{
    // Factor 2 means two doublings, so four times the rate. The last argument leaves the latency
    // fractional instead of padding it to whole samples.
    juce::dsp::Oversampling<float> reference (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    return (double) reference.getLatencyInSamples();
}

std::unique_ptr<OversamplingWrapper> preparedWrapper (int mode, int blockSize)
{
    auto wrapper = std::make_unique<OversamplingWrapper>();
    wrapper->setMode (mode);
    wrapper->prepare (sampleRate, blockSize);
    return wrapper;
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int numSamples)
{
    // Exact comparison: a single differing bit pattern with another value fails, and so does a
    // NaN. b needs at least the channels of a.
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < numSamples; ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return false;
    return true;
}
} // namespace

TEST (OversamplingWrapper, ShapersGiveTheirChebyshevHarmonics)
{
    const auto latency = juceLatency();
    EXPECT_NEAR (latency, 4.43, 0.05);

    struct Case
    {
        int mode;
        std::function<double (double)> expected;
    };
    // With s = sin t, the third Chebyshev polynomial 4s^3 - 3s is -sin 3t. The even ones are
    // shifted so that silence stays at 0: the second is -1 at s = 0, hence the 1 added to -cos 2t.
    const Case cases[] = {
        { 2, [] (double t) { return 1.0 - std::cos (2.0 * t); } },
        { 3, [] (double t) { return -std::sin (3.0 * t); } },
        { 4, [] (double t) { return std::cos (4.0 * t) - 1.0; } },
        { 5, [] (double t) { return std::sin (5.0 * t); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        auto wrapperOwner = preparedWrapper (c.mode, 512);
        auto& wrapper = *wrapperOwner;
        const auto output = processInBlocks (wrapper, sineBuffer (8192 + 2048), { 512 });

        double worst = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 8192; n < 8192 + 2048; ++n)
            {
                // Output sample n answers the input from latency samples earlier, so n = 8192 is
                // compared at about 8187.57. The 8192 samples before it let the filters settle.
                const auto theta = juce::MathConstants<double>::twoPi * frequency * (n - latency) / sampleRate;
                worst = std::max (worst, std::abs (output.getSample (ch, n) - c.expected (theta)));
            }
        EXPECT_LT (worst, 1.0e-3);
    }
}

TEST (OversamplingWrapper, OtherModesAndUnpreparedWrappersPassAudioThrough)
{
    const auto input = sineBuffer (1024);
    for (int mode : { 0, 1, 6 })
    {
        auto wrapperOwner = preparedWrapper (mode, 512);
        auto& wrapper = *wrapperOwner;
        EXPECT_TRUE (identical (processInBlocks (wrapper, input, { 512 }), input, 1024)) << mode;
    }

    OversamplingWrapper unprepared;
    // Mode 3 shapes the signal once prepared, so an unchanged output here comes from the missing
    // prepare.
    unprepared.setMode (3);
    EXPECT_TRUE (identical (processInBlocks (unprepared, input, { 512 }), input, 1024));
}

TEST (OversamplingWrapper, SmallerBlocksMatchFullBlocksWithoutAllocating)
{
    const auto input = sineBuffer (1536);

    auto referenceOwner = preparedWrapper (3, 512);
    auto& reference = *referenceOwner;
    const auto expected = processInBlocks (reference, input, { 512 });

    auto varyingOwner = preparedWrapper (3, 512);
    auto& varying = *varyingOwner;
    const auto output = processInBlocks (varying, input, { 512, 256, 100, 512, 37 });

    EXPECT_TRUE (identical (output, expected, 1417));

    // The blocks themselves: processing allocates nothing.
    juce::AudioBuffer<float> block (2, 512);
    // Filled outside the counted lambda, because sineBuffer itself allocates.
    block.makeCopyOf (sineBuffer (512));
    EXPECT_EQ (ql::test::countAllocations ([&] {
                   for (int n : { 512, 256, 100, 512, 37 })
                   {
                       juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, 0, n);
                       varying.process (view);
                   }
               }),
               0u);
}

TEST (OversamplingWrapper, LargerBlockIsProcessed)
{
    const auto input = sineBuffer (1024);

    auto grownOwner = preparedWrapper (3, 512);
    auto& grown = *grownOwner;
    const auto output = processInBlocks (grown, input, { 1024 });

    auto referenceOwner = preparedWrapper (3, 1024);
    auto& reference = *referenceOwner;
    EXPECT_TRUE (identical (output, processInBlocks (reference, input, { 1024 }), 1024));
    // Rules out that both wrappers merely passed the block through.
    EXPECT_FALSE (identical (output, input, 1024));
}

TEST (OversamplingWrapper, ExtraChannelsAreLeftAlone)
{
    const auto input = sineBuffer (512, 3);
    auto wrapperOwner = preparedWrapper (3, 512);
    auto& wrapper = *wrapperOwner;
    const auto output = processInBlocks (wrapper, input, { 512 });
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (output.getSample (2, i), input.getSample (2, i));
    EXPECT_NE (output.getSample (0, 100), input.getSample (0, 100));
}
