// One sample player on its own: its parameters and identity, the per-block road with its sample-accurate jumps
// and stops, play modes and velocity, speed, tempo and slicing, what the deck receives, and its saved state.
#include "deck/Turntable.h"
#include "framework/AudioFormats.h"
#include "framework/CommonConstants.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "rack/EffectsHost.h"
#include "sampler/SamplePlayer.h"

#include "../deck/DeckTestSupport.h"
#include "framework/SharedDataTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/AudioFixtures.h"
#include "support/ProcessorTestHelpers.h"
#include "PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

using ql::test::TestPlayHead;
using SP = SamplePlayer;

using ql::test::makeStepClip;
using ql::test::PlayerRig;
using ql::test::rate;

//==============================================================================
TEST (SamplePlayer, ParametersComeInTableOrderWithTheirNamesRangesAndModes)
{
    PlayerRig rig;
    auto& p = *rig.player;
    ASSERT_EQ (p.params.size(), SP::numParams);
    ASSERT_EQ (p.getParameters().size(), SP::numParams);
    // The code addresses parameters by these constants, so a parameter's place in the table and
    // its own index have to agree.
    for (int i = 0; i < SP::numParams; ++i)
        EXPECT_EQ (p.params[i]->getParameterIndex(), i) << i;

    struct Row
    {
        int index;
        const char* name;
        // An empty display name means that the row leaves it unchecked.
        const char* display;
    };
    // The eight cues take the indices 6 to 13 and their clear buttons 14 to 21; the first and last
    // of each run are enough to fix both.
    const Row names[] = { { 0, "Launch", "" }, { 1, "Record", "" }, { 2, "Play", "" }, { 3, "Stop", "" },
                          { 4, "Stack", "" }, { 5, "Clear", "" }, { 6, "Cue1", "1" }, { 13, "Cue8", "8" },
                          { 14, "Clear Cue1", "X" }, { 21, "Clear Cue8", "X" }, { 22, "Volume", "" },
                          { 23, "Pan", "" }, { 24, "Mute", "" }, { 25, "Solo", "S" }, { 26, "Stack Decay", "" },
                          { 27, "Attack", "" }, { 30, "Release", "" }, { 31, "Tempo", "" },
                          { 32, "PitchSemis", "Pitch" }, { 33, "Speed", "" }, { 34, "Freq", "" },
                          { 35, "Measure Length Base", "" }, { 36, "Slice Trigger", "" }, { 37, "Slice Length", "" },
                          { 40, "Sync Position", "" }, { 41, "Sync Lock", "" } };
    for (const auto& row : names)
    {
        EXPECT_EQ (p.params[row.index]->getName (100), juce::String (row.name)) << row.index;
        if (*row.display != 0)
            EXPECT_EQ (p.params[row.index]->getParamName(), juce::String (row.display)) << row.index;
    }

    EXPECT_EQ (p.getParam (SP::playParam).triggerMode, 2);
    EXPECT_EQ (p.getParam (SP::stopParam).triggerMode, 2);
    EXPECT_EQ (p.getParam (SP::clearParam).triggerMode, 2);
    EXPECT_EQ (p.getParam (SP::recordParam).triggerMode, 1);
    EXPECT_EQ (p.getParam (SP::stackParam).triggerMode, 1);

    auto& strip = p.getOutputStrip();
    // These compare pointers: the player's parameter and the strip's own share one value object,
    // so a change made through either is seen by both. The envelope parameters below are tied in
    // the same way.
    EXPECT_EQ (p.getParam (SP::volumeParam).getValueObject(), strip.getVolume().getValueObject());
    EXPECT_EQ (p.getParam (SP::panParam).getValueObject(), strip.getPan().getValueObject());
    EXPECT_EQ (p.getParam (SP::muteParam).getValueObject(), strip.getMute().getValueObject());
    EXPECT_EQ (p.getParam (SP::soloParam).getValueObject(), strip.getSolo().getValueObject());
    auto& env = p.getEnvelope();
    EXPECT_EQ (p.getParam (SP::attackParam).getValueObject(), env.attackParam.getValueObject());
    EXPECT_EQ (p.getParam (SP::decayParam).getValueObject(), env.decayParam.getValueObject());
    EXPECT_EQ (p.getParam (SP::sustainParam).getValueObject(), env.sustainParam.getValueObject());
    EXPECT_EQ (p.getParam (SP::releaseParam).getValueObject(), env.releaseParam.getValueObject());
    EXPECT_FLOAT_EQ (p.getParam (SP::sustainParam).getValue(), 1.0f);
    EXPECT_NEAR (p.getParam (SP::releaseParam).getValue(), 0.02f, 1e-6f);

    auto range = [&] (int index) { return p.getParam (index).getNormalisableRange(); };
    EXPECT_EQ (range (SP::stackDecayParam).end, 100.0f);
    EXPECT_EQ (p.getParam (SP::stackDecayParam).getUnits(), "%");
    EXPECT_EQ (range (SP::tempoParam).start, 0.125f);
    EXPECT_EQ (range (SP::tempoParam).end, 8.0f);
    EXPECT_NEAR (p.getParam (SP::tempoParam).getPlainValue(), 1.0f, 1e-5f);
    EXPECT_EQ (p.getParam (SP::pitchParam).getUnits(), "semis");
    EXPECT_EQ (p.getParam (SP::pitchParam).getValueObject()->getPitchMask(), 4095);
    EXPECT_FLOAT_EQ (p.getParam (SP::pitchParam).getDefaultValue(), 0.5f);
    EXPECT_EQ (p.getParam (SP::speedParam).getUnits(), "semis");
    EXPECT_EQ (range (SP::freqParam).start, -64.0f);
    EXPECT_EQ (p.getParam (SP::freqParam).getPlainValue(), 1.0f);
    // The default is given in normalised form: within -64 to 64 the rate 1 lies at (1 + 64) / 128
    // = 0.5078125.
    EXPECT_FLOAT_EQ (p.getParam (SP::freqParam).getDefaultValue(), 0.5078125f);
    EXPECT_EQ (range (SP::measureLengthParam).end, 32.0f);
    EXPECT_EQ (p.getParam (SP::measureLengthParam).getPlainValue(), 1.0f);
    EXPECT_EQ (p.getParam (SP::sliceLengthParam).getUnits(), "meas");
    EXPECT_EQ (p.getParam (SP::sliceLengthParam).displayPrefix, "1/");
    EXPECT_EQ (p.getParam (SP::sliceLengthParam).getValueObject()->getBeatQuantisation(), 3);
    EXPECT_FLOAT_EQ (p.getParam (SP::sliceLengthParam).getPlainValue(), 0.25f);
    EXPECT_FLOAT_EQ (p.getParam (SP::syncPositionParam).getDefaultValue(), 1.0f);
    // The normalised default and the starting value differ on purpose of the check: the default is
    // 1.0 while a new player stands at 0.
    EXPECT_EQ (p.getParam (SP::syncPositionParam).getPlainValue(), 0.0f);
    EXPECT_EQ (p.getParam (SP::syncLockParam).getPlainValue(), 1.0f);

    EXPECT_EQ (p.getEnabledParam().getParamName(), "enabled");
    EXPECT_EQ (p.getEnabledParam().getPlainValue(), 1.0f);
    for (auto* loopPoint : p.getLoopPoints())
        EXPECT_EQ (loopPoint->getParameterIndex(), -1);
}

TEST (SamplePlayer, IdentityComesFromTheProcessWideCounter)
{
    // Read before the player is built, because building it is what uses up the number.
    const auto c = SP::getPlayerCounter();
    SamplePlayer player;
    EXPECT_EQ (player.getPlayerIndex(), c);
    auto* host = player.getEffectsHostIfCreated();
    ASSERT_NE (host, nullptr);
    EXPECT_EQ (host->getHostName(), "Sampler" + juce::String (c));
    // The host name counts from zero and the display name from one. A later setPlayerIndex changes
    // the display name alone; the host name keeps the number from construction.
    EXPECT_EQ (host->displayName, "Sampler " + juce::String (c + 1));
    player.setPlayerIndex (2);
    EXPECT_EQ (host->displayName, "Sampler 3");
    EXPECT_EQ (host->getHostName(), "Sampler" + juce::String (c));

    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ (player.getCueControl().getCue (i), (float)i * 0.125f) << i;
}

//==============================================================================
TEST (SamplePlayer, APressJumpsAtItsOffsetThroughAGrain)
{
    PlayerRig rig;
    auto& p = *rig.player;
    p.setPlayMode (1);
    // The clip is 0.25 before sample 48000 and 0.5 from there on, and cue 0 is set exactly on the
    // step. The output level therefore tells which side of the jump is being heard.
    p.setClipForTesting (makeStepClip (96000, 48000));
    p.getCueControl().setCue (0, 0.5f);
    p.startForTesting (1000.0);
    rig.run (8);

    rig.press (SP::launchParam, 1.0f, 37.0);
    rig.run();
    const auto& out = rig.out();
    for (int i = 0; i < 37; ++i)
        ASSERT_NEAR (out.getSample (0, i), 0.25f, 1e-3f) << i;
    for (int i = 37; i < 256; ++i)
    {
        ASSERT_GE (out.getSample (0, i), -0.05f) << i;
        // While the grain of the old position fades, the two sides can add up to at most 0.25 +
        // 0.5 = 0.75. The limits leave a small margin around that.
        ASSERT_LE (out.getSample (0, i), 0.8f) << i;
    }
    EXPECT_EQ (p.getTransportState(), 2);
    // The jump to 48000 takes effect at sample 37, which leaves 256 - 37 = 219 samples of the
    // block.
    EXPECT_EQ (p.getPlayPosition(), 48219.0);

    std::vector<float> later;
    for (int b = 0; b < 5; ++b)
    {
        rig.run();
        for (int i = 0; i < 256; ++i)
            later.push_back (rig.out().getSample (1, i));
    }
    // The grain has faded by sample 37 + 960 of the press block.
    for (size_t i = 960 + 37 - 256; i < later.size(); ++i)
        ASSERT_NEAR (later[i], 0.5f, 1e-3f) << i;
}

TEST (SamplePlayer, JumpsWithinATenthOfASampleMergeButStopsStayBesideJumps)
{
    PlayerRig rig;
    auto& p = *rig.player;
    p.setClipForTesting (makeStepClip (96000, 48000));
    rig.run();
    p.scheduleJump (100.0f, 10.0f, 1.0f);
    // This jump lies 0.05 samples after the first and is merged into it, and the earlier target
    // 100 is the one that stays. The stop shares the exact time of the first jump and is still
    // kept as a second event.
    p.scheduleJump (200.0f, 10.05f, 1.0f);
    p.scheduleStop (10.0f);
    ASSERT_EQ (p.getNumPendingEvents(), 2);
    EXPECT_FALSE (p.getPendingEvent (0).stop);
    EXPECT_EQ (p.getPendingEvent (0).target, 100.0f);
    EXPECT_TRUE (p.getPendingEvent (1).stop);
}

TEST (SamplePlayer, AStopLeavesOnlyTheGrainAndThenSilence)
{
    PlayerRig rig;
    auto& p = *rig.player;
    p.setClipForTesting (makeStepClip (96000, 48000));
    p.startForTesting (1000.0);
    rig.run (4);
    p.scheduleStop (100.0f);
    rig.run();
    EXPECT_EQ (p.getTransportState(), 9);
    std::vector<float> out;
    for (int i = 0; i < 256; ++i)
        out.push_back (rig.out().getSample (0, i));
    for (int b = 0; b < 6; ++b)
    {
        rig.run();
        for (int i = 0; i < 256; ++i)
            out.push_back (rig.out().getSample (0, i));
    }
    // The stop falls on sample 100 and its grain lasts 960 samples. The comparison is exact,
    // because from 1060 on nothing may be written at all.
    for (size_t i = 100 + 960; i < out.size(); ++i)
        ASSERT_EQ (out[i], 0.0f) << i;
    EXPECT_GT (std::abs (out[100]), 0.1f); // the grain of the stopped position
}

TEST (SamplePlayer, JumpsFromTheMessageThreadAreConsumedOnceInOrderWithoutAllocating)
{
    PlayerRig rig;
    auto& p = *rig.player;
    p.setClipForTesting (makeStepClip (400000, 400000));
    p.startForTesting (0.0);
    rig.run (2);
    const auto start = p.getPlayPosition();

    // The targets are multiples of 300 and a block moves 256. As no multiple of 256 equals 300, a
    // block that consumed a jump can never look like one that just ran on.
    constexpr int numJumps = 1000;
    std::atomic<bool> done{false};
    std::vector<double> positions;
    // Reserved up front so that storing a position does not allocate on the audio thread.
    positions.reserve (100000);
    std::atomic<size_t> allocations{0};
    std::thread audio ([&] {
        while (!done.load())
        {
            // The counter lives for one round of the loop and is read right after processBlock, so
            // the bookkeeping that follows is not counted.
            ql::test::AllocationCounter counter;
            rig.buffer.clear();
            p.processBlock (rig.buffer, rig.midi);
            allocations += counter.allocations();
            positions.push_back (p.getPlayPosition());
            std::this_thread::yield();
        }
    });
    for (int j = 1; j <= numJumps; ++j)
    {
        p.scheduleJump ((float)(j * 300), 0.0f, 1.0f);
        // The next jump is sent when the last one is gone, so a block has at most one to consume
        // and the order of the targets is known.
        while (p.getNumPendingEvents() > 0)
            std::this_thread::yield();
    }
    done.store (true);
    // The positions are read after the join, when the thread can no longer append to them.
    audio.join();

    EXPECT_EQ (allocations.load(), 0u);
    // Every jump lands exactly once: each block ends 256 samples past its jump target or past its start.
    int seen = 0;
    double previous = start; // the audio thread may run blocks before the first jump arrives
    for (auto position : positions)
    {
        if (position != previous + 256.0)
        {
            // The number of jumps seen so far names the next target. A jump lost, repeated or out
            // of order breaks the equality at once.
            ASSERT_EQ (position, (double)((seen + 1) * 300) + 256.0) << seen;
            ++seen;
        }
        previous = position;
    }
    EXPECT_EQ (seen, numJumps);
}

//==============================================================================
TEST (SamplePlayer, VelocitySetsTheOutputGainButNotTheDeckMix)
{
    const struct
    {
        float velocity, gain;
    } cases[] = { { 1.0f, 1.0f }, { 0.5f, 0.30353f }, { 0.1f, 0.033406f } };
    for (const auto& c : cases)
    {
        PlayerRig rig;
        auto& p = *rig.player;
        p.setPlayMode (1);
        p.setClipForTesting (makeStepClip (96000, 96000));
        rig.press (SP::launchParam, c.velocity, 10.0);
        rig.run (8);
        // The strip carries the velocity gain, while the block itself stays at the clip's 0.25.
        // The tolerance is a thousandth of the gain, so that the quietest case is checked as
        // strictly as the loudest.
        EXPECT_NEAR (p.getOutputStrip().getMeterDecay(), c.gain, c.gain * 1e-3f) << c.velocity;
        EXPECT_NEAR (p.getVelocityGain(), c.gain, c.gain * 1e-3f) << c.velocity;
        EXPECT_NEAR (rig.out().getSample (0, 255), 0.25f, 1e-3f) << c.velocity;
    }

    // A press of value 0 does not jump; a jump with velocity 0 gives -80 dB.
    PlayerRig rig;
    auto& p = *rig.player;
    p.setClipForTesting (makeStepClip (96000, 96000));
    p.jumpTo (0, 0.0f, false);
    // -80 dB as a factor is 10 to the power of -4, or 0.0001.
    EXPECT_NEAR (p.getOutputStrip().getMeterDecay(), 0.0001f, 1e-7f);
}

TEST (SamplePlayer, GatedPressAndReleaseInOneBlockJumpAndStop)
{
    PlayerRig rig;
    auto& p = *rig.player;
    p.setPlayMode (2);
    p.setClipForTesting (makeStepClip (96000, 48000));
    rig.press (SP::launchParam, 1.0f, 10.0);
    // Both events wait for the same block, so the player has to handle the jump at 10 and the stop
    // at 100 inside one call.
    rig.press (SP::launchParam, 0.0f, 100.0);
    rig.run();
    EXPECT_EQ (p.getTransportState(), 9);
    EXPECT_FALSE (p.isLaunched());
    EXPECT_DOUBLE_EQ (p.getPlayPosition(), 90.0); // jumped to cue 0 at 10, stopped 90 samples later
}

TEST (SamplePlayer, LoopModeWaitsForTheTransport)
{
    PlayerRig rig;
    auto& p = *rig.player;
    p.setPlayMode (0);
    p.setClipForTesting (makeStepClip (96000, 48000));
    p.startForTesting (1000.0);
    // The player has been started, yet in loop mode a stopped host transport keeps it silent, and
    // a press made meanwhile does not turn the launch toggle on.
    rig.head.info.setIsPlaying (false);
    rig.press (SP::launchParam, 1.0f, 0.0);
    rig.run();
    EXPECT_EQ (ql::test::peakOf (rig.out()), 0.0f);
    EXPECT_FALSE (p.getLaunchToggle());

    rig.head.info.setIsPlaying (true);
    // The launch parameter is still at 1 from the ignored press. It has to go back to 0 first, or
    // the next press would be no change.
    rig.press (SP::launchParam, 0.0f, 0.0);
    rig.press (SP::launchParam, 1.0f, 1.0);
    rig.run();
    EXPECT_TRUE (p.getLaunchToggle());
}

TEST (SamplePlayer, ALongClipIsATrackThatAPressStops)
{
    PlayerRig rig;
    auto& p = *rig.player;
    // 61 seconds is long enough for updatePlayMode to choose mode 3, the track mode.
    p.setClipForTesting (makeStepClip (61 * 48000, 48000));
    p.updatePlayMode();
    EXPECT_EQ (p.getPlayMode(), 3);
    p.startForTesting (1000.0);
    rig.run();
    rig.press (SP::launchParam, 1.0f, 50.0);
    rig.run();
    EXPECT_EQ (p.getTransportState(), 9);
    // One whole block from 1000, then 50 samples up to the press that stops it.
    EXPECT_DOUBLE_EQ (p.getPlayPosition(), 1000.0 + 256.0 + 50.0);
}

TEST (SamplePlayer, HoldingLaunchOfALoopPlayerClearsItBetweenTwoAndTwoAndAHalfSeconds)
{
    // One value lies below the window, one inside and one above it. Holding longer than the window
    // must not clear the clip either.
    for (const auto heldMs : { 1900, 2100, 2600 })
    {
        PlayerRig rig;
        auto& p = *rig.player;
        p.setPlayMode (0);
        p.setClipForTesting (makeStepClip (96000, 48000));
        rig.press (SP::launchParam, 1.0f, 0.0);
        rig.run();
        SP::setClockOffsetForTesting (heldMs);
        // The press came with the clock at offset 0, so this block sees it held for heldMs without
        // any real waiting.
        rig.run();
        SP::setClockOffsetForTesting (0);
        p.serviceRequestsForTesting();
        const auto cleared = heldMs == 2100;
        EXPECT_EQ (p.getClipLength() == 0, cleared) << heldMs;
        if (cleared)
            EXPECT_EQ (p.getTransportState(), 0);
    }
}

TEST (SamplePlayer, StepPlayModeGoesToLoopOnlyForClipsOfMostOfABar)
{
    const struct
    {
        int length, from, to;
    } cases[] = { { 67200, 2, 1 }, { 96000, 2, 0 }, { 96000, 0, 1 }, { 61 * 48000, 3, 3 } };
    for (const auto& c : cases)
    {
        PlayerRig rig;
        auto& p = *rig.player;
        p.setClipForTesting (makeStepClip (c.length, c.length));
        p.setPlayMode (c.from);
        p.stepPlayMode();
        EXPECT_EQ (p.getPlayMode(), c.to) << c.length << " from " << c.from;
    }
}

//==============================================================================
TEST (SamplePlayer, ReversedDeckMovesThePlayerBackwards)
{
    ql::test::DeckRig deckRig (1);
    // Starting at 50000 leaves room on both sides: three blocks backwards reach about 48464, far
    // from the clip's start.
    auto& p = deckRig.play (0, 96000, 50000.0);
    deckRig.holdSpeed (-1.0f);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < 3; ++b)
    {
        const auto before = p.getPlayPosition();
        deckRig.deck->processBlock (block, midi);
        // The deck speed of -1 reaches the player as a rate, so a block moves it back by its own
        // length. The tolerance is a thousandth of the block.
        EXPECT_NEAR (p.getPlayPosition() - before, -512.0, 0.512) << b;
    }
}

TEST (SamplePlayer, FreqAndSpeedMultiplyTheRate)
{
    PlayerRig rig;
    auto& p = *rig.player;
    p.setClipForTesting (makeStepClip (400000, 400000));
    p.startForTesting (0.0);
    // Without Sync Lock: a locked player would resync and so reset Speed and Freq.
    p.getParam (SP::syncLockParam).setPlainValue (0.0f);
    p.getFreqParam().setPlainValue (2.0f);
    // 12 semitones double the rate, and together with Freq 2 a block moves four times its length,
    // 1024 samples.
    p.getParam (SP::speedParam).setPlainValue (12.0f);
    // Ten blocks are 2560 samples, just past the ramp; before that the rate would still be moving
    // and the exact comparison below would fail.
    rig.run (10); // 2400 samples of ramp
    for (int b = 0; b < 3; ++b)
    {
        const auto before = p.getPlayPosition();
        rig.run();
        EXPECT_EQ (p.getPlayPosition() - before, 4.0 * 256.0) << b;
    }
}

// The ratio makes the clip last its bars; a loop reads at it, so it is not counted twice with the deck's "Play
// Speed", which reaches the player through the deck's speed.
TEST (SamplePlayer, TempoRatioFitsTheClipIntoItsBars)
{
    ql::test::DeckRig deckRig (1);
    MySharedData::getInstance()->playHead.followHost (&deckRig.head);
    auto& p = deckRig.play (0, 96000, 0.0);
    p.setPlayMode (0);
    // The clip has 96000 samples, exactly one bar, hence the ratio 1. Told to last two bars, it
    // has to be read at half the rate.
    EXPECT_DOUBLE_EQ (p.getTempoRatio(), 1.0);
    p.getParam (SP::measureLengthParam).setPlainValue (2.0f);
    EXPECT_DOUBLE_EQ (p.getTempoRatio(), 0.5);
    // The deck's speed is raised by 12 semitones, and the ratio must not show it.
    deckRig.set (Turntable::playSpeedParam, 12.0f);
    EXPECT_DOUBLE_EQ (p.getTempoRatio(), 0.5);
}

TEST (SamplePlayer, ScrubbingSetsFreqOrJumps)
{
    PlayerRig rig;
    auto& p = *rig.player;
    p.setClipForTesting (makeStepClip (400000, 400000));
    p.startForTesting (1000.0);
    rig.run();
    const auto position = p.getPlayPosition();
    // A target 4800 samples ahead is reached by playing at a rate of 1, without an event.
    p.scrubTo ((int)position + 4800);
    EXPECT_FLOAT_EQ (p.getFreqParam().getPlainValue(), 1.0f);
    EXPECT_EQ (p.getNumPendingEvents(), 0);
    p.scrubTo ((int)position + 200000);
    // 200000 samples ahead is too far for that: the rate goes to 4 and one jump straight to the
    // target is queued as well.
    EXPECT_FLOAT_EQ (p.getFreqParam().getPlainValue(), 4.0f);
    ASSERT_EQ (p.getNumPendingEvents(), 1);
    EXPECT_EQ (p.getPendingEvent (0).target, (float)((int)position + 200000));
}

TEST (SamplePlayer, SlicesJumpBackEverySliceLengthWhateverTheSpeed)
{
    for (const auto freq : { 1.0f, 2.0f })
    {
        PlayerRig rig (512);
        auto& p = *rig.player;
        p.setClipForTesting (makeStepClip (96000, 96000));
        p.startForTesting (1000.0);
        p.getFreqParam().setPlainValue (freq);
        // Lets the change of Freq settle first, because the test compares each block's movement
        // with 512 x freq.
        rig.run (10);
        p.getParam (SP::sliceTriggerParam).setPlainValue (1.0f);
        p.getParam (SP::sliceLengthParam).setPlainValue (0.25f);
        // The slice starts where the player stands and lasts 24000 samples of the block count.
        const auto start = p.getPlayPosition();
        int jumps = 0;
        for (int b = 0; b < 100; ++b)
        {
            const auto before = p.getPlayPosition();
            rig.run();
            const auto moved = p.getPlayPosition() - before;
            // A block that did not move by its normal amount holds a jump back to the slice's
            // start.
            if (std::abs (moved - 512.0 * freq) > 1e-3)
            {
                ++jumps;
                // Blocks are counted in output samples, so the first jump comes at b = 46: 47 x
                // 512 = 24064, which is 64 samples into the new slice. At Freq 2 the position is
                // then 128 past the start, while the time between jumps stays the same.
                EXPECT_NEAR (p.getPlayPosition(), start + (double)(((b + 1) * 512) % 24000) * freq, 1e-2) << b;
            }
        }
        // 51200 samples hold two whole slices of 24000.
        EXPECT_EQ (jumps, 100 * 512 / 24000) << freq;
    }
}

TEST (SamplePlayer, ClipTempoGuess)
{
    // Both short clips are taken as four beats: 240 / 3 s = 80 and 240 / 1.25 s = 192. A clip of
    // 70 seconds gets 0, and an empty one the plain 120.
    EXPECT_FLOAT_EQ (SP::estimateClipTempo (3 * 44100, 44100.0), 80.0f);
    EXPECT_FLOAT_EQ (SP::estimateClipTempo ((int)(1.25 * 44100), 44100.0), 192.0f);
    EXPECT_FLOAT_EQ (SP::estimateClipTempo (70 * 44100, 44100.0), 0.0f);
    EXPECT_FLOAT_EQ (SP::estimateClipTempo (0, 44100.0), 120.0f);
}

//==============================================================================
TEST (SamplePlayer, TheDeckReceivesTheProcessedBlockUnlessAnotherPlayerSolos)
{
    PlayerRig rig;
    auto& p = *rig.player;
    p.setClipForTesting (makeStepClip (96000, 96000));
    p.startForTesting (1000.0);
    // Past the callback's 50 ms fade-in after preparation.
    rig.run (12);

    juce::AudioBuffer<float> mix (2, 256);
    mix.clear();
    p.addDeckOutputTo (mix, rig.buffer);
    // clear() marks the buffer as cleared and writing to it takes the mark away, so this shows
    // that the player really added its block.
    EXPECT_FALSE (mix.hasBeenCleared());
    EXPECT_NEAR (mix.getSample (1, 100), 0.25f, 1e-3f);

    SamplePlayer other;
    other.getOutputStrip().getSolo().setPlainValue (1.0f);
    const auto before = p.getPlayPosition();
    rig.run();
    // Another player's solo silences the output alone; the position runs on, so the player is in
    // its right place when the solo ends.
    EXPECT_EQ (p.getPlayPosition(), before + 256.0);
    mix.clear();
    mix.setNotClear();
    p.addDeckOutputTo (mix, rig.buffer);
    EXPECT_EQ (ql::test::peakOf (mix), 0.0f);
    // Solo is taken off again, so that the silence checked next can come from the missing play
    // head alone.
    other.getOutputStrip().getSolo().setPlainValue (0.0f);

    // The framework keeps a play head once given; only the base call takes it away.
    p.juce::AudioProcessor::setPlayHead (nullptr);
    rig.run();
    mix.clear();
    p.addDeckOutputTo (mix, rig.buffer);
    EXPECT_EQ (ql::test::peakOf (mix), 0.0f);
}

//==============================================================================
TEST (SamplePlayer, StateRoundTrip)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quillon-sp-" + juce::Uuid().toString());
    const auto file = folder.getChildFile ("clip.flac");
    ASSERT_TRUE (ql::test::writeAudioFixture (file, ql::test::FixtureFormat::flac24, { ql::test::FixtureSignal::tone, 0.1f, 1000.0, 2, 48000.0, 9600 }));

    juce::ValueTree saved ("state");
    {
        PlayerRig rig;
        auto& p = *rig.player;
        ql::test::DeckRig deckRig (0);
        p.setLinkedTurntable (deckRig.deck.get());
        // A new file sets default cues once it is in: the session's cues are set after the load.
        p.loadAudioFile (file.getFullPathName());
        // All three conditions matter: the path names the new file, the clip is no longer loading
        // and no request is left that could set the default cues later.
        ASSERT_TRUE (ql::test::pumpUntil ([&] { return p.getClipPath() == file.getFullPathName() && !p.getClip().loading.load() && !p.isLoadPending(); }, 30000));
        const float cues[] = { 0.1f, 0.2f, -1.0f, 0.4f, -1.0f, 0.6f, 0.7f, 0.8f };
        for (int i = 0; i < 8; ++i)
            p.setCue (i, cues[i]);
        p.getLoopPoints()[0]->setPlainValue (0.25f);
        p.getLoopPoints()[1]->setPlainValue (0.75f);
        p.setPlayMode (2);
        p.entranceType = 0;
        p.soloEntranceType = true;
        p.tempoEntranceType = 2;
        p.saveStateExtras (saved);
    }
    auto child = saved.getChildWithName ("samplePlayer");
    ASSERT_TRUE (child.isValid());
    // The link is stored counting from one, so deck 0 is saved as 1 and a player without a deck as
    // 0.
    EXPECT_EQ ((int)child["linkedTT"], 1);
    EXPECT_FLOAT_EQ ((float)child["loopPoint0"], 0.25f);
    EXPECT_FLOAT_EQ ((float)child["loopPoint1"], 0.75f);
    EXPECT_EQ (child["path"].toString(), file.getFullPathName());
    EXPECT_EQ (child["fileToLoad"].toString(), file.getFullPathName());

    {
        PlayerRig rig;
        auto& p = *rig.player;
        p.loadStateExtras (saved);
        // The list is the saved one except at index 2, where -1 comes back as 0.5; the -1 at index
        // 4 stays.
        const float expected[] = { 0.1f, 0.2f, 0.5f, 0.4f, -1.0f, 0.6f, 0.7f, 0.8f };
        for (int i = 0; i < 8; ++i)
            EXPECT_FLOAT_EQ (p.getCueControl().getCue (i), expected[i]) << i;
        // Cues, loop points and modes are checked before the clip is in. The file arrives later,
        // and its load is waited for at the end.
        EXPECT_FLOAT_EQ (p.getLoopPoints()[0]->getPlainValue(), 0.25f);
        EXPECT_FLOAT_EQ (p.getLoopPoints()[1]->getPlainValue(), 0.75f);
        EXPECT_EQ (p.getPlayMode(), 2);
        EXPECT_EQ (p.entranceType, 0);
        EXPECT_TRUE (p.soloEntranceType);
        EXPECT_EQ (p.tempoEntranceType, 2);
        EXPECT_TRUE (ql::test::pumpUntil ([&] { return p.getClipPath() == file.getFullPathName() && !p.getClip().loading.load(); }, 30000));

        juce::ValueTree unlinked ("state");
        p.saveStateExtras (unlinked);
        // The tree that was loaded held linkedTT 1, yet this player was never given a deck and
        // saves 0: loading the extras does not make the link.
        EXPECT_EQ ((int)unlinked.getChildWithName ("samplePlayer")["linkedTT"], 0);
    }
    folder.deleteRecursively();
}

TEST (SamplePlayer, SettingsRoundTripInvertedFlagsAndMidiMaps)
{
    juce::ValueTree settings ("settings");
    {
        PlayerRig rig;
        rig.player->setPlayerIndex (3);
        rig.player->getParam (SP::freqParam).setInverted (true);
        rig.player->saveSettings (settings);
    }
    EXPECT_TRUE (settings.getChildWithName ("samplePlayer3").isValid());
    PlayerRig rig;
    // Settings are kept under a name that ends in the player's index, so the second player must
    // have the same index before it loads.
    rig.player->setPlayerIndex (3);
    rig.player->loadSettings (settings);
    EXPECT_TRUE (rig.player->getParam (SP::freqParam).isInverted());
}

// A prepare at another rate loads the same file again at that rate, or resamples a clip held without a file, and
// keeps the cues, loop points and Pan; loading a file by path sets Pan back to 0.
TEST (SamplePlayer, ARateChangeReloadsTheSameClipAndKeepsItsSettings)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quillon-sp-" + juce::Uuid().toString());
    const auto file = folder.getChildFile ("clip.flac");
    ASSERT_TRUE (ql::test::writeAudioFixture (file, ql::test::FixtureFormat::flac24, { ql::test::FixtureSignal::tone, 0.1f, 1000.0, 2, 48000.0, 9600 }));

    PlayerRig rig;
    auto& p = *rig.player;
    auto& pan = p.getOutputStrip().getPan();
    // Set off centre before the load, so that the check below can see the load bring it back.
    pan.setPlainValue (40.0f);
    p.loadAudioFile (file.getFullPathName());
    // Each poll services the player's requests first, because the load needs them to be carried
    // out in order to end.
    const auto loaded = [&] { p.serviceRequestsForTesting(); return !p.getClip().loading.load() && p.getClipLength() > 0 && !p.isLoadPending(); };
    ASSERT_TRUE (ql::test::pumpUntil (loaded, 30000));
    // A new file brings Pan back to the centre once it is in.
    EXPECT_FLOAT_EQ (pan.getPlainValue(), 0.0f);
    // The fixture has 9600 samples at 48000 Hz, or 0.2 s, which makes 8820 samples at 44100 Hz.
    EXPECT_EQ (p.getClipLength(), 9600);

    p.setCue (3, 0.3f);
    p.getLoopPoints()[0]->setPlainValue (0.25f);
    p.getLoopPoints()[1]->setPlainValue (0.75f);
    pan.setPlainValue (-30.0f);
    // Playing 0.1 s into the clip.
    p.startForTesting (4800.0);

    p.prepareToPlay (44100.0, 256);
    // The old clip also passes loaded() until the new one replaces it, so the new length has to be
    // part of the condition.
    ASSERT_TRUE (ql::test::pumpUntil ([&] { return loaded() && p.getClipLength() == 8820; }, 30000)) << p.getClipLength();
    // It goes on from the same moment of the clip: 0.1 s is now 4410 samples in.
    rig.run();
    EXPECT_GE (p.getPlayPosition(), 4410.0);
    // The upper limit allows for the one block that has just run.
    EXPECT_LE (p.getPlayPosition(), 4410.0 + 256.0);
    EXPECT_EQ (p.getClipPath(), file.getFullPathName());
    EXPECT_FLOAT_EQ (p.getCueControl().getCue (3), 0.3f);
    EXPECT_FLOAT_EQ (p.getLoopPoints()[0]->getPlainValue(), 0.25f);
    EXPECT_FLOAT_EQ (p.getLoopPoints()[1]->getPlainValue(), 0.75f);
    EXPECT_FLOAT_EQ (pan.getPlainValue(), -30.0f);

    // A recording (samples, no file) is resampled in memory: the same tone at the new rate.
    SamplePlayer recorded;
    recorded.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> tone (2, 4800);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4800; ++i)
            tone.setSample (ch, i, 0.5f * (float)std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / 48000.0));
    // Set as plain samples without a path, so a change of rate has no file to read again.
    recorded.setClipForTesting (tone);
    recorded.prepareToPlay (96000.0, 256);
    recorded.serviceRequestsForTesting();
    ASSERT_EQ (recorded.getClipLength(), 9600);
    {
        // The buffer may be replaced under this lock, so it is held for as long as the samples are
        // read.
        const juce::ScopedLock lock (recorded.getClip().lock);
        const auto& buffer = recorded.getClip().buffer;
        // Still a 1 kHz tone of amplitude 0.5, now at 96000 (ten periods from the middle).
        for (int ch = 0; ch < 2; ++ch)
        {
            double re = 0.0, im = 0.0;
            // 960 samples are ten whole periods of 96. Correlating with a cosine and a sine and
            // taking 2 x magnitude / 960 gives the tone's amplitude whatever phase the resampling
            // left it in. Starting at 4000 stays clear of both ends.
            for (int i = 0; i < 960; ++i)
            {
                const auto phase = juce::MathConstants<double>::twoPi * 1000.0 * i / 96000.0;
                re += buffer.getSample (ch, 4000 + i) * std::cos (phase);
                im += buffer.getSample (ch, 4000 + i) * std::sin (phase);
            }
            EXPECT_NEAR (2.0 * std::sqrt (re * re + im * im) / 960.0, 0.5, 0.01) << ch;
        }
    }
    folder.deleteRecursively();
}

// A recording (samples, no file) is kept in the media cache when the state is saved, under names that cannot
// leave it, and never over another recording's file.
TEST (SamplePlayer, SavingARecordingWritesItToTheMediaCache)
{
    ASSERT_EQ (MySharedData::getInstance()->getUserId(), -1);
    const auto userFolder = mediaCacheFolder().getChildFile ("-1");
    // The file names expected below are the first free ones, so files left by an earlier run have
    // to go first.
    userFolder.deleteRecursively();

    juce::AudioBuffer<float> take (2, 4800);
    // A fixed seed gives the same samples in each run. All three players save this one take, so
    // the names have to differ even for equal content.
    juce::Random random (5);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < take.getNumSamples(); ++i)
            take.setSample (ch, i, random.nextFloat() - 0.5f);

    const auto saveRecording = [&] (SamplePlayer& p, const juce::String& pack, const juce::String& title) {
        // An empty argument leaves the property out altogether, which is how the fallback names
        // are reached.
        if (pack.isNotEmpty())
            p.getMetaTree().setProperty ("pack", pack, nullptr);
        if (title.isNotEmpty())
            p.getMetaTree().setProperty ("title", title, nullptr);
        p.setClipForTesting (take);
        juce::ValueTree saved ("state");
        p.saveStateExtras (saved);
        return saved.getChildWithName ("samplePlayer")["path"].toString();
    };

    PlayerRig first, second, third;
    const auto expected = userFolder.getChildFile ("User").getChildFile ("untitled.wav");
    EXPECT_EQ (saveRecording (*first.player, "", ""), expected.getFullPathName());
    // The pack with path parts falls back to "User" and the title with a slash to "untitled". That
    // name is already taken by the first player, so the file becomes "untitled (2)".
    EXPECT_EQ (saveRecording (*second.player, "../../x", "a/b"), userFolder.getChildFile ("User").getChildFile ("untitled (2).wav").getFullPathName());
    EXPECT_EQ (saveRecording (*third.player, "Mine", "take"), userFolder.getChildFile ("Mine").getChildFile ("take.wav").getFullPathName());

    // Saved again, the first keeps its own file.
    juce::ValueTree again ("state");
    first.player->saveStateExtras (again);
    EXPECT_EQ (again.getChildWithName ("samplePlayer")["path"].toString(), expected.getFullPathName());

    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (expected));
    ASSERT_NE (reader, nullptr);
    // 32-bit floating point stores the samples without rounding, which is what allows the
    // byte-for-byte comparison below.
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_TRUE (reader->usesFloatingPointData);
    juce::AudioBuffer<float> read (2, (int)reader->lengthInSamples);
    ASSERT_EQ (read.getNumSamples(), take.getNumSamples());
    reader->read (&read, 0, read.getNumSamples(), 0, true, true);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (read.getReadPointer (ch), take.getReadPointer (ch), sizeof (float) * (size_t)take.getNumSamples()), 0) << ch;
    userFolder.deleteRecursively();
}

//==============================================================================
// A cue press jumps whether it is still held when the block runs or was released inside it; a press after a
// release jumps again.
TEST (SamplePlayer, ACuePressJumpsWhetherHeldOrReleasedInsideTheBlock)
{
    for (const bool held : { true, false })
    {
        SCOPED_TRACE (held);
        PlayerRig rig;
        auto& p = *rig.player;
        p.setPlayMode (1);
        p.setClipForTesting (makeStepClip (96000, 48000));
        p.startForTesting (1000.0);
        p.setCue (2, 0.5f);
        rig.run (4);

        const auto pressCue = [&] {
            rig.press (SP::firstCueParam + 2, 1.0f, 10.0);
            if (!held)
                rig.press (SP::firstCueParam + 2, 0.0f, 20.0);
            rig.run();
            // Cue 2 is at half of 96000. The press at sample 10 leaves 246 samples of the block to
            // play from there.
            EXPECT_DOUBLE_EQ (p.getPlayPosition(), 48000.0 + 246.0);
        };
        pressCue();
        rig.run (3);
        // Three more blocks simply run on: a cue that is still held must not jump again.
        EXPECT_DOUBLE_EQ (p.getPlayPosition(), 48000.0 + 4 * 256.0 - 10.0);
        if (held)
        {
            // A held cue is still at 1, so it has to be released before the second press can count
            // as a change.
            rig.press (SP::firstCueParam + 2, 0.0f, 0.0);
            rig.run();
        }
        pressCue();
    }
}

namespace
{
// A clip whose every sample is its own index (both channels), so that a read position shows in the output.
juce::AudioBuffer<float> makeIndexClip (int length)
{
    // A float holds whole numbers exactly up to 16777216, so the index stays exact for the clip
    // lengths used here.
    juce::AudioBuffer<float> clip (2, length);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            clip.setSample (ch, i, (float) i);
    return clip;
}
} // namespace

// A launched loop comes in at its place in the bar ("In" x bars, within the bar) from "In", repeats "In" ... "Out"
// seamlessly (the read wraps, no jump) in step with the bar clock, and once Launch is pressed again leaves at the
// bar clock's place of "Out", stopping with a fade. The bar is 96000 samples (120 bpm, 4/4, 48 kHz).
TEST (SamplePlayer, ALaunchedLoopEntersRepeatsItsSpanAndLeavesOnTheBarClock)
{
    struct Case
    {
        float in, out;
        double from, span; // the loop's first sample and length
    };
    for (const auto& c : { Case { 0.0f, 1.0f, 0.0, 96000.0 }, Case { 0.25f, 0.75f, 24000.0, 48000.0 },
                           Case { 0.5f, 0.0f, 48000.0, 48000.0 } })
    {
        SCOPED_TRACE (c.in);
        PlayerRig rig;
        auto& p = *rig.player;
        p.setPlayMode (0);
        p.setClipForTesting (makeIndexClip (96000));
        p.getLoopPoints()[0]->setPlainValue (c.in);
        p.getLoopPoints()[1]->setPlainValue (c.out);
        rig.run (10);

        juce::int64 clock = 100000;
        const auto pressLaunch = [&] {
            // A second passes between two launches. Closer together they would count as a double
            // press and switch stacking.
            SamplePlayer::setClockOffsetForTesting (clock += 1000);
            rig.press (SP::launchParam, 1.0f, 0.0);
            rig.press (SP::launchParam, 0.0f, 1.0);
        };
        pressLaunch();
        // The bar clock reaches the entrance ("In" within the bar) in the block that holds it.
        const auto nextTime = [&] (double place) {
            // rig.fed doubles as the transport position. After ten blocks it is 2560, so a place
            // at 0 has already passed in this bar and the next time is 96000, while 24000 is still
            // ahead.
            auto at = std::floor ((double) rig.fed / 96000.0) * 96000.0 + place;
            return at < (double) rig.fed ? at + 96000.0 : at;
        };
        const auto entrance = nextTime (std::fmod (c.in, 1.0) * 96000.0);
        // Stops before the block that contains the entrance. For 24000 that block begins at 93 x
        // 256 = 23808, and the loop comes in at its sample 192.
        while (rig.fed + rig.n <= (juce::int64) entrance)
        {
            rig.run();
            ASSERT_EQ (p.getTransportState(), SamplePlayer::idle);
        }
        rig.run();
        ASSERT_TRUE (p.isPlaying());
        EXPECT_TRUE (p.isLaunched());
        const auto offset = (int) (entrance - (double) (rig.fed - rig.n));
        // The sample just before the entrance must be silent. When the entrance is the block's
        // first sample, sample 0 is read, and there the clip itself holds 0.
        EXPECT_EQ (rig.out().getSample (0, juce::jmax (0, offset - 1)), 0.0f);

        // Two bars: the position runs on through the span; the read wraps without a jump.
        for (int b = 0; b < 2 * 96000 / rig.n; ++b)
        {
            rig.run();
            // The position depends on the time since the entrance alone, so an error made at a
            // wrap would stay visible in each later block.
            const auto expected = c.from + std::fmod ((double) rig.fed - entrance, c.span);
            ASSERT_NEAR (p.getPlayPosition(), expected, 1.0e-6) << b;
            // Repeating must come from the read wrapping round. A jump would start a grain and
            // could be heard at the seam.
            ASSERT_EQ (p.getNumPendingEvents(), 0);
            ASSERT_TRUE (p.isPlaying());
        }

        // Off: it plays on to the next time the bar clock passes "Out" within the bar, then stops.
        pressLaunch();
        // "Out" at 1.0 and at 0.0 both mean the bar line, so the whole number is taken off before
        // the next passing is looked up.
        const auto exitAt = nextTime (std::fmod (c.out, 1.0) * 96000.0);
        // A block that ends exactly on the exit still plays to its last sample; the exit belongs
        // to the block after it.
        while ((double) (rig.fed + rig.n) <= exitAt)
        {
            rig.run();
            ASSERT_TRUE (p.isPlaying());
        }
        rig.run();
        EXPECT_EQ (p.getTransportState(), SamplePlayer::stopped);
        EXPECT_FALSE (p.isLaunched());
        EXPECT_FALSE (p.getLaunchToggle());
        // Ten blocks are 2560 samples, enough for the 960-sample fade to be over.
        rig.run (10);
        EXPECT_EQ (ql::test::peakOf (rig.out()), 0.0f);
        SamplePlayer::setClockOffsetForTesting (0);
    }
}

// A one-shot (and a gated press held) that reaches its clip's end stops there: the last grain starts one grain
// window (20 ms, 960 samples) before the end and fades the clip's last samples out linearly; then the output is
// silent and the state is "stopped". A press plays it again.
TEST (SamplePlayer, AOneShotThatReachesItsEndFadesOutAndStops)
{
    for (const auto mode : { 1, 2 })
    {
        SCOPED_TRACE (mode);
        PlayerRig rig;
        auto& p = *rig.player;
        p.setPlayMode (mode);
        p.setClipForTesting (makeStepClip (96000, 48000));
        p.startForTesting (96000.0 - 2000.0);
        // 2000 - 960 samples play on, then the grain: 0.5 x (1 - j / 960).
        juce::AudioBuffer<float> out (2, 12 * 256);
        for (int b = 0; b < 12; ++b)
        {
            rig.run();
            out.copyFrom (0, b * 256, rig.out(), 0, 0, 256);
        }
        EXPECT_EQ (p.getTransportState(), SamplePlayer::stopped);
        // The position stays where the last grain began; the grain alone reads the remaining
        // samples.
        EXPECT_NEAR (p.getPlayPosition(), 96000.0 - 960.0, 1.0e-6);
        EXPECT_NEAR (out.getSample (0, 1000), 0.5f, 1.0e-3f);
        for (const int j : { 0, 240, 480, 720, 959 })
            EXPECT_NEAR (out.getSample (0, 1040 + j), 0.5f * (1.0f - (float) j / 960.0f), 2.0e-3f) << j;
        for (int i = 1040 + 960; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (0, i), 0.0f) << i;

        rig.press (SP::launchParam, 1.0f, 0.0);
        rig.run();
        EXPECT_TRUE (p.isPlaying());
        // The new press starts from cue 0 at the clip's beginning, not from where the player
        // stopped.
        EXPECT_NEAR (p.getPlayPosition(), 256.0, 1.0e-6);
    }
}

TEST (SamplePlayer, TrackModeLeavesTheEnvelopeAsItWas)
{
    // Both starting values are tried, since a mode change that forced the envelope on or off would
    // pass with one of them.
    for (const bool enabled : { true, false })
    {
        SCOPED_TRACE (enabled);
        PlayerRig rig;
        auto& p = *rig.player;
        p.setClipForTesting (makeStepClip (61 * 48000, 48000));
        p.getEnvelope().enabled.store (enabled);
        p.updatePlayMode();
        EXPECT_EQ (p.getPlayMode(), 3);
        EXPECT_EQ (p.getEnvelope().enabled.load(), enabled);
    }
}

TEST (SamplePlayer, TempoSyncMakesTempoPitchAndSpeedInactive)
{
    struct Row
    {
        int mode;
        float syncLock;
        bool inactive;
    };
    // Loop mode and Sync Lock have to come together; the other two rows each lack one of them.
    for (const auto& row : { Row { 0, 1.0f, true }, Row { 1, 1.0f, false }, Row { 0, 0.0f, false } })
    {
        SCOPED_TRACE (row.mode);
        PlayerRig rig;
        auto& p = *rig.player;
        p.setClipForTesting (makeStepClip (96000, 48000));
        p.setPlayMode (row.mode);
        p.getParam (SP::syncLockParam).setPlainValue (row.syncLock);
        // The modes are worked out from the play mode and Sync Lock, so this call follows after
        // both are set.
        p.resetTempoParamModes();
        for (int index : { SP::tempoParam, SP::pitchParam, SP::speedParam })
            EXPECT_EQ (p.getParam (index).isEnabled(), !row.inactive) << index;
    }
}

// Jumps scheduled while the player cannot render wait for the block that can.
TEST (SamplePlayer, PendingJumpsWaitThroughSilentBlocks)
{
    struct Row
    {
        const char* why;
        // The first function puts the player into a state in which it cannot render, the second
        // ends that state.
        std::function<void (PlayerRig&)> hold, release;
    };
    // The functions below hold a reference to this clip, so it must exist for as long as the rows
    // do.
    const auto clip = makeStepClip (96000, 48000);
    const Row rows[] = {
        { "clip loading", [&] (PlayerRig& r) { r.player->setClipForTesting (clip); r.player->getClip().loading.store (true); },
          [] (PlayerRig& r) { r.player->getClip().loading.store (false); } },
        { "no play head", [&] (PlayerRig& r) { r.player->setClipForTesting (clip); r.player->juce::AudioProcessor::setPlayHead (nullptr); },
          [] (PlayerRig& r) { r.player->setPlayHead (&r.head); } },
        { "no clip yet", [] (PlayerRig&) {}, [&] (PlayerRig& r) { r.player->setClipForTesting (clip); } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.why);
        PlayerRig rig;
        auto& p = *rig.player;
        p.setPlayMode (1);
        row.hold (rig);
        p.scheduleJump (30000.0, 0.0f, 1.0f);
        rig.run (3);
        EXPECT_NE (p.getTransportState(), SP::playing);
        row.release (rig);
        rig.run();
        EXPECT_EQ (p.getTransportState(), SP::playing);
        // The jump was meant for the start of a block and still takes effect there, so the whole
        // block plays from 30000. The three silent blocks neither used it up nor moved it.
        EXPECT_DOUBLE_EQ (p.getPlayPosition(), 30000.0 + 256.0);
    }
}

// A press on an empty cue stores it, and the cue parameter's listeners hear of it on the message thread.
TEST (SamplePlayer, StoringAnEmptyCueNotifiesTheCueParameter)
{
    PlayerRig rig;
    auto& p = *rig.player;
    p.setPlayMode (1);
    p.setClipForTesting (makeStepClip (96000, 48000));
    p.startForTesting (30000.0);
    // A cue of -1 is empty, which makes the press store the current position and not jump.
    p.setCue (5, -1.0f);
    rig.run (2);

    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;
    auto& cueParam = p.getParam (SP::firstCueParam + 5);
    cueParam.addChangeListener (&counter);
    // The press's own change message is heard first; the stored cue then announces itself once more.
    rig.press (SP::firstCueParam + 5, 1.0f, 0.0);
    ql::test::pumpUntil ([&] { return counter.count > 0; }, 2000);
    // Starts the count afresh after the press's own message, so what is heard from here on follows
    // from the block that stores the cue.
    counter.count = 0;
    rig.run();
    // Two blocks from 30000 lead to 30512, and the cue is stored as that fraction of the clip.
    EXPECT_NEAR (p.getCueControl().getCue (5), 30512.0f / 96000.0f, 1e-6f);
    EXPECT_TRUE (ql::test::pumpUntil ([&] { return counter.count > 0; }, 10000));
    // The counter is destroyed before the rig, so the parameter must not keep a pointer to it.
    cueParam.removeChangeListener (&counter);
}

// A session load on another thread replaces the player's metadata while a view reads it: each read sees one
// whole tree, the one before or the one after, never one being replaced or still being filled.
TEST (SamplePlayer, MetadataReplacedByALoadIsReadWholeMeanwhile)
{
    PlayerRig rig;
    auto& p = *rig.player;
    std::atomic<bool> done{ false };
    std::thread loader ([&] {
        for (int i = 0; i < 300; ++i)
        {
            juce::ValueTree session ("state");
            // The name and the pack of one load carry the same number, so a mixture of two loads
            // can be recognised.
            session.setProperty ("name", "Take " + juce::String (i), nullptr);
            session.setProperty ("pack", "Pack " + juce::String (i), nullptr);
            p.loadStateTreeNow (session);
        }
        done.store (true);
    });

    int reads = 0, torn = 0;
    while (!done.load())
    {
        // Both properties are read from this one tree. Asking the player for it twice could return
        // two different loads and look like a torn read.
        const auto meta = p.getMetaTree();
        const auto name = meta.getProperty ("name").toString();
        const auto pack = meta.getProperty ("pack").toString();
        // A finished tree holds both properties of one load, or neither.
        if (name.fromFirstOccurrenceOf (" ", false, false) != pack.fromFirstOccurrenceOf (" ", false, false))
            ++torn;
        ++reads;
    }
    loader.join();
    EXPECT_EQ (torn, 0) << reads;
    // Checked after the join, when the last of the 300 loads is certainly in.
    EXPECT_EQ (p.getPresetName(), "Take 299");
}
