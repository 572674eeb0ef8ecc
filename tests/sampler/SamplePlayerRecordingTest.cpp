// Live loop recording and stacking of one player: the bar grid, growth within the recording room and its
// take-overs, the bar-locked end and the finisher, one-shot cuts, stacking with its fades, decay and tempo, and
// the double press. The transport runs at 120 bpm in 4/4 at 48000 Hz, so a bar is 96000 samples.
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "sampler/SamplePlayer.h"
#include "ui/DisplayWindow.h"

#include "framework/SharedDataTestSupport.h"
#include "PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace sample_player_recording_test
{

using ql::test::PlayerRig;
using ql::test::pumpUntil;
using SP = SamplePlayer;

namespace
{
constexpr int bar = 96000;

// The play head counts in quarter notes, and a quarter is 24000 samples at this tempo, so 10000
// samples become a PPQ position of about 0.4167. Tests call this before startLiveRecording,
// because the clip offset at which a loop recording begins follows from the bar position.
void placeAtBarPosition (PlayerRig& rig, double samples)
{
    rig.head.info.setPpqPosition (samples / 24000.0);
}

// A ramp from -0.5 up to just under 0.5 that repeats after 9973 samples, a prime, so it lines up
// with neither the block sizes nor the bar: samples one bar apart differ by 6243 steps of the
// ramp. A block written twice, dropped or shifted therefore shows up as wrong values. Channel 1 is
// the negative of channel 0, which exposes swapped channels.
float inputSample (juce::int64 i, int channel)
{
    const auto v = (float)(i % 9973) / 9973.0f - 0.5f;
    return channel == 0 ? v : -v;
}

void feedSignal (PlayerRig& rig)
{
    // The second argument is the number of samples fed before this block, so the ramp runs on
    // without a break whatever the block sizes are. Setting rig.fed back to 0 restarts the ramp,
    // which a test needs before it checks a second recording.
    rig.input = [] (juce::AudioBuffer<float>& block, juce::int64 fed)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (ch, i, inputSample (fed + i, ch));
    };
}

void feedConstant (PlayerRig& rig, float value)
{
    // The value is captured by copy because the rig keeps the function and calls it after this
    // helper has returned.
    rig.input = [value] (juce::AudioBuffer<float>& block, juce::int64) {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), value, block.getNumSamples());
    };
}

// A player with its recording room, in the given play mode.
void prepareForRecording (SamplePlayer& p, int mode, double roomSeconds = 0.0)
{
    p.setPlayMode (mode);
    p.setRecordingRoomSecondsForTesting (roomSeconds);
    // The room is requested by the setter and has to be serviced before recording starts. With 1.0
    // second the clip then reports 48000 frames; with the default 0.0 the first test expects at
    // least 16 seconds.
    p.serviceRequestsForTesting();
}

float clipSample (SamplePlayer& p, int channel, int i)
{
    return p.getClip().buffer.getSample (channel, i);
}

// A saved state leaves out a clip that is still being recorded or finished.
void expectClipLeftOutOfState (SamplePlayer& p)
{
    juce::ValueTree saved ("state");
    p.saveStateExtras (saved);
    const auto child = saved.getChildWithName ("samplePlayer");
    // The player's own child is still written; just the two ways of naming a clip, a path and an
    // embedded AudioClip, have to be absent.
    EXPECT_TRUE (child.isValid());
    EXPECT_FALSE (child.hasProperty ("path"));
    EXPECT_FALSE (child.getChildWithName ("AudioClip").isValid());
}

bool waitForFinisher (SamplePlayer& p)
{
    // Also holds when no finisher was started, so tests can call it after an end of either kind.
    // It gives false if the finisher is still busy when pumpUntil gives up.
    return pumpUntil ([&] { return !p.isFinishingRecording(); });
}

// A loop-mode player recording a constant 0.5 from bar position 10000, 100 blocks in.
void recordLoopFor100Blocks (PlayerRig& rig)
{
    prepareForRecording (*rig.player, 0);
    feedConstant (rig, 0.5f);
    placeAtBarPosition (rig, 10000.0);
    rig.player->startLiveRecording();
    rig.run (100);
}

// Every fed sample from the start of the recording sits at clip sample offset + i.
void expectRecorded (SamplePlayer& p, int offset, juce::int64 count)
{
    // Compares for exact equality, since the input is stored without any gain. The count of wrong
    // samples ends the loop early; a recording shifted by one sample would otherwise report a
    // failure for nearly each of its samples.
    int wrong = 0;
    for (juce::int64 i = 0; i < count && wrong < 5; ++i)
        for (int ch = 0; ch < 2; ++ch)
            if (clipSample (p, ch, offset + (int)i) != inputSample (i, ch))
            {
                ADD_FAILURE() << "sample " << i << " channel " << ch;
                ++wrong;
            }
}
} // namespace

//==============================================================================
TEST (SamplePlayerRecording, ALiveLoopGrowsBarByBarEndsAtTheBarClockAndIsFolded)
{
    PlayerRig rig (512);
    auto& p = *rig.player;
    prepareForRecording (p, 0);
    ASSERT_GE (p.getClip().getRecordingRoomFrames(), 16 * 48000);
    feedConstant (rig, 1.0f);
    placeAtBarPosition (rig, 10000.0);
    p.startLiveRecording();

    // Each block is 512 samples, so after block b the recording has filled the clip up to 9488 +
    // (b + 1) x 512. The press at block 100 asks for the end, and the release one block later must
    // not take that request back.
    for (int b = 0; b < 200; ++b)
    {
        if (b == 100)
            rig.press (SP::launchParam, 1.0f, 0.0);
        if (b == 101)
            rig.press (SP::launchParam, 0.0f, 0.0);
        ASSERT_EQ (rig.runBlock (512), 0u) << "block " << b;
        if (b == 0)
        {
            // The input is laid one device buffer earlier than the transport: 10000 - 512 = 9488.
            // The first block therefore fills 9488 to 9999, and the samples on both sides of it
            // must still be silent.
            EXPECT_EQ (p.getRecordStartOffset(), 9488);
            EXPECT_EQ (clipSample (p, 0, 9487), 0.0f);
            EXPECT_EQ (clipSample (p, 0, 9488), 1.0f);
            EXPECT_EQ (clipSample (p, 1, 9999), 1.0f);
            EXPECT_EQ (clipSample (p, 0, 10000), 0.0f);
            EXPECT_TRUE (p.isLaunched() && p.getLaunchToggle());
        }
        if (b < 199)
        {
            ASSERT_TRUE (p.isLiveRecording()) << b;
            // Measure length and buffer grow at different blocks. The buffer follows the clip
            // position: block 168 would end at 9488 + 169 x 512 = 96016, past the first bar. The
            // measure length follows the recorded amount: block 188 is the first to begin with
            // more than a bar recorded, 188 x 512 = 96256.
            EXPECT_EQ (p.getParam (SP::measureLengthParam).getPlainValue(), b < 188 ? 1.0f : 2.0f) << b;
            EXPECT_EQ (p.getClip().buffer.getNumSamples(), b < 168 ? bar : 2 * bar) << b;
        }
        if (b >= 100 && b < 199)
        {
            // The end waits for the bar clock, so the player stays armed from the press until the
            // last recorded block, a stretch of 99 blocks here.
            EXPECT_EQ (p.getTransportState(), SP::armed) << b;
        }
        if (b == 50)
            expectClipLeftOutOfState (p);
    }
    // Block 199 began at bar position 15888, inside the end window 15488 ... 16000.
    EXPECT_FALSE (p.isLiveRecording());
    // Blocks 0 to 198 were written and block 199, which carried out the end, was not: 9488 + 199 x
    // 512 = 111376. Both loop points take the place of that end within the bar, 15376 / 96000 =
    // 0.1601667.
    EXPECT_DOUBLE_EQ (p.getWritePosition(), 111376.0);
    EXPECT_NEAR (p.getLoopPoints()[0]->getPlainValue(), 0.1601667f, 1e-6f);
    EXPECT_NEAR (p.getLoopPoints()[1]->getPlainValue(), 0.1601667f, 1e-6f);
    EXPECT_FALSE (p.isPlaying());
    ASSERT_TRUE (p.isFinishingRecording());
    expectClipLeftOutOfState (p);

    ASSERT_TRUE (waitForFinisher (p));
    EXPECT_EQ (p.getClip().buffer.getNumSamples(), bar);
    // The finisher folds the 15376 samples past the first bar onto its start. Sample 0 holds just
    // the folded tail and sample 20000 just the first bar, so both stay at 1.0. From 9488 to 15375
    // the two overlap: the sum rises to 1.5 and is back near 1.0 at the last folded sample, which
    // leaves no step there.
    const std::pair<int, float> expected[] = { { 0, 1.0f }, { 10988, 1.5f }, { 14000, 1.45870f }, { 15375, 1.00036f },
                                               { 20000, 1.0f } };
    for (const auto& [index, value] : expected)
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (clipSample (p, ch, index), value, 1e-4f) << index;
    EXPECT_EQ (p.getParam (SP::measureLengthParam).getPlainValue(), 1.0f);
    EXPECT_EQ (p.getPlayMode(), 0);
    // No block has run since the finisher's work was done, so the event it leads to is still
    // queued. Running a block before this line would consume it.
    EXPECT_EQ (p.getNumPendingEvents(), 1);
}

TEST (SamplePlayerRecording, EndsOfALiveRecording)
{
    // Blocks of 400 from bar position 400 lay the recording out from clip sample 0; the end is asked for after
    // the given number of blocks.
    struct Row
    {
        // The mode is 0 for a loop and 1 for a one-shot. The finisher flag says whether work is
        // left after the block that ends the recording, and loopPoint is the value both loop
        // points must show afterwards, as a fraction of the final clip.
        int mode, blocks;
        bool finisher;
        int clipAfter;
        float loopPoint;
    };
    // In the first row 216000 - 192000 = 24000 samples lie past two bars, and 24000 / 192000 gives
    // the loop point 0.125. The second row keeps its whole bar of buffer although 60000 samples
    // were recorded, and needs no finisher.
    const Row rows[] = {
        { 0, 540, true, 2 * bar, 0.125f }, // 216000: two whole bars and a quarter folded onto the start
        { 0, 150, false, bar, 0.3f },      // 60000: less than a bar, the loop points stay
        { 1, 125, false, 50000, 0.3f },    // one-shot: cut to what was written
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.blocks);
        PlayerRig rig (400);
        auto& p = *rig.player;
        prepareForRecording (p, row.mode);
        // Both points start at 0.3, a value no row computes, so the check can tell points that
        // were left alone from points that were set by the recording.
        p.getLoopPoints()[0]->setPlainValue (0.3f);
        p.getLoopPoints()[1]->setPlainValue (0.3f);
        feedConstant (rig, 0.5f);
        placeAtBarPosition (rig, 400.0);
        p.startLiveRecording();
        rig.run (row.blocks);
        ASSERT_EQ (p.getRecordStartOffset(), 0);
        // This is just a request; the block that follows carries it out and adds no input of its
        // own. That is why the one-shot row ends at 125 x 400 = 50000 samples and not at 50400.
        p.finishLiveRecording();
        rig.run();
        EXPECT_FALSE (p.isLiveRecording());
        EXPECT_EQ (p.isFinishingRecording(), row.finisher);
        ASSERT_TRUE (waitForFinisher (p));
        EXPECT_EQ (p.getClip().buffer.getNumSamples(), row.clipAfter);
        EXPECT_NEAR (p.getLoopPoints()[0]->getPlainValue(), row.loopPoint, 1e-6f);
        EXPECT_NEAR (p.getLoopPoints()[1]->getPlainValue(), row.loopPoint, 1e-6f);
    }
}

TEST (SamplePlayerRecording, OneShotRecordingAcrossManyRoomTakeOversKeepsEverySample)
{
    PlayerRig rig (4096);
    auto& p = *rig.player;
    prepareForRecording (p, 1, 1.0);
    ASSERT_EQ (p.getClip().getRecordingRoomFrames(), 48000);
    feedSignal (rig);
    p.startLiveRecording();

    // The sizes add up to 5003 samples per round, so the ends of the blocks keep moving against
    // the 48000-sample room. The largest is the size the rig was prepared for.
    const int sizes[] = { 1, 61, 333, 512, 4096 };
    for (int b = 0; rig.fed < 22 * 48000; ++b)
    {
        ASSERT_EQ (rig.runBlock (sizes[b % 5]), 0u) << "block " << b;
        ASSERT_TRUE (p.isLiveRecording()) << b;
        // Taking over a larger room needs requests to be serviced between blocks. Without this
        // call the recording would run into the end of its one-second room.
        p.serviceRequestsForTesting();
    }
    // Taken before the block with the press, because running that block advances rig.fed while a
    // one-shot recording stores nothing from it.
    const auto fed = rig.fed;
    rig.press (SP::launchParam, 1.0f, 0.0);
    EXPECT_EQ (rig.runBlock (512), 0u);
    EXPECT_FALSE (p.isLiveRecording());
    EXPECT_GT (p.getRoomTakeOverCount(), 20);
    ASSERT_EQ ((juce::int64)p.getClip().buffer.getNumSamples(), fed);
    expectRecorded (p, 0, fed);
}

TEST (SamplePlayerRecording, LoopRecordingAcrossTakeOversKeepsTheBarGrid)
{
    PlayerRig rig (4096);
    // The rig is prepared for 4096 samples, yet the recording offset comes from the device buffer
    // size set here. The first block has a single sample, and the offset is still 10000 - 512 =
    // 9488.
    MySharedData::getInstance()->deviceSetup.bufferSize = 512;
    auto& p = *rig.player;
    prepareForRecording (p, 0, 1.0);
    feedSignal (rig);
    placeAtBarPosition (rig, 10000.0);
    p.startLiveRecording();

    const int sizes[] = { 1, 61, 333, 512, 4096 };
    for (int b = 0; rig.fed < 5 * 48000; ++b)
    {
        ASSERT_EQ (rig.runBlock (sizes[b % 5]), 0u) << "block " << b;
        p.serviceRequestsForTesting();
    }
    ASSERT_TRUE (p.isLiveRecording());
    EXPECT_EQ (p.getRecordStartOffset(), 9488);
    EXPECT_GT (p.getRoomTakeOverCount(), 2);
    // At least 240000 samples were fed, so the recording runs over the bar lines at 96000 and
    // 192000 as well as over the room take-overs. Its samples must stay consecutive through both.
    expectRecorded (p, 9488, rig.fed);
}

TEST (SamplePlayerRecording, AFullRoomEndsTheRecordingAndSaysSo)
{
    PlayerRig rig (512);
    auto& p = *rig.player;
    prepareForRecording (p, 1, 1.0);
    // With the take-over held back, the one-second room cannot grow. It takes 93 whole blocks,
    // 47616 samples, and the 94th has space for just 384 more, so the clip ends at exactly 48000.
    p.holdRoomTakeOverForTesting (true);
    // The list of shown messages does not belong to this player. It is emptied first so that the
    // checks for one message at index 0 count what this recording shows.
    clearShownDisplayMessages();
    feedSignal (rig);
    p.startLiveRecording();
    ASSERT_EQ (rig.runBlock (512), 0u);
    // The bound of 200 blocks lets the test fail and not hang if the recording never ends.
    for (int b = 0; b < 200 && p.isLiveRecording(); ++b)
    {
        ASSERT_EQ (rig.runBlock (512), 0u);
        p.serviceRequestsForTesting();
    }
    EXPECT_FALSE (p.isLiveRecording());
    ASSERT_EQ (p.getClip().buffer.getNumSamples(), 48000);
    expectRecorded (p, 0, 48000);
    EXPECT_EQ (getShownDisplayMessages().indexOf ("Recording Full"), 0);
    EXPECT_EQ (getShownDisplayMessages().size(), 1);
}

TEST (SamplePlayerRecording, ASecondRecordingStartsAtItsOwnOffset)
{
    PlayerRig rig (512);
    auto& p = *rig.player;
    prepareForRecording (p, 0);
    feedSignal (rig);
    placeAtBarPosition (rig, 10000.0);
    p.startLiveRecording();
    rig.run (20);
    ASSERT_TRUE (p.isLiveRecording());

    p.clearAudio();
    p.serviceRequestsForTesting();
    // Restarts the input ramp, so that expectRecorded can compare the second recording from its
    // own first sample.
    rig.fed = 0;
    placeAtBarPosition (rig, 50000.0);
    p.startLiveRecording();
    rig.run (3);
    EXPECT_EQ (p.getRecordStartOffset(), 49488);
    expectRecorded (p, 49488, rig.fed);
    // The first recording put -0.5 at this place. Reading silence shows that clearAudio left
    // nothing of it in the buffer that the second recording uses.
    EXPECT_EQ (clipSample (p, 0, 9488), 0.0f);
}

//==============================================================================
TEST (SamplePlayerRecording, StackingFadesInAndKeepsTheOldLayerByItsDecay)
{
    struct Row
    {
        float decay, first, faded;
    };
    // The fade f rises by 0.001 a sample. The input adds 0.5 x f and the old 0.25 is scaled by 1 -
    // f x (1 - decay). With decay 50 % the first sample is 0.0005 + 0.25 x 0.9995 = 0.250375, and
    // at full fade 0.5 + 0.125 = 0.625.
    const Row rows[] = { { 0.0f, 0.25025f, 0.5f }, { 50.0f, 0.250375f, 0.625f }, { 100.0f, 0.2505f, 0.75f } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.decay);
        PlayerRig rig (500);
        auto& p = *rig.player;
        p.setClipForTesting (ql::test::makeStepClip (bar, bar));
        p.getParam (SP::stackDecayParam).setPlainValue (row.decay);
        ASSERT_NEAR (p.getParam (SP::stackDecayParam).getPlainValue(), row.decay, 1e-3f);
        p.startForTesting (1000.0);
        feedConstant (rig, 0.5f);
        p.setStacking (true, true);
        EXPECT_EQ (rig.runBlock (500), 0u);

        EXPECT_TRUE (p.isStacking());
        EXPECT_EQ (p.getParam (SP::stackParam).getValue(), 1.0f);
        EXPECT_EQ (p.getParam (SP::recordParam).getValue(), 1.0f);
        EXPECT_TRUE (p.isLaunched() && p.getLaunchToggle());
        EXPECT_DOUBLE_EQ (p.getWritePosition(), p.getPlayPosition());
        EXPECT_NEAR (clipSample (p, 0, 1000), row.first, 1e-6f);
        // Five blocks in all bring the writing from 1000 to 3500. Sample 2500 is 1500 samples in,
        // well past the 1000-sample fade.
        rig.run (4);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (clipSample (p, ch, 2500), row.faded, 1e-5f);
    }
}

TEST (SamplePlayerRecording, StackingAtTempoTwoWritesTwiceTheBlockAndWraps)
{
    PlayerRig rig (512);
    auto& p = *rig.player;
    p.setClipForTesting (ql::test::makeStepClip (bar, bar));
    auto& tempo = p.getTempoParam();
    tempo.setPlainValue (2.0f);
    // The very first block is expected to write at twice the rate, so the value object is set as
    // well as the parameter.
    tempo.getValueObject()->setValueAtTime (2.0f, false);
    feedConstant (rig, 0.5f);
    p.setStacking (true, false);
    rig.run();
    EXPECT_DOUBLE_EQ (p.getWritePosition(), 1024.0);
    rig.run (93);
    // 94 blocks x 1024 = 96256, which is one clip and 256 samples. The second pass has therefore
    // not reached sample 50000, and the value checked there comes from the first pass alone.
    EXPECT_DOUBLE_EQ (p.getWritePosition(), 256.0);
    // The first pass faded in over its first 1000 written samples, the input stretched over 1024 per block.
    EXPECT_NEAR (clipSample (p, 0, 50000), 0.5f, 1e-5f);
}

TEST (SamplePlayerRecording, StackingOntoAClipShorterThanAStretchedBlockStaysInsideIt)
{
    // 1024 samples written per block onto a clip of 300: the position wraps by whole clips.
    PlayerRig rig (512);
    auto& p = *rig.player;
    p.setClipForTesting (ql::test::makeStepClip (300, 150));
    auto& tempo = p.getTempoParam();
    tempo.setPlainValue (2.0f);
    tempo.getValueObject()->setValueAtTime (2.0f, false);
    feedConstant (rig, 0.5f);
    p.setStacking (true, false);
    rig.run();
    // Taking the clip length off once would leave 724, still outside a clip of 300 samples, so the
    // wrap has to remove as many whole lengths as fit.
    EXPECT_DOUBLE_EQ (p.getWritePosition(), 124.0); // 1024 - 3 * 300
    rig.run (49);
    EXPECT_DOUBLE_EQ (p.getWritePosition(), 200.0); // 50 * 1024 - 170 * 300
}

TEST (SamplePlayerRecording, StackOffFadesTheInputOutAndKeepsTheOldLayerWhole)
{
    PlayerRig rig (500);
    auto& p = *rig.player;
    p.setClipForTesting (ql::test::makeStepClip (bar, bar));
    feedConstant (rig, 0.5f);
    p.setStacking (true, false);
    rig.run (4);
    // Four blocks are 2000 samples, twice the length of the fade-in. The numbers below hold just
    // when the fade-out starts from the full level.
    ASSERT_EQ (p.getStackFade(), 1.0f);
    p.setStacking (false, false);
    rig.run (4);
    EXPECT_FALSE (p.isStacking());
    EXPECT_EQ (p.getParam (SP::stackParam).getValue(), 0.0f);
    EXPECT_EQ (p.getStackFade(), 0.0f);
    // Written from 2000 on: the input falls by 0.001 a sample over an old layer kept whole.
    EXPECT_NEAR (clipSample (p, 0, 2000), 0.25f + 0.5f * 0.999f, 1e-5f);
    EXPECT_NEAR (clipSample (p, 0, 2499), 0.25f + 0.5f * 0.5f, 1e-4f);
    // The fade-out ends at sample 3000. Past it the old 0.25 must be untouched, unlike during the
    // fade-in, where the default decay removes the old layer.
    EXPECT_NEAR (clipSample (p, 1, 3200), 0.25f, 1e-5f);
}

TEST (SamplePlayerRecording, DoublePressSwitchesStackingOnlyWithinThreeHundredMilliseconds)
{
    struct Press
    {
        int atMs;
        float value;
    };
    struct Row
    {
        std::vector<Press> presses;
        bool switched;
    };
    // Each press is released 50 ms later; a release counts as a change too.
    const Row rows[] = { { { { 0, 1.0f }, { 50, 0.0f }, { 250, 1.0f }, { 300, 0.0f } }, true },
                         { { { 0, 1.0f }, { 50, 0.0f }, { 400, 1.0f }, { 450, 0.0f } }, false } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.switched);
        PlayerRig rig (512);
        auto& p = *rig.player;
        p.setPlayMode (0);
        p.setClipForTesting (ql::test::makeStepClip (bar, bar));
        int switches = 0;
        // Stacking reads as off at the end of both rows, so what tells them apart is whether the
        // record parameter changed on the way.
        p.getParam (SP::recordParam).onValueChange = [&] { ++switches; };
        for (const auto& press : row.presses)
        {
            // Moves the player's clock to the given millisecond, which spares the test any real
            // waiting.
            SamplePlayer::setClockOffsetForTesting (press.atMs);
            rig.press (SP::launchParam, press.value, 0.0);
            rig.run();
        }
        SamplePlayer::setClockOffsetForTesting (0);
        // The callback refers to the local counter, which is destroyed before the rig, so it is
        // taken away while both still exist.
        p.getParam (SP::recordParam).onValueChange = nullptr;
        EXPECT_FALSE (p.isStacking());
        EXPECT_EQ (switches > 0, row.switched);
        if (row.switched)
        {
            EXPECT_TRUE (p.isLaunched() && p.getLaunchToggle());
        }
    }
}

TEST (SamplePlayerRecording, StackAskedForDuringALoopRecordingStartsAfterTheFinisherAndRunsOnePass)
{
    PlayerRig rig (512);
    auto& p = *rig.player;
    recordLoopFor100Blocks (rig);
    // Asked for in the middle of the recording, the stack has to be remembered: it may not start
    // while the loop is still being recorded or folded.
    p.setStacking (true, false);
    rig.press (SP::launchParam, 1.0f, 0.0);
    rig.run();
    rig.press (SP::launchParam, 0.0f, 0.0);
    // 100 blocks, the one with the press and these 99 make 200. The last begins at bar position
    // 15888, where the recording ends on the bar clock.
    rig.run (99);
    ASSERT_TRUE (p.isFinishingRecording());
    ASSERT_FALSE (p.isLiveRecording());
    EXPECT_FALSE (p.isStacking());
    ASSERT_TRUE (waitForFinisher (p));

    rig.run();
    EXPECT_TRUE (p.isStacking());
    EXPECT_DOUBLE_EQ (p.getWritePosition(), p.getPlayPosition());
    const auto start = p.getWritePosition();
    int blocks = 0;
    for (; blocks < 400 && p.isStacking(); ++blocks)
        rig.run();
    // One pass to the loop's end, then off at the next block.
    EXPECT_FALSE (p.isStacking());
    // Stacking runs from its start position to the end of the 96000-sample clip in blocks of 512,
    // and one more block notices the end. The bound of 400 blocks above is about twice what a
    // whole bar needs.
    EXPECT_NEAR (blocks, std::ceil (((double)bar - start) / 512.0) + 1.0, 1.0);
}

// Two Launch presses 150 ms apart during a live recording, whether the recording was started by a press on an
// empty player armed to record or directly, turn stacking on once the recording is done.
TEST (SamplePlayerRecording, ADoublePressDuringALiveRecordingStacksAfterIt)
{
    for (const bool fromArmedPress : { false, true })
    {
        SCOPED_TRACE (fromArmedPress);
        PlayerRig rig (512);
        auto& p = *rig.player;
        prepareForRecording (p, 0);
        feedConstant (rig, 0.5f);
        placeAtBarPosition (rig, 10000.0);
        juce::int64 clock = 10000;
        SamplePlayer::setClockOffsetForTesting (clock);
        if (fromArmedPress)
        {
            p.armToRec = true;
            rig.press (SP::launchParam, 1.0f, 0.0);
            rig.run();
            // This release stays queued until the next block runs. It has to be there so that the
            // presses below count as new ones.
            rig.press (SP::launchParam, 0.0f, 0.0);
        }
        else
        {
            p.startLiveRecording();
        }
        rig.run (100);
        ASSERT_TRUE (p.isLiveRecording());

        // A press and release, then a second press 150 ms after the first.
        const std::pair<int, float> presses[] = { { 0, 1.0f }, { 50, 0.0f }, { 150, 1.0f }, { 200, 0.0f } };
        for (const auto& [atMs, value] : presses)
        {
            // Five seconds after the start, so the press that started the recording cannot count
            // as half of the double press. The second press follows the release at 50 ms by 100
            // ms.
            SamplePlayer::setClockOffsetForTesting (clock + 5000 + atMs);
            rig.press (SP::launchParam, value, 0.0);
            rig.run();
        }
        SamplePlayer::setClockOffsetForTesting (0);
        EXPECT_TRUE (p.isLiveRecording());
        EXPECT_FALSE (p.isStacking());

        for (int b = 0; b < 400 && (p.isLiveRecording() || p.isFinishingRecording()); ++b)
        {
            rig.run();
            // Waiting inside the loop lets a finisher that has just been started complete before
            // the loop condition is read again.
            ASSERT_TRUE (waitForFinisher (p));
        }
        ASSERT_FALSE (p.isLiveRecording());
        rig.run();
        EXPECT_TRUE (p.isStacking());
        p.armToRec = false;
    }
}

// Clear pressed while a bar-locked recording is being finished leaves an empty, idle player, whenever the
// clear lands against the finisher's work.
TEST (SamplePlayerRecording, ClearWhileTheRecordingIsFinishedLeavesAnEmptyIdlePlayer)
{
    // Thread timing differs from run to run, so the zero delay is tried three times and the others
    // spread the clear over the finisher's working time.
    for (const int delayMicroseconds : { 0, 0, 0, 50, 150, 300, 600, 1150 })
    {
        SCOPED_TRACE (delayMicroseconds);
        PlayerRig rig (512);
        auto& p = *rig.player;
        recordLoopFor100Blocks (rig);
        rig.press (SP::launchParam, 1.0f, 0.0);
        rig.run();
        rig.press (SP::launchParam, 0.0f, 0.0);
        for (int b = 0; b < 400 && p.isLiveRecording(); ++b)
            rig.run();
        ASSERT_FALSE (p.isLiveRecording());

        // The clear lands somewhere in the finisher's run (or just after it).
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds (delayMicroseconds);
        // Spins with yield because a sleep could easily overshoot delays as short as 50
        // microseconds.
        while (std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        p.clearAudio();
        ASSERT_TRUE (waitForFinisher (p));
        // The checks must come after anything the finisher could still deliver. The helper is left
        // to go idle, messages are pumped, blocks are run and requests are serviced; checking
        // earlier could pass just before a late clip arrived.
        EXPECT_TRUE (p.getLoopRecordHelper().waitUntilIdle (10000));
        ql::test::pumpMessages (30);
        rig.run (4);
        p.serviceRequestsForTesting();

        EXPECT_EQ (p.getClip().getNumSamples(), 0);
        EXPECT_EQ (p.getClipLength(), 0);
        EXPECT_EQ (p.getTransportState(), SP::idle);
        EXPECT_FALSE (p.isLiveRecording());
        EXPECT_FALSE (p.isFinishingRecording());
        EXPECT_FALSE (p.isPlaying());
    }
}
} // namespace sample_player_recording_test
