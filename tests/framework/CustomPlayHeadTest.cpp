/*
 * Tests a play head that either runs on its own clock or copies a host's transport. advance moves
 * the position on by one block and first keeps the old position as the block start; followHost
 * overwrites the same held state with what the host reports. The tests read the result through
 * getPosition, getBlockStartPpq and two helpers that also accept a null play head. Time is
 * measured in quarter notes (ppq), so the expected figures follow from samples / rate * bpm / 60.
 */
#include <gtest/gtest.h>

#include "framework/CustomPlayHead.h"
#include "support/AllocationCounter.h"

#include <limits>

namespace
{
using PositionInfo = juce::AudioPlayHead::PositionInfo;
using TimeSignature = juce::AudioPlayHead::TimeSignature;
using FrameRate = juce::AudioPlayHead::FrameRate;

// A host transport that reports whatever the test sets.
struct FakeHost : juce::AudioPlayHead
{
    // Empty until a test sets it, so a fresh FakeHost stands for a host that reports no position.
    juce::Optional<PositionInfo> position;
    juce::Optional<PositionInfo> getPosition() const override { return position; }
};

// EXPECT does not stop the test, so an empty result falls back to a blank PositionInfo instead of
// being dereferenced.
PositionInfo positionOf (const CustomPlayHead& playHead)
{
    const auto position = playHead.getPosition();
    EXPECT_TRUE (position.hasValue());
    return position.orFallback (PositionInfo{});
}

// The values differ from the play head's own starting ones, so a field that was not copied shows
// up. They also fit together: 441000 samples are 10 s at 44100 Hz, and 9.0 is the start of the
// fourth 3/4 bar.
PositionInfo fullHostPosition()
{
    PositionInfo host;
    host.setBpm (90.0);
    host.setTimeSignature (TimeSignature{3, 4});
    host.setPpqPosition (10.5);
    host.setPpqPositionOfLastBarStart (9.0);
    host.setIsPlaying (false);
    host.setIsRecording (true);
    host.setIsLooping (true);
    host.setTimeInSamples (441000);
    host.setTimeInSeconds (10.0);
    host.setFrameRate (FrameRate().withBaseRate (25));
    return host;
}
} // namespace

TEST (CustomPlayHead, StartsPlayingAt120BpmInFourFour)
{
    CustomPlayHead playHead;
    const auto position = positionOf (playHead);
    EXPECT_EQ (position.getBpm().orFallback (0.0), 120.0);
    EXPECT_EQ (position.getTimeSignature().orFallback (TimeSignature{0, 0}), (TimeSignature{4, 4}));
    // The fallback differs from the expected value, so a missing position cannot pass for a
    // position of 0.
    EXPECT_EQ (position.getPpqPosition().orFallback (-1.0), 0.0);
    EXPECT_EQ (position.getPpqPositionOfLastBarStart().orFallback (-1.0), 0.0);
    EXPECT_EQ (position.getFrameRate().orFallback (FrameRate{}), FrameRate().withBaseRate (30));
    EXPECT_TRUE (position.getIsPlaying());
    EXPECT_FALSE (position.getIsRecording());
    EXPECT_FALSE (position.getIsLooping());
    // Before the first block the clock fields are absent, not zero.
    EXPECT_FALSE (position.getTimeInSamples().hasValue());
    EXPECT_FALSE (position.getTimeInSeconds().hasValue());
    EXPECT_FALSE (position.getLoopPoints().hasValue());
    EXPECT_FALSE (position.getEditOriginTime().hasValue());
    EXPECT_FALSE (position.getBarCount().hasValue());
    EXPECT_FALSE (position.getHostTimeNs().hasValue());
    EXPECT_EQ (positionInfoBarValue (&playHead), 1);
    EXPECT_EQ (getTimeSigNumeratorOr4 (&playHead), 4);
    EXPECT_FALSE (playHead.canControlTransport());
}

TEST (CustomPlayHead, HalfASecondAt120BpmIsOneQuarterNote)
{
    CustomPlayHead playHead;
    playHead.advance (22050, 44100.0f);
    const auto position = positionOf (playHead);
    // 22050 / 44100 is 0.5 s, and 120 bpm gives 2 quarters a second, so the position is 1.0.
    EXPECT_NEAR (*position.getPpqPosition(), 1.0, 1.0e-6);
    EXPECT_EQ (position.getTimeInSamples().orFallback (0), 22050);
    EXPECT_DOUBLE_EQ (position.getTimeInSeconds().orFallback (0.0), 0.5);
    // The block start is where the latest block began, one advance behind the position: 0 now, and
    // 1.0 after the second block.
    EXPECT_EQ (playHead.getBlockStartPpq(), 0.0);

    playHead.advance (22050, 44100.0f);
    EXPECT_NEAR (playHead.getBlockStartPpq(), 1.0, 1.0e-6);
}

TEST (CustomPlayHead, BarStartMovesOnlyOnceThePositionPassesTheBar)
{
    struct BarCase
    {
        int blockSize;
        int blocks;
        double barStart;
    };
    // A block of 512 is about 0.02322 quarters: 172 blocks reach 3.994 and the bar start stays at
    // 0, 173 reach 4.017 and it becomes 4. With blocks of 22050, four only reach the bar line at
    // 4, which does not move it; the fifth ends at 5, and 5 is the start then reported.
    const BarCase cases[]{{512, 172, 0.0}, {512, 173, 4.0}, {512, 344, 4.0},
                          {512, 345, 8.0}, {22050, 4, 0.0}, {22050, 5, 5.0}};
    for (const auto& c : cases)
    {
        CustomPlayHead playHead;
        for (int i = 0; i < c.blocks; ++i)
            playHead.advance (c.blockSize, 44100.0f);
        EXPECT_EQ (positionOf (playHead).getPpqPositionOfLastBarStart().orFallback (-1.0), c.barStart)
            << c.blocks << " blocks of " << c.blockSize;
    }
}

TEST (CustomPlayHead, BeatWithinTheBarCountsFromOne)
{
    CustomPlayHead playHead;
    for (int i = 0; i < 5; ++i)
        playHead.advance (22050, 44100.0f);
    EXPECT_NEAR (*positionOf (playHead).getPpqPosition(), 5.0, 1.0e-5);
    // 5 mod 4 + 1 is 2. Without a play head the helpers answer beat 1 and a numerator of 4.
    EXPECT_EQ (positionInfoBarValue (&playHead), 2);
    EXPECT_EQ (positionInfoBarValue (nullptr), 1);
    EXPECT_EQ (getTimeSigNumeratorOr4 (nullptr), 4);
}

TEST (CustomPlayHead, SampleClockStaysExactPastSinglePrecision)
{
    CustomPlayHead playHead;
    // 16777216 is 2 to the power 24, beyond which a float cannot hold each whole number. The odd
    // sum 16777657 would be rounded if the sample count were kept in a float.
    playHead.advance (16777216, 44100.0f);
    playHead.advance (441, 44100.0f);
    const auto position = positionOf (playHead);
    EXPECT_EQ (position.getTimeInSamples().orFallback (0), 16777657);
    EXPECT_DOUBLE_EQ (position.getTimeInSeconds().orFallback (0.0), 16777657.0 / 44100.0);
}

TEST (CustomPlayHead, WithoutASampleRateThePositionStays)
{
    CustomPlayHead playHead;
    // A rate of 0 allows no conversion to time: the samples are still counted, but the position
    // stays put and no seconds are reported.
    playHead.advance (512, 0.0f);
    const auto position = positionOf (playHead);
    EXPECT_EQ (position.getPpqPosition().orFallback (-1.0), 0.0);
    EXPECT_EQ (position.getTimeInSamples().orFallback (0), 512);
    EXPECT_FALSE (position.getTimeInSeconds().hasValue());
}

TEST (CustomPlayHead, FollowsEverythingTheHostReports)
{
    CustomPlayHead playHead;
    FakeHost host;
    host.position = fullHostPosition();
    playHead.followHost (&host);
    const auto position = positionOf (playHead);
    EXPECT_EQ (position.getBpm().orFallback (0.0), 90.0);
    EXPECT_EQ (position.getTimeSignature().orFallback (TimeSignature{}), (TimeSignature{3, 4}));
    EXPECT_EQ (position.getPpqPosition().orFallback (0.0), 10.5);
    EXPECT_EQ (position.getPpqPositionOfLastBarStart().orFallback (0.0), 9.0);
    EXPECT_FALSE (position.getIsPlaying());
    EXPECT_TRUE (position.getIsRecording());
    EXPECT_TRUE (position.getIsLooping());
    EXPECT_EQ (position.getTimeInSamples().orFallback (0), 441000);
    EXPECT_EQ (position.getTimeInSeconds().orFallback (0.0), 10.0);
    EXPECT_EQ (position.getFrameRate().orFallback (FrameRate{}), FrameRate().withBaseRate (25));
    // Following also moves the block start to the host's position, so both read 10.5.
    EXPECT_EQ (playHead.getBlockStartPpq(), 10.5);
    EXPECT_EQ (getTimeSigNumeratorOr4 (&playHead), 3);
    EXPECT_EQ (positionInfoBarValue (&playHead), 2); // 10 mod 3 + 1

    // A stopped host leaves the transport stopped until it is moved on by itself again.
    playHead.advance (512, 44100.0f);
    EXPECT_TRUE (positionOf (playHead).getIsPlaying());
}

TEST (CustomPlayHead, HostWithoutAPositionChangesNothing)
{
    CustomPlayHead playHead;
    playHead.advance (22050, 44100.0f);
    const auto before = positionOf (playHead);
    FakeHost host;
    // This host has an empty position and the next call passes no host at all; both must leave the
    // held state as it was.
    playHead.followHost (&host);
    playHead.followHost (nullptr);
    EXPECT_EQ (positionOf (playHead), before);
}

TEST (CustomPlayHead, MissingHostFieldsFallBack)
{
    struct FallbackCase
    {
        const char* name;
        juce::Optional<double> hostBpm;
    };
    // A tempo that is absent, zero, negative or not finite must not replace the last good one.
    const FallbackCase cases[]{{"no tempo", juce::nullopt},
                               {"zero tempo", 0.0},
                               {"negative tempo", -5.0},
                               {"tempo not a number", std::numeric_limits<double>::quiet_NaN()},
                               {"infinite tempo", std::numeric_limits<double>::infinity()}};
    for (const auto& c : cases)
    {
        CustomPlayHead playHead;
        FakeHost host;
        host.position = fullHostPosition();
        playHead.followHost (&host); // tempo 90 is now held
        // At 90 bpm half a second is 0.75 quarters, so the position goes from 10.5 to 11.25 while
        // the block start stays at 10.5.
        playHead.advance (22050, 44100.0f);
        const auto blockStart = playHead.getBlockStartPpq();

        PositionInfo sparse;
        sparse.setBpm (c.hostBpm);
        sparse.setIsPlaying (true);
        host.position = sparse;
        playHead.followHost (&host);

        const auto position = positionOf (playHead);
        EXPECT_EQ (position.getBpm().orFallback (0.0), 90.0) << c.name;
        EXPECT_EQ (position.getTimeSignature().orFallback (TimeSignature{}), (TimeSignature{3, 4})) << c.name;
        // With no position from the host, the play head goes back to the block start, 10.5, and
        // not to the 11.25 it had reached.
        EXPECT_EQ (position.getPpqPosition().orFallback (-1.0), blockStart) << c.name;
        EXPECT_EQ (playHead.getBlockStartPpq(), blockStart) << c.name;
        // Only tempo and time signature are held over from earlier. The bar start falls back to 0,
        // and the frame rate and both clock fields become absent, so no stale value is passed on.
        EXPECT_EQ (position.getPpqPositionOfLastBarStart().orFallback (-1.0), 0.0) << c.name;
        EXPECT_TRUE (position.getIsPlaying()) << c.name;
        EXPECT_FALSE (position.getFrameRate().hasValue()) << c.name;
        EXPECT_FALSE (position.getTimeInSeconds().hasValue()) << c.name;
        EXPECT_FALSE (position.getTimeInSamples().hasValue()) << c.name;
    }
}

TEST (CustomPlayHead, MovingOnFollowingAndReadingAllocateNothing)
{
    CustomPlayHead playHead;
    FakeHost host;
    host.position = fullHostPosition();
    // Counts the reads that gave a position, so that the loop is known to have done real work and
    // not merely to have allocated nothing.
    int positionsGiven = 0;
    // The play head, the host and its position are built before counting starts; only the
    // per-block calls are measured.
    const auto allocations = ql::test::countAllocations (
        [&]
        {
            for (int i = 0; i < 16; ++i)
            {
                playHead.advance (512, 48000.0f);
                playHead.followHost (&host);
                positionsGiven += playHead.getPosition().hasValue() ? 1 : 0;
            }
        });
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (positionsGiven, 16);
}
