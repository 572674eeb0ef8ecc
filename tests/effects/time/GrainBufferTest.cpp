/*
 * Checks a ring buffer that holds grains until they are rendered. The sources are constant, so
 * what render() puts out shows the window shape or the gain directly. Rendering works in place on
 * the caller's block: audio already there is scaled by the gain, and grains come out even over a
 * cleared block.
 */
#include "effects/time/GrainBuffer.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
juce::AudioBuffer<float> constantSource (int n, float value = 1.0f)
{
    juce::AudioBuffer<float> source (2, n);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (source.getWritePointer (ch), value, n);
    return source;
}

bool isSilent (const juce::AudioBuffer<float>& buffer)
{
    return buffer.getMagnitude (0, buffer.getNumSamples()) == 0.0f;
}
} // namespace

TEST (GrainBuffer, GrainFadesOutLinearlyAndIsReadOnce)
{
    GrainBuffer grains;
    EXPECT_EQ (grains.getWindowLength(), 2000);
    EXPECT_EQ (grains.getRing().getNumSamples(), 20000);

    const auto source = constantSource (5000);
    grains.addGrain (100.0, source, 1.0f, 1.0f);

    juce::AudioBuffer<float> out (2, 2000);
    out.clear();
    grains.render (out);
    // The fade divides by 1999, not 2000, so sample 0 is 1 and sample 1999, the last of the
    // window, reaches 0.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 2000; ++i)
            ASSERT_NEAR (out.getSample (ch, i), 1.0 - i / 1999.0, 1.0e-6) << "sample " << i;

    out.clear();
    grains.render (out);
    EXPECT_TRUE (isSilent (out));
}

TEST (GrainBuffer, RejectedGrainsAddNothing)
{
    const auto source = constantSource (5000);
    struct Case
    {
        const char* name;
        double position;
        float gain, rate;
    };
    // Each case differs from an accepted grain (position 100, gain 1, rate 1) in one argument, so
    // a failure points at the check for that argument.
    const Case cases[] = {
        { "30 before the end", 4970.0, 1.0f, 1.0f },
        { "before the start", -1.0, 1.0f, 1.0f },
        { "at the end", 5000.0, 1.0f, 1.0f },
        { "too quiet", 100.0, 0.00009f, 1.0f },
        { "too slow", 100.0, 1.0f, 0.0009f },
        { "not a number", std::nan (""), 1.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        GrainBuffer grains;
        grains.addGrain (c.position, source, c.gain, c.rate);
        EXPECT_TRUE (isSilent (grains.getRing())) << c.name;
    }
}

TEST (GrainBuffer, GainRampsBackInDecibelsOverOneWindow)
{
    GrainBuffer grains;
    grains.prepare (500);
    const int w = grains.getWindowLength();
    grains.setGainDb (-100.0f);

    auto out = constantSource (2 * w);
    grains.render (out);

    auto gainOf = [] (double dB) { return dB <= -100.0 ? 0.0 : std::pow (10.0, dB / 20.0); };
    for (int i = 0; i < w; ++i)
    {
        // The two bounds leave open whether the gain steps before or after a sample. With w = 500
        // and i = 250 they are -50 dB and -49.8 dB, or 0.00316 and 0.00324.
        const auto low = gainOf (-100.0 + 100.0 * i / w);
        const auto high = gainOf (-100.0 + 100.0 * (i + 1) / w);
        ASSERT_GE (out.getSample (0, i), low - 1.0e-6) << i;
        ASSERT_LE (out.getSample (0, i), high + 1.0e-6) << i;
    }
    for (int i = w; i < 2 * w; ++i)
        ASSERT_EQ (out.getSample (1, i), 1.0f) << i;
}

TEST (GrainBuffer, PrepareSizesTheRingToTenWindows)
{
    GrainBuffer grains;
    // A grain goes in first, so the silence checked below shows that prepare() clears the ring.
    grains.addGrain (0.0, constantSource (5000), 1.0f, 1.0f);
    grains.prepare (500);
    EXPECT_EQ (grains.getRing().getNumChannels(), 2);
    EXPECT_EQ (grains.getRing().getNumSamples(), 5000);
    EXPECT_TRUE (isSilent (grains.getRing()));

    // A window of 0 is ignored: the length and the ring stay as they were.
    grains.prepare (0);
    EXPECT_EQ (grains.getWindowLength(), 500);
    EXPECT_EQ (grains.getRing().getNumSamples(), 5000);
}

TEST (GrainBuffer, GrainsAndReadOutAllocateNothing)
{
    GrainBuffer grains;
    grains.prepare (2000);
    const auto source = constantSource (8000);
    juce::AudioBuffer<float> out (2, 512);
    out.clear();

    // Source and output are created before the counted part; the rate changes sign from block to
    // block so that both directions are covered.
    EXPECT_EQ (ql::test::countAllocations ([&] {
                   for (int block = 0; block < 20; ++block)
                   {
                       grains.addGrain (100.0 + block * 37.0, source, 0.5f, block % 2 == 0 ? 1.5f : -0.75f);
                       grains.setGainDb (-6.0f);
                       grains.render (out);
                   }
               }),
               0u);
}
