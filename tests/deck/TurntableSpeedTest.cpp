// The platter speed: targets, the per-sample buffer, the vinyl and MIDI inputs, the history, the deck loop,
// the bar phase and slip mode.
#include "DeckTestSupport.h"

#include "framework/BarClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using ql::test::DeckRig;
using T = Turntable;

namespace
{
// The comparison is exact, so callers use it for speeds that have settled or are held, not for
// ramps.
bool bufferAll (const Turntable& deck, float value)
{
    for (int i = 0; i < deck.getSpeedBufferSize(); ++i)
        if (deck.getSpeedBuffer()[i] != value)
            return false;
    // An empty buffer counts as a failure; otherwise a deck that never filled its buffer would
    // pass.
    return deck.getSpeedBufferSize() > 0;
}
} // namespace

TEST (TurntableSpeed, TargetFromPlayAndTransportButtons)
{
    struct Case
    {
        const char* what;
        float play, playSpeed;
        bool mouse;
        float ff, rew, expected;
    };
    // Play speed is in semitones, so +12 gives 2^(12/12) = 2. With both transport buttons down the
    // result is +4, so fast forward wins over rewind.
    const Case cases[] = {
        { "Play", 1, 0, false, 0, 0, 1.0f },
        { "+12 semitones", 1, 12, false, 0, 0, 2.0f },
        { "FF and Rew", 1, 0, false, 1, 1, 4.0f },
        { "Rew only", 1, 0, false, 0, 1, -4.0f },
        { "FF under the hand", 1, 0, true, 1, 0, 4.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DeckRig rig (0);
        // Friction is the share of the gap closed in a block. At 1 the target reaches its goal in
        // a single update, so one call is enough before the check.
        rig.set (T::frictionParam, 1.0f);
        rig.set (T::playParam, c.play);
        rig.set (T::playSpeedParam, c.playSpeed);
        rig.set (T::fastForwardParam, c.ff);
        rig.set (T::rewindParam, c.rew);
        if (c.mouse)
        {
            rig.deck->setMouseTouch (true);
            // The travel points backwards on purpose: an expected +4 can then only come from the
            // button, not from the hand.
            rig.deck->setMouseTravel (-5000.0);
        }
        rig.deck->updateSpeed (512);
        EXPECT_FLOAT_EQ (rig.deck->getSpeedTarget(), c.expected);
    }
}

// Under the hand the platter travels exactly the mouse's travel times "Sensitivity" / 100, with the motor on or
// off, at most 16 times normal speed.
TEST (TurntableSpeed, MouseTravelIsFollowedSampleBySample)
{
    struct Case
    {
        float play, sensitivity;
        double travel;
    };
    // The goals are 4800, -2400, 1500 (3000 at 50 %) and 400000 samples. The last one is there for
    // the speed limit: at 16 it takes at least 25000 samples, about 49 blocks.
    for (const auto& c : { Case { 1, 100, 4800.0 }, Case { 0, 100, -2400.0 }, Case { 1, 50, 3000.0 }, Case { 1, 100, 400000.0 } })
    {
        DeckRig rig (0);
        rig.set (T::playParam, c.play);
        rig.set (T::sensitivityParam, c.sensitivity);
        // The platter gets time to reach its motor speed first, so with play on, the drop to 0 on
        // touch is a real change.
        rig.runSpeed (100);
        rig.deck->setMouseTouch (true);
        rig.runSpeed (1);
        // A new touch holds the record: the platter's own speed is 0 at once.
        EXPECT_EQ (rig.deck->getSpeedCurrent(), 0.0f);
        rig.runSpeed (100);

        rig.deck->setMouseTravel (c.travel);
        const auto expectedGoal = c.travel * c.sensitivity / 100.0;
        // This first block already covers part of the travel, so its samples are added to the sum
        // before the long loop starts.
        rig.deck->updateSpeed (512);
        // Under way in the direction of the travel, never faster than 16.
        EXPECT_GT (rig.deck->getSpeedCurrent() * expectedGoal, 0.0);
        // The small margin above 16 allows for float rounding.
        EXPECT_LE (std::abs (rig.deck->getSpeedCurrent()), 16.001f);

        // Speed is in clip samples per output sample, so the sum over the buffers is the distance
        // covered. It is kept in double because up to a million floats are added.
        double travelled = 0.0;
        for (int i = 0; i < rig.deck->getSpeedBufferSize(); ++i)
            travelled += rig.deck->getSpeedBuffer()[i];
        for (int b = 0; b < 2000; ++b)
        {
            rig.deck->updateSpeed (512);
            for (int i = 0; i < rig.deck->getSpeedBufferSize(); ++i)
            {
                ASSERT_LE (std::abs (rig.deck->getSpeedBuffer()[i]), 16.001f);
                travelled += rig.deck->getSpeedBuffer()[i];
            }
        }
        EXPECT_NEAR (travelled, expectedGoal, 0.05) << c.travel;
        // Once the goal is reached the platter rests, even with play on, because the hand is still
        // down.
        EXPECT_NEAR (rig.deck->getLastSpeed(), 0.0f, 1.0e-6f);
        rig.deck->setMouseTouch (false);
    }
}

TEST (TurntableSpeed, FrictionClosesTheGapEveryBlockAndSnapsToTheBase)
{
    // Stopping from a settled speed 1: 0.8^k, then exactly 0 once within 0.001 (block 31), never frozen short.
    DeckRig rig (0);
    // Slip mode would switch sync back on at an even beat, and sync sets the speed to 1 at once,
    // which would break the friction curve.
    rig.set (T::slipModeParam, 0.0f);
    rig.set (T::frictionParam, 1.0f);
    rig.runSpeed (100);
    ASSERT_TRUE (bufferAll (*rig.deck, 1.0f));

    rig.set (T::frictionParam, 0.2f);
    rig.set (T::playParam, 0.0f);
    // The gap is 0.8^30 = 0.00124 after block 30 and 0.8^31 = 0.00099 after block 31, the first
    // one within 0.001.
    for (int k = 1; k <= 40; ++k)
    {
        rig.deck->updateSpeed (512);
        if (k < 31)
            EXPECT_NEAR (rig.deck->getSpeedTarget(), std::pow (0.8, k), 1e-5 * std::pow (0.8, k) + 1e-7) << k;
        else
            EXPECT_EQ (rig.deck->getSpeedTarget(), 0.0f) << k;
    }

    // Starting from 0: exactly the base from block 31 on.
    rig.set (T::playParam, 1.0f);
    // The same gap seen from below: the target is 1 - 0.8^k, so block 30 still gives about 0.9988
    // and block 31 snaps to 1.
    for (int k = 1; k <= 40; ++k)
    {
        rig.deck->updateSpeed (512);
        if (k >= 31)
            EXPECT_EQ (rig.deck->getSpeedTarget(), 1.0f) << k;
        else
            EXPECT_LT (rig.deck->getSpeedTarget(), 1.0f) << k;
    }
}

TEST (TurntableSpeed, DisabledDeckCoastsAndTouchDropsSync)
{
    DeckRig rig (0);
    rig.set (T::slipModeParam, 0.0f);
    rig.set (T::frictionParam, 1.0f);
    rig.runSpeed (100);
    rig.set (T::syncTriggerParam, 1.0f);
    ASSERT_EQ (rig.param (T::syncTriggerParam), 1.0f);
    rig.deck->setBarPhase (0.3f); // away from the host's, which would switch sync straight back on

    rig.set (T::frictionParam, 0.2f);
    rig.deck->getEnabledParam().setPlainValue (0.0f);
    rig.deck->updateSpeed (512);
    // An enabled deck with friction 0.2 would fall to 0.8 in this block. The disabled one loses
    // only 0.02, a tenth of that step, and so coasts.
    EXPECT_NEAR (rig.deck->getSpeedTarget(), 0.98f, 1e-5f);
    EXPECT_EQ (rig.param (T::syncTriggerParam), 0.0f);

    // Touch while in sync: the deck's own bar phase has moved away from the host's, so sync stays off.
    DeckRig touched (0);
    // With slip mode on, an even beat could bring sync back and hide the effect of the touch.
    touched.set (T::slipModeParam, 0.0f);
    touched.runSpeed (1);
    touched.set (T::syncTriggerParam, 1.0f);
    ASSERT_EQ (touched.param (T::syncTriggerParam), 1.0f);
    touched.deck->setBarPhase (0.3f);
    touched.set (T::touchParam, 1.0f);
    touched.deck->updateSpeed (512);
    EXPECT_EQ (touched.param (T::syncTriggerParam), 0.0f);
}

TEST (TurntableSpeed, DebugTimecodeDrivesTheSpeedAndIgnoresVinylAndMidi)
{
    DeckRig rig (0);
    rig.deck->getVinylAdaptor().setVinylType (1);
    // Both inputs are a full block long, so they can't be passed over for being too short. If
    // applied, vinyl alone would give -2 * 0.5 = -1 and MIDI alone -1.75.
    rig.deck->getVinylAdaptor().getSpeedBuffer().insertMultiple (0, 0.5f, 512);
    rig.deck->setMidiTouch (true);
    rig.deck->getMidiAdaptor().getSpeedBuffer().insertMultiple (0, 0.25f, 512);
    rig.holdSpeed (-2.0f);

    EXPECT_TRUE (bufferAll (*rig.deck, -2.0f));
    EXPECT_EQ (rig.param (T::freqTargetParam), -2.0f);
    EXPECT_EQ (rig.deck->getLastSpeed(), -2.0f);
}

TEST (TurntableSpeed, VinylMultipliesAndMidiAddsOnlyWhenTheyApply)
{
    // Two decks from a standing start, one with the input, one without: compared sample for sample.
    struct Case
    {
        const char* what;
        int vinylType;
        float vinylValue;
        int vinylLength;
        bool midiTouch;
        float midiValue;
        float expectedFactor, expectedOffset;
    };
    // Vinyl needs both a timecode type and a value for every sample of the block. With 511 values
    // for 512 samples the whole buffer is ignored, not just the last sample.
    const Case cases[] = {
        { "vinyl 0.5", 1, 0.5f, 512, false, 0.0f, 0.5f, 0.0f },
        { "vinyl of ones", 1, 1.0f, 512, false, 0.0f, 1.0f, 0.0f },
        { "vinyl one sample short", 1, 0.5f, 511, false, 0.0f, 1.0f, 0.0f },
        { "vinyl without a timecode type", 0, 0.5f, 512, false, 0.0f, 1.0f, 0.0f },
        { "MIDI +0.25 while touched", 0, 1.0f, 0, true, 0.25f, 1.0f, 0.25f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DeckRig plain (0), fed (0);
        for (auto* rig : { &plain, &fed })
        {
            rig->set (T::slipModeParam, 0.0f);
            // A touch can change the platter's motion by itself, so both decks are touched and
            // only the MIDI values differ between them.
            if (c.midiTouch)
                rig->deck->setMidiTouch (true);
        }
        fed.deck->getVinylAdaptor().setVinylType (c.vinylType);
        if (c.vinylLength > 0)
            fed.deck->getVinylAdaptor().getSpeedBuffer().insertMultiple (0, c.vinylValue, c.vinylLength);
        if (c.midiTouch)
            fed.deck->getMidiAdaptor().getSpeedBuffer().insertMultiple (0, c.midiValue, 512);

        // The adaptor buffers are filled once but must act in all four blocks, so an update may
        // not use them up. The factors 0.5 and 0.25 are exact in binary, which allows an exact
        // comparison.
        for (int block = 0; block < 4; ++block)
        {
            plain.deck->updateSpeed (512);
            fed.deck->updateSpeed (512);
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (fed.deck->getSpeedBuffer()[i],
                           plain.deck->getSpeedBuffer()[i] * c.expectedFactor + c.expectedOffset)
                    << block << " " << i;
        }
    }
}

TEST (TurntableSpeed, HistoryAndDisplayQueueTakeEvery32ndSampleFromTheBlockStart)
{
    DeckRig rig (0);
    rig.set (T::slipModeParam, 0.0f);
    rig.holdSpeed (1.0f);
    float drain[1000];
    // The blocks run so far have left values in the queue. They are read out until it is empty, so
    // that the count below belongs to one block.
    while (rig.deck->getSpeedDisplayQueue().read (drain, 1000) > 0) {}

    ASSERT_EQ (rig.deck->getSpeedHistory().size(), SpeedHistory::capacity);
    // 100 samples hold three whole steps of 32, so samples 0, 32 and 64 are taken. Sample 96 is
    // not, since the count is 100 / 32 rounded down.
    rig.runSpeed (1, 100);
    float snapshot[SpeedHistory::capacity];
    ASSERT_EQ (rig.deck->getSpeedHistory().getSnapshot (snapshot), SpeedHistory::capacity);
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ (snapshot[SpeedHistory::capacity - 3 + j], 1.0f) << j;
    EXPECT_EQ (snapshot[SpeedHistory::capacity - 4], 1.0f);

    float queued[8] = {};
    // The queue carries a quarter of the speed, so 1 arrives as 0.25. Room for 8 values is offered
    // so that a surplus would show in the count.
    ASSERT_EQ (rig.deck->getSpeedDisplayQueue().read (queued, 8), 3);
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ (queued[j], 0.25f);

    // A quarter of -8 is -2, outside the display range, so the queue must deliver -1.
    rig.holdSpeed (-8.0f);
    while (rig.deck->getSpeedDisplayQueue().read (drain, 1000) > 0) {}
    rig.runSpeed (1, 100);
    ASSERT_EQ (rig.deck->getSpeedDisplayQueue().read (queued, 8), 3);
    EXPECT_EQ (queued[0], -1.0f); // speed -8, clamped

    // 13 blocks of 1024 give 416 values: the newest 400 are kept, oldest first.
    DeckRig big (0, 48000.0, 1024);
    big.set (T::slipModeParam, 0.0f);
    std::vector<float> all;
    for (int b = 0; b < 13; ++b)
    {
        big.deck->updateSpeed (1024);
        for (int j = 0; j < 32; ++j)
            all.push_back (big.deck->getSpeedBuffer()[j * 32]);
    }
    ASSERT_EQ (big.deck->getSpeedHistory().getSnapshot (snapshot), SpeedHistory::capacity);
    // With 416 values collected and 400 kept, the oldest one in the snapshot is all[16].
    for (int i = 0; i < SpeedHistory::capacity; ++i)
        ASSERT_EQ (snapshot[i], all[all.size() - (size_t)SpeedHistory::capacity + (size_t)i]) << i;
}

TEST (TurntableSpeed, HistorySnapshotIsAlwaysAConsistentRun)
{
    SpeedHistory history;
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    // The writer uses the history and both atomics by reference, so it has to be joined before
    // they go out of scope.
    std::thread writer ([&]
    {
        float counter = 0.0f;
        while (!done.load())
        {
            // The 16 values between beginWrite and endWrite form one unit: a reader may see all of
            // them or none.
            history.beginWrite();
            for (int j = 0; j < 16; ++j)
                history.append (counter++);
            history.endWrite();
            // The counter restarts far below 2^24, up to which a float holds every whole number,
            // so neighbours differ by exactly 1.
            if (counter > 1.0e6f)
                counter = 0.0f;
            // Blocks come at intervals, as from an audio callback; a writer that never paused would leave a
            // reader no quiet moment at all.
            std::this_thread::sleep_for (std::chrono::microseconds (20));
            ++blocks;
        }
    });

    float snapshot[SpeedHistory::capacity];
    int bad = 0, taken = 0;
    // Reads go on until the writer has filled the ring many times over.
    for (int k = 0; k < 100000 || blocks.load() < 2000; ++k)
    {
        const auto n = history.getSnapshot (snapshot);
        if (n > 0)
            ++taken;
        if (n > SpeedHistory::capacity)
            ++bad;
        // Each value must be its predecessor plus 1. A 0 is let through because the counter
        // restarts there.
        for (int i = 1; i < n; ++i)
            if (snapshot[i] != snapshot[i - 1] + 1.0f && snapshot[i] != 0.0f)
            {
                // Errors are counted instead of asserted: a fatal assertion would leave the test
                // while the writer is still joinable, and destroying such a thread ends the
                // program.
                ++bad;
                break;
            }
    }
    done = true;
    writer.join();
    EXPECT_EQ (bad, 0);
    // Copies are made, not only refused (an empty copy is always consistent).
    EXPECT_GT (taken, 0);

    // With the writer gone, a copy holds the last capacity values in order.
    history.beginWrite();
    for (int j = 0; j < 16; ++j)
        history.append (5000.0f + (float) j);
    history.endWrite();
    ASSERT_EQ (history.getSnapshot (snapshot), SpeedHistory::capacity);
    EXPECT_EQ (snapshot[SpeedHistory::capacity - 1], 5015.0f);
    // Only pairs inside the new block are compared, since the step from the older values to 5000
    // is not 1.
    for (int i = 1; i < 16; ++i)
        EXPECT_EQ (snapshot[SpeedHistory::capacity - 16 + i], snapshot[SpeedHistory::capacity - 17 + i] + 1.0f) << i;
}

TEST (TurntableSpeed, DeckLoopJumpsThePlayersAndWrapsItsPosition)
{
    struct Case
    {
        float speed;
        double loopPosition, playPosition;
        float target, offset;
        double endPosition;
    };
    // Forwards from 900, the 100th sample (offset 99) reaches 1000, so the players jump back a
    // loop length, 5000 to 4000, and the loop ends at 900 + 512 - 1000 = 412. Backwards from 50,
    // offset 49 gives 0 and offset 50 passes below it. The target 47900 + 1000 wraps at the clip
    // length 48000 to 900, and the loop ends at 50 - 512 + 1000 = 538.
    const Case cases[] = {
        { 1.0f, 900.0, 5000.0, 4000.0f, 99.0f, 412.0 },
        { -1.0f, 50.0, 47900.0, 900.0f, 50.0f, 538.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.speed);
        DeckRig rig (2);
        rig.set (T::slipModeParam, 0.0f);
        rig.holdSpeed (c.speed);
        for (int p = 0; p < 2; ++p)
            rig.play (p, 48000, c.playPosition);

        // The loop is set last, since holding the speed already runs the deck and would move the
        // loop position.
        rig.deck->setLoop (1000.0, c.loopPosition);
        rig.deck->updateSpeed (512);
        for (int p = 0; p < 2; ++p)
        {
            ASSERT_EQ (rig.players[(size_t)p]->getNumPendingEvents(), 1);
            const auto event = rig.players[(size_t)p]->getPendingEvent (0);
            EXPECT_FALSE (event.stop);
            EXPECT_EQ (event.target, c.target);
            EXPECT_EQ (event.offset, c.offset);
            EXPECT_EQ (event.value, 1.0f);
        }
        EXPECT_DOUBLE_EQ (rig.deck->getLoopPosition(), c.endPosition);
    }
}

TEST (TurntableSpeed, BarPhaseAdvancesByTheBlockAndWraps)
{
    DeckRig rig (0, 48000.0, 1920);
    rig.set (T::slipModeParam, 0.0f);
    rig.holdSpeed (1.0f);
    // A bar is 96000 samples here, so a block of 1920 is 0.02 of it: 0.99 + 0.02 = 1.01, which
    // wraps to 0.01.
    rig.deck->setBarPhase (0.99f);
    rig.deck->updateSpeed (1920);
    EXPECT_NEAR (rig.deck->getBarPhase(), 0.01f, 1e-6f);
}

TEST (TurntableSpeed, SlipModeResyncsAtTheNextEvenBeatAndKeepsTheHostPhase)
{
    DeckRig rig (0);
    rig.set (T::slipModeParam, 1.0f);
    rig.set (T::syncTriggerParam, 0.0f);
    rig.set (T::frictionParam, 1.0f);
    rig.deck->setBarPhase (0.3f);

    int syncedAt = -1;
    for (int block = 0; block < 200 && syncedAt < 0; ++block)
    {
        rig.deck->updateSpeed (512);
        if (rig.param (T::syncTriggerParam) == 1.0f)
            syncedAt = block;
        // The host moves on after the update, so each block sees the position of its own first
        // sample.
        rig.head.advance (512, 48000.0);
    }
    // Two beats are 48000 samples. Block 93 starts at 47616, still before that beat, and block 94
    // at 48128 is the first to start after it.
    EXPECT_EQ (syncedAt, 94);

    for (int block = 0; block < 100; ++block)
    {
        // Checked before the update: the deck's phase at the end of one block must match the
        // host's at the start of the next.
        ASSERT_NEAR (rig.deck->getBarPhase(), getBarPhase (rig.head.getPosition()), 1e-5) << block;
        rig.deck->updateSpeed (512);
        rig.head.advance (512, 48000.0);
    }
    EXPECT_EQ (rig.param (T::syncTriggerParam), 1.0f);
}
