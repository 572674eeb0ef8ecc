/*
 * Runs the circular buffer helpers on small rings and compares the samples with values worked out
 * by hand. Inputs come from bufferOf and ramp, whose values tell which channel and index a sample
 * came from, and targets are mostly filled with a marker first, so a stray write shows. Writing
 * and reading treat positions differently: a write wraps whatever position it gets, while a read
 * that starts outside the ring leaves its destination alone. The later cases cover JUCE's clear
 * flag, memory allocation and the resizing of a ring.
 */
#include <gtest/gtest.h>

#include "effects/dynamics/CircularBufferFunctions.h"
#include "support/AllocationCounter.h"
#include "support/ResidentPages.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
// Adds 100 per channel, so a mixed-up channel shows in the value: { 1, 2 } on two channels gives
// 1, 2 and 101, 102.
juce::AudioBuffer<float> bufferOf (const std::vector<float>& values, int numChannels = 1)
{
    juce::AudioBuffer<float> buffer (numChannels, (int) values.size());
    for (int ch = 0; ch < numChannels; ++ch)
        for (size_t i = 0; i < values.size(); ++i)
            buffer.setSample (ch, (int) i, values[i] + 100.0f * (float) ch);
    return buffer;
}

std::vector<float> channelOf (const juce::AudioBuffer<float>& buffer, int channel = 0)
{
    const float* data = buffer.getReadPointer (channel);
    return { data, data + buffer.getNumSamples() };
}

std::vector<float> ramp (int count, float start = 0.0f)
{
    std::vector<float> values;
    for (int i = 0; i < count; ++i)
        values.push_back (start + (float) i);
    return values;
}

// Marks samples that must not be written. The inputs and gains used with it are zero or positive,
// so no written sample can come out as -7.
constexpr float untouched = -7.0f;
} // namespace

TEST (CircularBufferFunctions, WriteCases)
{
    struct Case
    {
        const char* name;
        int ringLength;
        int position;
        std::vector<float> block;
        float startGain, endGain;
        std::vector<float> expectedRing;
    };
    const float u = untouched;
    // The gain of sample i is start + (end - start) * i / length. In the first row the gains 0,
    // 0.25, 0.5 and 0.75 land at indices 6, 7, 0 and 1. Position 11 wraps to 3, and -3 to 5. A
    // block of 20 in a ring of 8 leaves its last eight samples, with 12 at index 12 % 8 = 4. The
    // ramp spans the whole block even then, so 8 samples in a ring of 4 end with gains 4/8 to 7/8.
    const std::vector<Case> cases {
        { "wrap with ramp 0 to 1", 8, 6, { 1, 1, 1, 1 }, 0.0f, 1.0f, { 0.5f, 0.75f, u, u, u, u, 0.0f, 0.25f } },
        { "position past the end", 8, 11, { 1, 2 }, 1.0f, 1.0f, { u, u, u, 1, 2, u, u, u } },
        { "plain copy that wraps", 8, 5, { 1, 2, 3, 4, 5 }, 1.0f, 1.0f, { 4, 5, u, u, u, 1, 2, 3 } },
        { "no wrap, ramp", 8, 2, { 2, 2, 2, 2 }, 1.0f, 0.0f, { u, u, 2.0f, 1.5f, 1.0f, 0.5f, u, u } },
        { "block exactly fills the ring", 4, 1, { 1, 2, 3, 4 }, 1.0f, 1.0f, { 4, 1, 2, 3 } },
        { "block longer than the ring", 8, 0, ramp (20), 1.0f, 1.0f, { 16, 17, 18, 19, 12, 13, 14, 15 } },
        { "longer block keeps its ramp", 4, 0, { 1, 1, 1, 1, 1, 1, 1, 1 }, 0.0f, 1.0f, { 0.5f, 0.625f, 0.75f, 0.875f } },
        { "negative position", 8, -3, { 1, 2 }, 1.0f, 1.0f, { u, u, u, u, u, 1, 2, u } },
        { "gain 0 writes zeros", 4, 0, { 3, 3 }, 0.0f, 0.0f, { 0, 0, u, u } },
        { "empty block", 4, 2, {}, 1.0f, 1.0f, { u, u, u, u } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioBuffer<float> ring (1, c.ringLength);
        juce::FloatVectorOperations::fill (ring.getWritePointer (0), untouched, c.ringLength);
        const auto block = bufferOf (c.block);
        writeToCircularBuffer (ring, c.position, block, c.startGain, c.endGain);
        const auto result = channelOf (ring);
        ASSERT_EQ (result.size(), c.expectedRing.size());
        for (size_t i = 0; i < result.size(); ++i)
            EXPECT_NEAR (result[i], c.expectedRing[i], 1e-6f) << "ring index " << i;
    }
}

TEST (CircularBufferFunctions, ReadCases)
{
    struct Case
    {
        const char* name;
        int position;
        int destinationLength;
        float startGain, endGain;
        std::vector<float> expected;
    };
    const float u = untouched;
    // Positions 8 and -1 lie outside 0 to 7 and leave the marker in place. The ring's samples
    // equal their indices, so from position 6 the ramp gives 6 * 0, 7 * 0.25, 0 * 0.5 and 1 *
    // 0.75. Twenty samples from position 5 pass the ring's end three times.
    const std::vector<Case> cases {
        { "wraps once", 7, 4, 1.0f, 1.0f, { 7, 0, 1, 2 } },
        { "position equal to the length", 8, 3, 1.0f, 1.0f, { u, u, u } },
        { "negative position", -1, 3, 1.0f, 1.0f, { u, u, u } },
        { "ramp across the wrap", 6, 4, 0.0f, 1.0f, { 0.0f, 1.75f, 0.0f, 0.75f } },
        { "destination longer than the ring", 5, 20, 1.0f, 1.0f, { 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0 } },
    };
    const auto ring = bufferOf (ramp (8));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioBuffer<float> destination (1, c.destinationLength);
        juce::FloatVectorOperations::fill (destination.getWritePointer (0), untouched, c.destinationLength);
        readFromCircularBuffer (destination, ring, c.position, c.startGain, c.endGain);
        const auto result = channelOf (destination);
        for (size_t i = 0; i < result.size(); ++i)
            EXPECT_NEAR (result[i], c.expected[i], 1e-6f) << "destination index " << i;
    }
}

TEST (CircularBufferFunctions, ExtraChannelsAreLeftAlone)
{
    juce::AudioBuffer<float> ring (3, 8);
    for (int ch = 0; ch < 3; ++ch)
        juce::FloatVectorOperations::fill (ring.getWritePointer (ch), untouched, 8);
    // The block has two channels and the ring three, so the third must keep its marker. Sample 1
    // of channel 1 is 2 + 100 = 102.
    writeToCircularBuffer (ring, 0, bufferOf ({ 1, 2 }, 2), 1.0f, 1.0f);
    EXPECT_EQ (ring.getSample (0, 0), 1.0f);
    EXPECT_EQ (ring.getSample (1, 1), 102.0f);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (ring.getSample (2, i), untouched);

    juce::AudioBuffer<float> destination (3, 4);
    for (int ch = 0; ch < 3; ++ch)
        juce::FloatVectorOperations::fill (destination.getWritePointer (ch), untouched, 4);
    readFromCircularBuffer (destination, bufferOf (ramp (8), 2), 2, 1.0f, 1.0f);
    EXPECT_EQ (destination.getSample (0, 0), 2.0f);
    EXPECT_EQ (destination.getSample (1, 3), 105.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (destination.getSample (2, i), untouched);
}

TEST (CircularBufferFunctions, EmptyRingIsLeftAlone)
{
    juce::AudioBuffer<float> ring (2, 0);
    writeToCircularBuffer (ring, 3, bufferOf ({ 1, 2, 3 }, 2), 1.0f, 1.0f);
    juce::AudioBuffer<float> destination (2, 4);
    // JUCE drops the clear flag as soon as a write pointer is asked for, so a flag that survives
    // shows that reading from an empty ring returned before that.
    destination.clear();
    readFromCircularBuffer (destination, ring, 0, 1.0f, 1.0f);
    EXPECT_TRUE (destination.hasBeenCleared());
}

TEST (CircularBufferFunctions, RampNeverReachesTheEndGain)
{
    juce::AudioBuffer<float> destination (1, 10);
    const std::vector<float> ones (10, 1.0f);
    // Each step is 1 / 10, so the last of the ten samples gets 0.9. A next block that starts at
    // gain 1 then carries on without repeating a value.
    copyWithGainRamp (destination, 0, 0, ones.data(), 10, 0.0f, 1.0f);
    EXPECT_EQ (destination.getSample (0, 0), 0.0f);
    EXPECT_NEAR (destination.getSample (0, 9), 0.9f, 1e-6f);

    destination.clear();
    copyWithGainRamp (destination, 0, 2, ones.data(), 0, 1.0f, 1.0f);
    EXPECT_TRUE (destination.hasBeenCleared()) << "a count of 0 keeps the clear flag";
    // Offset 2 and count 3 cover indices 2 to 4, so the neighbours at 1 and 5 must stay zero.
    copyWithGainRamp (destination, 0, 2, ones.data(), 3, 2.0f, 2.0f);
    EXPECT_FALSE (destination.hasBeenCleared());
    EXPECT_EQ (destination.getSample (0, 1), 0.0f);
    EXPECT_EQ (destination.getSample (0, 4), 2.0f);
    EXPECT_EQ (destination.getSample (0, 5), 0.0f);
}

TEST (CircularBufferFunctions, PlainGains)
{
    auto buffer = bufferOf ({ 1, 2, 3, 4 }, 2);
    applyGainToAllChannels (buffer, 1, 2, 0.5f);
    EXPECT_EQ (channelOf (buffer, 0), (std::vector<float> { 1, 1, 1.5f, 4 }));
    EXPECT_EQ (channelOf (buffer, 1), (std::vector<float> { 101, 51, 51.5f, 104 }));

    applyGainToWholeBuffer (buffer, 0.0f);
    EXPECT_EQ (channelOf (buffer, 0), (std::vector<float> (4, 0.0f)));
    EXPECT_FALSE (buffer.hasBeenCleared()) << "gain 0 writes zeros but does not mark the buffer clear";

    auto same = bufferOf ({ 1.5f, -2 });
    applyGainToWholeBuffer (same, 1.0f);
    EXPECT_EQ (channelOf (same), (std::vector<float> { 1.5f, -2 }));

    // A buffer marked clear is skipped, whatever its memory holds.
    juce::AudioBuffer<float> cleared (1, 4);
    cleared.clear();
    // Asking for the write pointers drops the clear flag, so the second clear() is needed to set
    // it again before the raw write, which the buffer cannot notice.
    float* raw = cleared.getArrayOfWritePointers()[0];
    cleared.clear(); // marks it clear again without touching `raw` afterwards
    raw[1] = 3.0f;
    applyGainToAllChannels (cleared, 0, 4, 2.0f);
    applyGainToWholeBuffer (cleared, 2.0f);
    EXPECT_EQ (raw[1], 3.0f);
    EXPECT_TRUE (cleared.hasBeenCleared());
}

TEST (CircularBufferFunctions, AllocateNothing)
{
    juce::AudioBuffer<float> ring (2, 1000), block (2, 512), destination (2, 1500);
    block.clear();
    block.setSample (0, 3, 1.0f);
    const auto count = ql::test::countAllocations (
        [&]
        {
            // Ten positions from 0 to 2997 run past the ring's 1000 samples. The write wraps them
            // itself, but the read needs pos % 1000, or it would return without doing the work to
            // be measured.
            for (int pos = 0; pos < 3000; pos += 333)
            {
                writeToCircularBuffer (ring, pos, block, 0.2f, 0.9f);
                readFromCircularBuffer (destination, ring, pos % 1000, 1.0f, 0.0f);
                applyGainToAllChannels (destination, 10, 100, 0.5f);
                applyGainToWholeBuffer (ring, 0.99f);
            }
        });
    EXPECT_EQ (count, 0u);
}

TEST (CircularBufferFunctions, AResizedRingIsZeroWithItsMemoryInPlace)
{
    // A ring already cleared (as every ring is after its first preparation) is grown to a delay line's
    // length: the new memory is all in place before any write, so the audio thread's writes never wait for
    // the system to map it, and every sample reads zero.
    juce::AudioBuffer<float> ring (2, 100);
    ring.clear();
    // JUCE's clear() does no work on a buffer already flagged clear, so this is the state in which
    // newly grown memory could stay unmapped.
    ASSERT_TRUE (ring.hasBeenCleared());
    resizeRing (ring, 2, 2'000'000);
    ASSERT_EQ (ring.getNumChannels(), 2);
    ASSERT_EQ (ring.getNumSamples(), 2'000'000);
    EXPECT_TRUE (ql::test::zeroWithMemoryInPlace (ring));

    // A ring of the asked size keeps what it holds.
    ring.setSample (1, 7, 0.5f);
    resizeRing (ring, 2, 2'000'000);
    EXPECT_EQ (ring.getSample (1, 7), 0.5f);
}
