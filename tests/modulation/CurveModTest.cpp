/*
 * Drives CurveMod block by block through processMod and checks the samples, stage and clock it
 * leaves in a ModState. A one-shot state goes from waiting to sweeping to holding and back to
 * waiting, while a looping one takes its phase from the state's sampleClock or, when synced, from
 * the host position. The expected sample counts follow from the shared rate and the transport's
 * tempo, so tests that count samples set the rate before they make the modulator. Further tests
 * cover saving to a tree, a curve whose lock is taken, and allocation during a block.
 */
#include "ModulationTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/TransportForTests.h"

#include "modulation/CurveMod.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace ql::test;

namespace
{
// Range 0 makes the output the curve value c itself; range 1 would turn it into 2c - 1. Messages
// are pumped before the modulator is handed over, so anything the parameter changes have queued
// runs before the test begins.
juce::ReferenceCountedObjectPtr<CurveMod> makeCurveMod (bool looping)
{
    juce::ReferenceCountedObjectPtr<CurveMod> mod (new CurveMod());
    mod->loopModeParam.setPlainValue (looping ? 1.0f : 0.0f);
    mod->rangeParam.setPlainValue (0.0f);
    pumpMessages();
    return mod;
}

// Sets one level for the whole block and leaves the per-sample input untouched. A new state also
// means a fresh stage, position and clock.
AutoMod::ModState::Ptr levelState (float level, int blockSize)
{
    AutoMod::ModState::Ptr state = new AutoMod::ModState();
    state->inputLevel = level;
    state->blockSize = blockSize;
    return state;
}

// The lock spans the delete and both adds, so a block on another thread cannot meet a half-built
// curve.
void flatCurve (Curve& curve, float y)
{
    const juce::ScopedLock lock (curve.getLock());
    curve.deleteAllPoints();
    curve.addPoint (0.0f, y);
    curve.addPoint (1.0f, y);
}

// Runs blocks until the sweep reaches its end; returns the sample index (from the first block) at which the
// output first equals the curve's end value.
juce::int64 sweepEndSample (CurveMod& mod, AutoMod::ModState& state, int blockSize, juce::int64 limit)
{
    juce::int64 sample = 0;
    // The limit is tested between blocks, so the last block may reach past it. The result is -1
    // when the end value did not appear.
    while (sample < limit)
    {
        mod.processMod (&state);
        for (int i = 0; i < blockSize; ++i)
            if (state.output[i] == 1.0f)
                return sample + i;
        sample += blockSize;
    }
    return -1;
}
} // namespace

TEST (CurveMod, OneShotSweepEndsOnTheCountedSample)
{
    ScopedSharedRate rate (48000.0f);
    SharedTransport transport;
    auto mod = makeCurveMod (false);
    EXPECT_EQ (mod->getModType(), 6);

    // The identity curve: the output is the sweep's position w.
    auto state = levelState (0.6f, 1000);
    // A 2 s sweep at 48 kHz is 96000 samples. The first 96 blocks of 1000 cover samples 0 to
    // 95999, so the end value first shows at index 0 of block 97, the sample that output[0] is
    // checked for below.
    EXPECT_EQ (sweepEndSample (*mod, *state, 1000, 200000), 96000);
    EXPECT_EQ (state->stage, CurveMod::holding);
    EXPECT_FALSE (state->running);
    EXPECT_NEAR (state->output[0], 1.0f, 0.0f);
    // The position is in milliseconds: 96000 samples / 48 per ms = 2000. It stops at the sweep's
    // length although 97000 samples have been processed by now.
    EXPECT_FLOAT_EQ (state->position, 2000.0f);

    // "Length" 8 at 40 BPM: a 48 s sweep ends on sample 2,304,000.
    ScriptedPlayHead slow;
    slow.position.setBpm (40.0);
    transport.apply (slow);
    // A 4/4 bar at 40 BPM lasts 4 * 60 / 40 = 6 s, so eight bars take 48 s, times 48000 samples
    // per second.
    mod->lengthParam.setPlainValue (8.0f);
    ASSERT_EQ (mod->lengthParam.getPlainValue(), 8.0f);
    // The first state is already holding, so a new one is needed to sweep again. 2304000 = 281 *
    // 8192 + 2048, which puts this end inside a block instead of on its first sample.
    auto longState = levelState (0.6f, 8192);
    EXPECT_EQ (sweepEndSample (*mod, *longState, 8192, 2400000), 2304000);
}

TEST (CurveMod, TriggerLevelStartsNothingButEndsAHold)
{
    ScopedSharedRate rate (48000.0f);
    auto mod = makeCurveMod (false);
    // A level of 0.5 leaves the state waiting, where the 0.6 of the sweep test starts a sweep.
    auto state = levelState (0.5f, 64);
    state->output.add (0.3f);
    mod->processMod (state.get());
    EXPECT_EQ (state->stage, CurveMod::waiting);
    ASSERT_EQ (state->output.size(), 64); // a longer block repeats the last value
    for (auto v : state->output)
        EXPECT_EQ (v, 0.3f);

    // Setting the stage by hand saves running a whole sweep. The level that started nothing now
    // releases the hold, and the output stays at the curve's end value of 1.
    state->stage = CurveMod::holding;
    mod->processMod (state.get());
    EXPECT_EQ (state->stage, CurveMod::waiting);
    EXPECT_EQ (state->output.getLast(), 1.0f);

    // setModState restarts a one-shot sweep.
    mod->setModState (state.get(), true);
    // No block runs between the call and these checks, so setModState itself must reset the stage
    // and the position.
    EXPECT_EQ (state->stage, CurveMod::sweeping);
    EXPECT_TRUE (state->running);
    EXPECT_EQ (state->position, 0.0f);
}

TEST (CurveMod, LoopPhaseAndRange)
{
    ScopedSharedRate rate (48000.0f);
    SharedTransport transport;
    auto mod = makeCurveMod (true);

    ScriptedPlayHead host;
    // Six quarter notes are 1.5 bars of 4/4, so a one-bar loop stands at phase 0.5.
    host.position.setPpqPosition (6.0);
    transport.apply (host);
    mod->syncParam.setPlainValue (1.0f);
    auto synced = levelState (0.0f, 32);
    mod->processMod (synced.get());
    EXPECT_EQ (mod->getPhase (synced.get()), 0.5f);
    // The last sample still equals 0.5 exactly, so the synced phase does not move on within the
    // block; the sample clock is left at 0 as well.
    EXPECT_EQ (synced->output[31], 0.5f);
    EXPECT_EQ (synced->sampleClock, 0u);

    ScriptedPlayHead start;
    transport.apply (start);
    mod->syncParam.setPlainValue (0.0f);
    // 96 blocks of 1000 make 96000 samples, exactly one 2 s cycle, so the clock keeps its total
    // while the position wraps to 0.
    auto free = levelState (0.0f, 1000);
    for (int i = 0; i < 96; ++i)
        mod->processMod (free.get());
    EXPECT_EQ (free->sampleClock, 96000u);
    EXPECT_EQ (free->position, 0.0f); // one whole cycle
    free->blockSize = 24000;
    mod->processMod (free.get());
    // The cycle has just restarted, so sample 12000 lies at 12000 / 96000 = 0.125, and the
    // identity curve returns that phase.
    EXPECT_NEAR (free->output[12000], 0.125f, 1e-5f);

    flatCurve (mod->curve, 0.25f);
    // The bipolar range maps 0.25 to 2 * 0.25 - 1 = -0.5.
    mod->rangeParam.setPlainValue (1.0f);
    mod->processMod (free.get());
    EXPECT_EQ (free->output[5], -0.5f);
    mod->rangeParam.setPlainValue (0.0f);
    mod->processMod (free.get());
    EXPECT_EQ (free->output[5], 0.25f);
}

// A looping block is evaluated a piece of the curve at a time: every sample still equals the curve at its own
// phase, across wraps within a block, on straight, bent and constant segments, repeated positions and a curve
// that is not sorted (as between an edit and the next rebuild).
TEST (CurveMod, LoopGivesTheCurveAtEverySamplesPhase)
{
    ScopedSharedRate rate (44100.0f);
    auto mod = makeCurveMod (true);
    SharedTransport transport;
    transport.apply (ScriptedPlayHead{});
    mod->syncParam.setPlainValue (0.0f);
    mod->lengthParam.setPlainValue (0.125f); // 11025 samples a cycle at 120 BPM 4/4

    // Rebuilds the whole curve for one run, so the reordering of an earlier run does not carry
    // over. Type 0 is straight, 1 is bent by curve_y and 2 is constant; the modulo choices give
    // type 2 to points 3, 8 and 13.
    const auto drawn = [&] (bool sorted)
    {
        const juce::ScopedLock lock (mod->curve.getLock());
        mod->curve.deleteAllPoints();
        for (int i = 0; i < 16; ++i)
        {
            auto* p = mod->curve.addPoint ((float) i / 15.0f, (i % 2 == 0) ? 0.2f : 0.9f);
            p->curve_y = 0.1f * (float) (i % 7);
            p->curveType = i % 5 == 3 ? 2 : i % 3 == 0 ? 0 : 1;
        }
        mod->curve.addPoint (0.6f, 0.4f)->curve_y = 0.8f; // the same position as point 9
        mod->curve.addPoint (0.25f, 0.6f)->curveType = 0;
        if (sorted)
        {
            mod->curve.sortPoints();
        }
        else
        {
            mod->curve.points.move (16, 5); // between points 4 and 5, which lie beyond it
            // The point at 0.25 lands between those at 10/15 and 11/15, so positions step
            // backwards here too.
            mod->curve.points.move (17, 12);
        }
    };

    for (const bool sorted : { true, false })
        for (const float range : { 0.0f, 1.0f })
        {
            drawn (sorted);
            mod->rangeParam.setPlainValue (range);
            auto state = levelState (0.0f, 5000);
            // The second cycle ends at 22050, so the first wrap comes 1050 samples into the first
            // block. Twelve blocks cover 60000 samples, more than five cycles, with wraps at
            // differing offsets.
            state->sampleClock = 21000;
            for (int block = 0; block < 12; ++block)
            {
                // Read before the block runs, because processMod advances the clock and the
                // expected phases count from the block's start.
                const auto clock = state->sampleClock;
                mod->processMod (state.get());
                ASSERT_EQ (state->output.size(), 5000);
                for (int i = 0; i < 5000; ++i)
                {
                    const auto phase = std::fmod ((double) (clock + (juce::uint64) i), 11025.0) / 11025.0;
                    const auto c = mod->curve.getValueAt ((float) phase);
                    ASSERT_NEAR (state->output[i], range > 0.5f ? 2.0f * c - 1.0f : c, 1.0e-5f)
                        << "sorted " << sorted << " block " << block << " sample " << i;
                }
            }
        }
}

TEST (CurveMod, SavesItsCurveAndKeepsItWithoutOne)
{
    auto mod = makeCurveMod (false);
    {
        const juce::ScopedLock lock (mod->curve.getLock());
        mod->curve.addPoint (0.4f, 0.9f)->curveType = 0;
    }
    // Rebuilding sorts the points, which moves the added one at 0.4 between the default points at
    // 0 and 1 before the save.
    mod->curve.rebuildPath();
    mod->triggerLevel = 0.2f;
    mod->lengthParam.setPlainValue (2.0f);

    juce::ValueTree tree ("mod");
    mod->saveToTree (tree);
    for (const char* name : { "Length", "Loop Mode", "Sync", "Range" })
        EXPECT_TRUE (tree.getChildWithName (juce::String (name).removeCharacters (" ")).isValid()) << name;
    EXPECT_EQ (tree.getChild (tree.getNumChildren() - 1).getType().toString(), "curve");

    // Starts out looping, unlike the saved modulator, so a loop mode of 0 afterwards must have
    // come from the tree.
    auto loaded = makeCurveMod (true);
    loaded->loadFromTree (tree);
    EXPECT_EQ ((float) loaded->triggerLevel, 0.2f);
    EXPECT_EQ (loaded->lengthParam.getPlainValue(), 2.0f);
    EXPECT_EQ (loaded->loopModeParam.getPlainValue(), 0.0f);
    ASSERT_EQ (loaded->curve.points.size(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (loaded->curve.points[i]->x, mod->curve.points[i]->x);
        EXPECT_EQ (loaded->curve.points[i]->y, mod->curve.points[i]->y);
        EXPECT_EQ (loaded->curve.points[i]->curveType, mod->curve.points[i]->curveType);
    }

    juce::ValueTree withoutCurve ("mod");
    mod->lengthParam.saveState (withoutCurve);
    // A flat 0.7 can be told from the default curve, which gives 0.5 at 0.5, so a reset to the
    // default during the load would show.
    flatCurve (loaded->curve, 0.7f);
    loaded->loadFromTree (withoutCurve);
    EXPECT_EQ (loaded->curve.points.size(), 2);
    EXPECT_EQ (loaded->curve.getValueAt (0.5f), 0.7f);
}

TEST (CurveMod, ABusyCurveRepeatsTheLastValueWithoutWaiting)
{
    ScopedSharedRate rate (48000.0f);
    auto mod = makeCurveMod (true);
    auto state = levelState (0.0f, 480);
    mod->processMod (state.get());
    const auto last = state->output.getLast();

    // The lock is re-entrant, so taking it on the processing thread would not block processMod; it
    // has to be held elsewhere.
    whileHeldElsewhere (mod->curve.getLock(), [&] { mod->processMod (state.get()); });

    for (auto v : state->output)
        EXPECT_EQ (v, last);
    EXPECT_EQ (state->sampleClock, 960u); // the clock still advanced

    // Blocks allocate nothing, looped or one-shot.
    mod->processMod (state.get());
    EXPECT_EQ (countAllocations ([&] {
                   for (int i = 0; i < 20; ++i)
                       mod->processMod (state.get());
               }),
               0u);
    // Changed outside the counted calls. A level of 0.9 then starts a sweep, and 20 blocks of 480
    // are 9600 samples, well short of its end, so the sweeping path is what gets counted.
    mod->loopModeParam.setPlainValue (0.0f);
    state->inputLevel = 0.9f;
    EXPECT_EQ (countAllocations ([&] {
                   for (int i = 0; i < 20; ++i)
                       mod->processMod (state.get());
               }),
               0u);
}
