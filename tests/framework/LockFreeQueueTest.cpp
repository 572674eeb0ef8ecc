/*
 * Pins down what the sample queue keeps, drops and returns, using ramps whose values reveal their
 * own position: a value out of place shows at once which samples were lost or moved. Samples go in
 * singly or in blocks and come out into a plain array or a ring, from one queue or from several in
 * step. A queue holds one value fewer than its size, which is where counts such as 999, 63 and 3
 * come from.
 */
#include <gtest/gtest.h>

#include "framework/LockFreeQueue.h"
#include "support/AllocationCounter.h"

#include <numeric>
#include <vector>

namespace
{
// Marks places that must stay unwritten; the ramps here hold no negative values, so it cannot be
// mistaken for a sample.
constexpr float sentinel = -7.0f;

std::vector<float> ramp (int count, float first = 0.0f)
{
    std::vector<float> values ((size_t)count);
    std::iota (values.begin(), values.end(), first);
    return values;
}

void pushRamp (LockFreeQueue& queue, int count, float first = 0.0f)
{
    const auto values = ramp (count, first);
    queue.pushSamples (values.data(), count);
}

std::vector<float> readAll (LockFreeQueue& queue)
{
    // Longer than the 999 values a default queue can hold, so one read empties it; the result is
    // then cut to the count returned.
    std::vector<float> out (2000, sentinel);
    out.resize ((size_t)queue.read (out.data(), (int)out.size()));
    return out;
}

juce::Array<float> ringOf (int size)
{
    juce::Array<float> ring;
    ring.insertMultiple (0, sentinel, size);
    return ring;
}
} // namespace

TEST (LockFreeQueue, OverlongBlockKeepsItsNewestSamples)
{
    LockFreeQueue queue;
    pushRamp (queue, 1500);
    EXPECT_EQ (queue.getNumReady(), 999);
    // Of 1500 samples the first 501 are given up, so the ramp starts at 501.
    EXPECT_EQ (readAll (queue), ramp (999, 501.0f));
}

TEST (LockFreeQueue, BlockLargerThanTheRoomLeftKeepsTheSamplesThatFit)
{
    LockFreeQueue queue;
    pushRamp (queue, 995);
    // Only four places are left after 995, so the first four of these ten go in and the other six
    // are lost. Samples already queued are not pushed out.
    pushRamp (queue, 10, 10000.0f);
    EXPECT_EQ (queue.getNumReady(), 999);
    const auto out = readAll (queue);
    ASSERT_EQ (out.size(), 999u);
    EXPECT_EQ (std::vector<float> (out.end() - 4, out.end()), ramp (4, 10000.0f));
}

TEST (LockFreeQueue, PushDropsValuesWhenFull)
{
    LockFreeQueue queue;
    queue.setSize (4);
    for (int i = 0; i < 5; ++i)
        queue.push ((float)i);
    // Size 4 holds three values, so 3 and 4 are dropped and 0, 1, 2 remain.
    EXPECT_EQ (readAll (queue), ramp (3));
}

TEST (LockFreeQueue, ReadCopiesWhatIsReadyAndLeavesTheRestOfTheDestination)
{
    LockFreeQueue queue;
    pushRamp (queue, 30);
    std::vector<float> destination (100, sentinel);
    EXPECT_EQ (queue.read (destination.data(), 100), 30);
    EXPECT_EQ (std::vector<float> (destination.begin(), destination.begin() + 30), ramp (30));
    EXPECT_EQ (std::vector<float> (destination.begin() + 30, destination.end()), std::vector<float> (70, sentinel));
    EXPECT_EQ (queue.getNumReady(), 0);
}

TEST (LockFreeQueue, SamplesWrapAroundTheStorage)
{
    LockFreeQueue queue;
    queue.setSize (16);
    // Moves both positions to 10 of 16, so that the next 12 samples split into six up to the end
    // and six from the start.
    pushRamp (queue, 10);
    EXPECT_EQ (readAll (queue), ramp (10));
    pushRamp (queue, 12, 100.0f); // crosses the end of the storage
    EXPECT_EQ (readAll (queue), ramp (12, 100.0f));
}

TEST (LockFreeQueue, ReadIntoRingWrapsAtTheRingsEnd)
{
    LockFreeQueue queue;
    pushRamp (queue, 50);
    auto ring = ringOf (64);
    EXPECT_EQ (queue.readIntoRing (ring, 40), 50);
    for (int i = 0; i < 64; ++i)
    {
        // From index 40, 24 values fill 40 to 63 and the other 26 (24 to 49) go to 0 to 25;
        // positions 26 to 39 stay untouched.
        const auto expected = i >= 40 ? (float)(i - 40) : (i <= 25 ? (float)(24 + i) : sentinel);
        EXPECT_EQ (ring[i], expected) << "ring position " << i;
    }
    EXPECT_EQ (queue.getNumReady(), 0);
}

TEST (LockFreeQueue, ReadIntoRingKeepsOnlyTheNewestRingful)
{
    LockFreeQueue queue;
    pushRamp (queue, 100);
    auto ring = ringOf (64);
    // The oldest 36 of 100 are skipped. The result counts the values written, 64, though all 100
    // leave the queue.
    EXPECT_EQ (queue.readIntoRing (ring, 0), 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (ring[i], (float)(36 + i)) << "ring position " << i;
    EXPECT_EQ (queue.getNumReady(), 0);
}

TEST (LockFreeQueue, ReadIntoRingRefusesAnIndexOutsideTheRing)
{
    struct RingCase
    {
        int ringSize;
        int writeIndex;
    };
    // An index equal to the ring's size is already outside, so an empty ring has no valid index. A
    // refused read leaves the queue as it was.
    for (const auto c : {RingCase{64, -1}, RingCase{64, 64}, RingCase{0, 0}})
    {
        LockFreeQueue queue;
        pushRamp (queue, 20);
        auto ring = ringOf (c.ringSize);
        EXPECT_EQ (queue.readIntoRing (ring, c.writeIndex), 0);
        EXPECT_EQ (queue.getNumReady(), 20);
        for (auto value : ring)
            EXPECT_EQ (value, sentinel);
    }
}

TEST (LockFreeQueue, CountedRingReadLeavesTheRestAndDropTakesTheOldest)
{
    LockFreeQueue queue;
    pushRamp (queue, 20);
    auto ring = ringOf (16);
    EXPECT_EQ (queue.readIntoRing (ring, 12, 6), 6);
    for (int i = 0; i < 16; ++i)
    {
        const auto expected = i >= 12 ? (float)(i - 12) : (i < 2 ? (float)(4 + i) : sentinel);
        EXPECT_EQ (ring[i], expected) << "ring position " << i;
    }
    EXPECT_EQ (queue.getNumReady(), 14);
    EXPECT_EQ (queue.drop (4), 4);
    // Six were read and four dropped, so values 10 to 19 are left; asking for 100 yields those
    // ten.
    EXPECT_EQ (queue.readIntoRing (ring, 0, 100), 10);
    EXPECT_EQ (ring[0], 10.0f);
    EXPECT_EQ (queue.drop (3), 0);
    EXPECT_EQ (queue.readIntoRing (ring, 16, 1), 0);
}

TEST (LockFreeQueue, QueuesReadInStepGiveEachTheSmallestCount)
{
    LockFreeQueue a, b, c;
    pushRamp (a, 10);
    pushRamp (b, 8, 100.0f);
    pushRamp (c, 8, 200.0f);
    auto ra = ringOf (32), rb = ringOf (32), rc = ringOf (32);
    EXPECT_EQ (LockFreeQueue::readInStep ({ { &a, &ra }, { &b, &rb }, { &c, &rc } }, 30), 8);
    // Writing starts at 30 in a ring of 32, so two values precede index 0 and index 5 holds the
    // eighth, 7.
    EXPECT_EQ (ra[5], 7.0f);
    EXPECT_EQ (rb[5], 107.0f);
    EXPECT_EQ (rc[30], 200.0f);
    EXPECT_EQ (a.getNumReady(), 2);
    EXPECT_EQ (b.getNumReady(), 0);

    // More than a ring: the same oldest surplus goes from each, the longer queue keeps its extra values.
    pushRamp (a, 100, 1000.0f);
    pushRamp (b, 90, 2000.0f);
    pushRamp (c, 90, 3000.0f);
    // The shortest queues hold 90, so 90 leave each: 58 are dropped and 32 written. The longer one
    // starts with its leftovers 8 and 9, so its drop ends after 1055 and 12 of its 102 values
    // remain.
    EXPECT_EQ (LockFreeQueue::readInStep ({ { &a, &ra }, { &b, &rb }, { &c, &rc } }, 0), 32);
    EXPECT_EQ (rb[0], 2058.0f);
    EXPECT_EQ (rb[31], 2089.0f);
    EXPECT_EQ (ra[0], 1056.0f);
    EXPECT_EQ (a.getNumReady(), 12);
    EXPECT_EQ (b.getNumReady(), 0);
    // A missing queue makes the whole read yield 0.
    EXPECT_EQ (LockFreeQueue::readInStep ({ { &a, &ra }, { nullptr, &rb } }, 0), 0);
}

TEST (LockFreeQueue, ResizingEmptiesTheQueue)
{
    LockFreeQueue queue;
    pushRamp (queue, 20);
    queue.setSize (64);
    EXPECT_EQ (queue.getNumReady(), 0);
    pushRamp (queue, 100);
    EXPECT_EQ (readAll (queue), ramp (63, 37.0f));

    queue.setSize (0); // holds nothing, breaks nothing
    pushRamp (queue, 10);
    queue.push (1.0f);
    EXPECT_EQ (queue.getNumReady(), 0);
}

TEST (LockFreeQueue, PushingAndReadingAllocateNothing)
{
    // Everything that owns memory is built before counting starts, so only the queue's own work is
    // measured. Each round takes in 513 values, reads 300 and sends 213 to the ring, whose end is
    // crossed from the fourth round on.
    LockFreeQueue queue;
    const auto block = ramp (512);
    std::vector<float> destination (512);
    auto ring = ringOf (256);
    const auto allocations = ql::test::countAllocations (
        [&]
        {
            for (int i = 0; i < 8; ++i)
            {
                queue.pushSamples (block.data(), (int)block.size());
                queue.push (1.0f);
                queue.read (destination.data(), 300);
                queue.readIntoRing (ring, i * 17 % 256);
            }
        });
    EXPECT_EQ (allocations, 0u);
}
