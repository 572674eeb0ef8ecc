/*
 * Exercises a step sequencer that plays a ring of points as a modulation signal. The step starts
 * hold the values that were set, and the points between them are filled in from the slope
 * parameters. Tests write the ring directly under its lock or through the modulator's own methods,
 * then run blocks on a state that carries the clock, position and output from one call to the
 * next. The shared sample rate and the transport decide where a block falls in the cycle, so the
 * tests that play set them up first. Parameter changes reach the sequencer through posted
 * messages, which take effect only once messages are pumped.
 */
#include "ModulationTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/TransportForTests.h"

#include "modulation/SeqMod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace ql::test;

namespace
{
// Until the messages are pumped the sequencer does not listen to its parameters, and a change made
// before then would not rebuild the slopes.
juce::ReferenceCountedObjectPtr<SeqMod> makeSequencer()
{
    juce::ReferenceCountedObjectPtr<SeqMod> seq (new SeqMod());
    pumpMessages(); // the posted listener registration
    return seq;
}

// Steps 16 over 128 points: step starts 0 = 1, 8 = -1, 120 = 0.5, the others 0.
void setStepStarts (SeqMod& seq)
{
    // The ring is shared with processMod, so it is edited under its lock. With 128 points and 16
    // steps each step spans 8 points, which puts the start of step 1 at 8 and of step 15 at 120.
    const juce::ScopedLock lock (seq.pointsLock);
    seq.points.clearQuick();
    seq.points.insertMultiple (0, 0.0f, 128);
    seq.points.set (0, 1.0f);
    seq.points.set (8, -1.0f);
    seq.points.set (120, 0.5f);
}

// Takes the parameters in plain units. Tests that need the new slopes at once call rebuildSlopes
// afterwards and do not wait for the listener's message.
void configure (SeqMod& seq, int shape, float skew, int dest, float amount)
{
    seq.slopeShapeParam.setPlainValue ((float) shape);
    seq.skewParam.setPlainValue (skew);
    seq.destParam.setPlainValue ((float) dest);
    seq.amountParam.setPlainValue (amount);
}

// Only the block size is set. The clock starts at 0, so the first free-running block begins at the
// start of the cycle, and reusing the state continues from there.
AutoMod::ModState::Ptr blockState (int blockSize)
{
    AutoMod::ModState::Ptr state = new AutoMod::ModState();
    state->blockSize = blockSize;
    return state;
}
} // namespace

TEST (SeqMod, StartsAsTheParameterTableSays)
{
    auto seq = makeSequencer();
    EXPECT_EQ (seq->getModType(), 4);
    EXPECT_EQ (seq->getNumPoints(), 128);
    EXPECT_EQ (seq->stepsParam.getPlainValue(), 16.0f);
    // 16 steps lie in the middle of the normalised range, as a "Length" of 1 does below, so the
    // scale is not linear in the plain value.
    EXPECT_NEAR (seq->stepsParam.getNormalisedValue(), 0.5f, 1e-3f);
    EXPECT_EQ (seq->slopeShapeParam.getPlainValue(), 4.0f); // "exp"
    EXPECT_EQ (seq->destParam.getPlainValue(), 5.0f);       // "zero"
    EXPECT_EQ (seq->amountParam.getPlainValue(), 100.0f);
    EXPECT_EQ (seq->lengthParam.getPlainValue(), 1.0f);
    EXPECT_NEAR (seq->lengthParam.getNormalisedValue(), 0.5f, 1e-3f);
    EXPECT_TRUE (seq->lengthParam.isChoice);
    EXPECT_EQ (seq->lengthParam.displayPrefix, "1/");
    EXPECT_EQ (seq->slopeShapeParam.getValueObject()->getDefaultValue(), 0.0f); // resets to "linear"
}

TEST (SeqMod, SlopesTable)
{
    auto seq = makeSequencer();
    using S = SeqMod;
    // The last three fields are the values expected a quarter, a half and three quarters of the
    // way through step 0.
    struct Case
    {
        int shape;
        float skew;
        int dest;
        float amount;
        float p2, p4, p6;
    };
    // Step 0 starts at 1 and its next step at -1, so a full linear slope gives 1 - 2 * 2/8 = 0.5
    // at point 2. An amount of 50 covers half that distance, giving 0.75. The previous step is the
    // last one, at 0.5, so toPrevious gives 1 - 0.5 * 2/8 = 0.875. An amount of 0 stays at 1
    // whatever the shape, skew and destination.
    const Case cases[] = {
        { S::linear, 0, S::toNext, 100, 0.5f, 0.0f, -0.5f },
        { S::linear, 50, S::toNext, 100, 0.0f, -1.0f, -1.0f },
        { S::bezier, 100, S::toNext, 100, 0.05f, -0.6f, -0.95f },
        { S::quad, 100, S::toNext, 100, 0.275f, 0.0f, -0.275f },
        { S::exponential, 0, S::toNext, 100, 0.8949f, 0.5415f, -0.0853f },
        { S::exponential, -100, S::toNext, 100, -0.4142f, -0.6818f, -0.8612f },
        { S::linear, 0, S::toPrevious, 100, 0.875f, 0.75f, 0.625f },
        { S::linear, 0, S::toZero, 100, 0.75f, 0.5f, 0.25f },
        { S::linear, 0, S::toMax, 100, 1.0f, 1.0f, 1.0f },
        { S::linear, 0, S::toNext, 50, 0.75f, 0.5f, 0.25f },
        { S::bezier, 30, S::toMin, 0, 1.0f, 1.0f, 1.0f },
        { S::exponential, -60, S::toPrevious, 0, 1.0f, 1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        // The ring is filled afresh for every case, so a result cannot depend on the slopes of the
        // case before.
        setStepStarts (*seq);
        configure (*seq, c.shape, c.skew, c.dest, c.amount);
        seq->rebuildSlopes();
        EXPECT_NEAR (seq->getPoint (2), c.p2, 1e-4f) << c.shape << " " << c.skew << " " << c.dest << " " << c.amount;
        EXPECT_NEAR (seq->getPoint (4), c.p4, 1e-4f) << c.shape << " " << c.skew << " " << c.dest << " " << c.amount;
        EXPECT_NEAR (seq->getPoint (6), c.p6, 1e-4f) << c.shape << " " << c.skew << " " << c.dest << " " << c.amount;
        // Rebuilding may change only the points between the starts. The starts are what the slopes
        // are computed from, so altering one would make repeated rebuilds drift.
        for (int start = 0; start < 128; start += 8)
            EXPECT_EQ (seq->getPoint (start), start == 0 ? 1.0f : start == 8 ? -1.0f : start == 120 ? 0.5f : 0.0f);
    }

    setStepStarts (*seq);
    configure (*seq, S::linear, 0, S::toNext, 100);
    seq->rebuildSlopes();
    EXPECT_NEAR (seq->getPoint (124), 0.75f, 1e-6f); // the last step ramps to point 0

    // A change of a slope parameter rebuilds through the listener.
    setStepStarts (*seq);
    // The change message is asynchronous and arrives during the pump. Half of the fall from 1 to
    // -1 is a drop of 1 over the step, so its middle, point 4, is at 0.5.
    seq->amountParam.setPlainValue (50.0f);
    seq->amountParam.sendChangeMessage();
    pumpMessages();
    EXPECT_NEAR (seq->getPoint (4), 0.5f, 1e-4f);
}

TEST (SeqMod, InterpolatedWritesFillThePassedStepStarts)
{
    auto seq = makeSequencer();
    configure (*seq, SeqMod::linear, 0, SeqMod::toNext, 100);
    seq->fillAll (0.0f);
    seq->setInterpolateWrites (true);
    // Phases 2/16 and 6/16 are points 16 and 48, so the walk between them covers 32 points while
    // the value rises from 0 to 1.
    seq->writeValue (2.0f / 16.0f, 0.0f);
    seq->writeValue (6.0f / 16.0f, 1.0f);
    // A step start takes the value of the last point walked within its step. For step 3 that is
    // point 31, which is 15 points past 16, hence 15/32; the following steps add 8/32 each.
    EXPECT_NEAR (seq->getPoint (24), 15.0f / 32.0f, 1e-6f);
    EXPECT_NEAR (seq->getPoint (32), 23.0f / 32.0f, 1e-6f);
    EXPECT_NEAR (seq->getPoint (40), 31.0f / 32.0f, 1e-6f);
    EXPECT_EQ (seq->getPoint (48), 1.0f);
    // The step of the first write keeps its value, and the step after the last write is not
    // reached.
    EXPECT_EQ (seq->getPoint (16), 0.0f);
    EXPECT_EQ (seq->getPoint (56), 0.0f);

    // The shorter way round: from step 1 back to step 15 passes step 0 only (its last walked point, halfway).
    seq->fillAll (0.0f);
    seq->setInterpolateWrites (false);
    seq->setInterpolateWrites (true);
    seq->writeValue (1.0f / 16.0f, 1.0f);
    // Backwards from point 8 to point 120 is 16 points, against 112 forwards. Point 0 lies
    // halfway, midway between 1 and 0.5 at 0.75, and step 14 at point 112 stays untouched.
    seq->writeValue (15.0f / 16.0f, 0.5f);
    EXPECT_NEAR (seq->getPoint (0), 0.75f, 1e-6f);
    EXPECT_EQ (seq->getPoint (112), 0.0f);
    EXPECT_EQ (seq->getPoint (120), 0.5f);
}

TEST (SeqMod, PlaysFreeRunningSyncedAndWithoutRate)
{
    ScopedSharedRate rate (48000.0f);
    SharedTransport transport;
    auto seq = makeSequencer();
    {
        const juce::ScopedLock lock (seq->pointsLock);
        for (int i = 0; i < 128; ++i)
            seq->points.set (i, (float) (i % 7) / 7.0f - 0.4f);
    }

    // Free-running, "Length" 1 at 120 BPM 4/4: a cycle of 96000 samples, 750 per point.
    auto state = blockState (750);
    // A block is exactly as long as one point, so the first sample of block i falls on point i.
    for (int i = 0; i < 128; ++i)
    {
        seq->processMod (state.get());
        EXPECT_NEAR (state->output[0], seq->getPoint (i), 1e-5f) << i;
    }
    // The clock keeps counting past the end of a cycle, while the position is already back at 0.
    EXPECT_EQ (state->sampleClock, 96000u);
    EXPECT_NEAR (state->position, 0.0f, 1e-6f);

    // Unipolar maps -1, 0, 1 to 0, 0.5, 1.
    seq->rangeParam.setPlainValue (0.0f);
    for (float v : { -1.0f, 0.0f, 1.0f })
    {
        // With the whole ring at one value the result does not depend on where the block falls,
        // which leaves only the range mapping to test.
        seq->fillAll (v);
        auto fresh = blockState (16);
        seq->processMod (fresh.get());
        EXPECT_EQ (fresh->output[15], (v + 1.0f) * 0.5f);
    }
    seq->rangeParam.setPlainValue (1.0f);

    // Synced at quarter note 6: the whole block plays point 64.
    {
        const juce::ScopedLock lock (seq->pointsLock);
        for (int i = 0; i < 128; ++i)
            seq->points.set (i, (float) i / 128.0f);
    }
    ScriptedPlayHead host;
    // In 4/4 a cycle of "Length" 1 is four quarter notes, so 6 is one and a half cycles. The half
    // is phase 0.5, point 64, whose value is 64/128 = 0.5.
    host.position.setPpqPosition (6.0);
    transport.apply (host);
    seq->syncParam.setPlainValue (1.0f);
    auto synced = blockState (256);
    seq->processMod (synced.get());
    ASSERT_EQ (synced->output.size(), 256);
    for (auto v : synced->output)
        EXPECT_EQ (v, 0.5f);
    // Synced blocks take their position from the host and leave the free-running clock where it
    // was.
    EXPECT_EQ (synced->sampleClock, 0u);
    EXPECT_EQ (synced->position, 0.5f);

    // No shared rate: point 0.
    seq->syncParam.setPlainValue (0.0f);
    ScopedSharedRate none (0.0f);
    seq->fillAll (0.25f);
    {
        const juce::ScopedLock lock (seq->pointsLock);
        // Point 0 differs from all the others, so playing any other point would show.
        seq->points.set (0, -0.75f);
    }
    auto still = blockState (64);
    // At 48 kHz this clock would fall on point 16, so the test also shows that the clock is not
    // used without a rate.
    still->sampleClock = 12345;
    seq->processMod (still.get());
    EXPECT_EQ (still->output[63], -0.75f);
}

// A free-running block is played a stretch between two points at a time: every sample still equals the ring
// at its own phase, across wraps within a block and at any cycle length, bipolar or not.
TEST (SeqMod, FreeRunningGivesTheRingAtEverySamplesPhase)
{
    ScopedSharedRate rate (44100.0f);
    auto seq = makeSequencer();
    {
        const juce::ScopedLock lock (seq->pointsLock);
        // Neighbouring points differ, so a stretch that ended a sample early or late would play a
        // visibly wrong value.
        for (int i = 0; i < 128; ++i)
            seq->points.set (i, std::sin (0.37f * (float) i) * 1.2f); // some beyond -1..1, as an editor may leave
    }
    SharedTransport transport;
    transport.apply (ScriptedPlayHead{});
    seq->syncParam.setPlainValue (0.0f);
    // One point lasts 11025 / 128, about 86.13 samples, so the boundaries between points do not
    // fall at a regular whole number of samples.
    seq->lengthParam.setPlainValue (0.125f); // 11025 samples a cycle at 120 BPM 4/4

    for (const float range : { 1.0f, 0.0f })
    {
        seq->rangeParam.setPlainValue (range);
        auto state = blockState (5000);
        // 21000 is 9975 samples into its cycle, so the first block already wraps after 1050
        // samples.
        state->sampleClock = 21000;
        for (int block = 0; block < 12; ++block)
        {
            // Read before the call, because processMod moves the clock on to the end of the block.
            const auto clock = state->sampleClock;
            seq->processMod (state.get());
            ASSERT_EQ (state->output.size(), 5000);
            for (int i = 0; i < 5000; ++i)
            {
                // The phase is worked out anew for each sample from the whole clock, so an error
                // that builds up over the stretches cannot hide in the expected value.
                const auto phase = std::fmod ((double) (clock + (juce::uint64) i), 11025.0) / 11025.0;
                const auto v = seq->valueAt ((float) phase);
                // valueAt takes its phase as a float, which moves it by less than 1e-5 of a point.
                ASSERT_NEAR (state->output[i], range > 0.5f ? v : (v + 1.0f) * 0.5f, 1.0e-4f)
                    << "block " << block << " sample " << i;
            }
        }
    }
}

TEST (SeqMod, RecordsTheTargetsGestureAndReturnsItOnce)
{
    ScopedSharedRate rate (48000.0f);
    auto seq = makeSequencer();
    MidiParam target ("Target", juce::NormalisableRange<float> (0.0f, 1.0f));
    target.setNormalisedValue (0.5f, false, 0.0);
    seq->fillAll (0.0f);
    // Starts unipolar so that the switch to bipolar made by setRecordingTarget can be seen. The
    // recorded values are offsets from the target's base.
    seq->rangeParam.setPlainValue (0.0f);

    seq->setRecordingTarget (&target);
    EXPECT_TRUE (seq->isRecording);
    EXPECT_EQ (seq->recordBase, 0.5f);
    EXPECT_EQ (seq->rangeParam.getPlainValue(), 1.0f);

    auto state = blockState (4800); // a twentieth of the cycle
    // No gesture is open yet, so this block must not write to the ring.
    seq->processMod (state.get());
    EXPECT_EQ (seq->getPoint (0), 0.0f);

    // Recording depends on the open gesture. The move from the base of 0.5 to 0.7 is stored as the
    // difference, 0.2.
    target.getValueObject()->gestureOpen = true;
    target.setNormalisedValue (0.7f, false, 0.0);
    seq->processMod (state.get());
    // Phase 0.1 of 128 points is 12.8, which lies in the step that starts at point 8, so the index
    // is that of the step start and not of the nearest point.
    const auto written = seq->stepIndexAt (state->position);
    EXPECT_EQ (written, 8); // the block ended at phase 0.1, in step 1
    EXPECT_NEAR (seq->getPoint (written), 0.2f, 1e-6f);
    EXPECT_TRUE (target.getValueObject()->stepMark);

    // The first block after the gesture closes puts the target back to its base of 0.5, so that
    // the recorded offsets are not added on top of the moved value, and clears the mark.
    target.getValueObject()->gestureOpen = false;
    seq->processMod (state.get());
    EXPECT_NEAR (target.getNormalisedValue(), 0.5f, 1e-6f);
    EXPECT_FALSE (target.getValueObject()->stepMark);

    // Later blocks leave the target where the user (or a link) puts it.
    target.setNormalisedValue (0.9f, false, 0.0);
    seq->processMod (state.get());
    EXPECT_NEAR (target.getNormalisedValue(), 0.9f, 1e-6f);

    // Ending the recording also forgets the last written index.
    seq->setRecordingTarget (nullptr);
    EXPECT_FALSE (seq->isRecording);
    EXPECT_EQ (seq->lastWrittenIndex, -1);
}

TEST (SeqMod, SavesAndLoadsItsRing)
{
    auto seq = makeSequencer();
    {
        const juce::ScopedLock lock (seq->pointsLock);
        for (int i = 0; i < 128; ++i)
            seq->points.set (i, (float) i / 128.0f - 0.5f);
    }
    seq->lengthParam.setPlainValue (4.0f);
    juce::ValueTree tree ("mod");
    seq->saveToTree (tree);
    const auto text = tree.getProperty ("autoData").toString();
    const auto tokens = juce::StringArray::fromTokens (text, " ", "");
    // The number of tokens becomes the size of the ring on loading, so a doubled or trailing space
    // could change it.
    EXPECT_EQ (tokens.size(), 128);
    EXPECT_FALSE (text.endsWithChar (' '));
    EXPECT_FALSE (text.contains ("  "));
    EXPECT_EQ (tokens[0], "-0.5000");
    // Four decimals are written: 127/128 - 0.5 = 0.4921875 becomes 0.4922. This rounding is why
    // the loaded points are compared to within 1e-4.
    EXPECT_EQ (tokens[127], juce::String::formatted ("%.4f", 127.0 / 128.0 - 0.5));
    for (const char* name : { "Steps", "Shape", "Skew", "Dest", "Amt", "Length", "Range", "Sync" })
        EXPECT_TRUE (tree.getChildWithName (name).isValid()) << name;

    auto loaded = makeSequencer();
    loaded->loadFromTree (tree);
    ASSERT_EQ (loaded->getNumPoints(), 128);
    EXPECT_EQ (loaded->lengthParam.getPlainValue(), 4.0f);
    for (int i = 0; i < 128; i += 8) // step starts survive the slopes rebuilt on load
        EXPECT_NEAR (loaded->getPoint (i), seq->getPoint (i), 1e-4f) << i;

    // Text of three tokens: a ring of three points.
    juce::ValueTree three ("mod");
    three.setProperty ("autoData", "0.5 -0.25 1", nullptr);
    loaded->loadFromTree (three);
    ASSERT_EQ (loaded->getNumPoints(), 3);
    EXPECT_EQ (loaded->getPoint (0), 0.5f);

    // An older tree with "Len" only.
    juce::ValueTree older ("mod");
    seq->lengthParam.saveState (older);
    // The type of a ValueTree is fixed when it is created, so the saved "Length" child is copied
    // into a new child named "Len". The old one is removed first, leaving the load only the older
    // name to find.
    auto len = older.getChildWithName ("Length").createCopy();
    older.removeAllChildren (nullptr);
    juce::ValueTree renamed ("Len");
    renamed.copyPropertiesAndChildrenFrom (len, nullptr);
    older.appendChild (renamed, nullptr);
    auto fromOlder = makeSequencer();
    fromOlder->loadFromTree (older);
    EXPECT_EQ (fromOlder->lengthParam.getPlainValue(), 4.0f);
}

TEST (SeqMod, LoadsBadRings)
{
    auto seq = makeSequencer();

    // One million values in all, far above the limit. The ring is cut to maxPoints, so the text
    // cannot set its size without bound.
    const auto huge = "0.1" + juce::String::repeatedString (" 0.1", 999999);
    juce::ValueTree tree ("mod");
    tree.setProperty ("autoData", huge, nullptr);
    seq->loadFromTree (tree);
    EXPECT_EQ (seq->getNumPoints(), SeqMod::maxPoints);
    EXPECT_EQ (SeqMod::maxPoints, 4096);

    juce::ValueTree bad ("mod");
    // Values that are not finite become 0 and the rest are limited to -1..1. Bad tokens still take
    // a place, so the points after them keep their positions.
    bad.setProperty ("autoData", "nan 2.0 inf -3", nullptr);
    seq->loadFromTree (bad);
    ASSERT_EQ (seq->getNumPoints(), 4);
    EXPECT_EQ (seq->getPoint (0), 0.0f);
    EXPECT_EQ (seq->getPoint (1), 1.0f);
    EXPECT_EQ (seq->getPoint (2), 0.0f);
    EXPECT_EQ (seq->getPoint (3), -1.0f);

    // The ring may also come as an array of vars, mixing numbers and text. The same rules apply:
    // three elements give three points and -9 becomes -1.
    juce::Array<juce::var> elements;
    for (auto v : { juce::var (0.25), juce::var ("nan"), juce::var (-9.0) })
        elements.add (v);
    juce::ValueTree asArray ("mod");
    asArray.setProperty ("autoData", elements, nullptr);
    seq->loadFromTree (asArray);
    ASSERT_EQ (seq->getNumPoints(), 3);
    EXPECT_EQ (seq->getPoint (2), -1.0f);

    auto fresh = makeSequencer();
    // The ring is filled with 0.5 first, so a load that left the old points in place would be
    // noticed.
    fresh->fillAll (0.5f);
    juce::ValueTree emptyArray ("mod");
    // An empty array gives the usual 128 points at 0 and not an empty ring, which would leave no
    // point to play.
    emptyArray.setProperty ("autoData", juce::Array<juce::var>(), nullptr);
    fresh->loadFromTree (emptyArray);
    ASSERT_EQ (fresh->getNumPoints(), 128);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ (fresh->getPoint (i), 0.0f);
}

TEST (SeqMod, BlocksAllocateNothingAndNeverWaitForTheRing)
{
    ScopedSharedRate rate (48000.0f);
    auto seq = makeSequencer();
    MidiParam target ("Target", juce::NormalisableRange<float> (0.0f, 1.0f));
    seq->setRecordingTarget (&target);
    auto state = blockState (512);
    // One block runs before the counting starts, so the set-up done for the first block of this
    // size is not counted.
    seq->processMod (state.get());

    // The open gesture takes the counted blocks through recording as well as playing.
    target.getValueObject()->gestureOpen = true;
    EXPECT_EQ (countAllocations ([&] {
                   for (int i = 0; i < 50; ++i)
                       seq->processMod (state.get());
               }),
               0u);
    // Closed again before the ring is filled by hand, since an open gesture would keep writing
    // into it.
    target.getValueObject()->gestureOpen = false;

    // Another thread holds the ring: the block plays the last copy and returns. The ring is one value when
    // the copy is taken and another while it is held, so reading it unlocked, or playing nothing, shows.
    seq->fillAll (0.75f);
    // This block takes the copy with 0.75 that the next one has to fall back on.
    seq->processMod (state.get());
    seq->fillAll (-0.25f);
    whileHeldElsewhere (seq->pointsLock, [&] { seq->processMod (state.get()); });
    // The range is read back because setting a recording target changes it. 0.75 is played as it
    // is when bipolar and as 0.875 when unipolar.
    const auto bipolar = seq->rangeParam.getNormalisedValue() != 0.0f;
    const auto expected = bipolar ? 0.75f : (0.75f + 1.0f) * 0.5f;
    ASSERT_EQ (state->output.size(), 512);
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR (state->output[i], expected, 1.0e-6f) << i;

    // Once the ring is free again, the block plays its new value.
    seq->processMod (state.get());
    // The new value of -0.25 maps to (-0.25 + 1) * 0.5 = 0.375 in the unipolar range.
    EXPECT_NEAR (state->output[0], bipolar ? -0.25f : 0.375f, 1.0e-6f);
}
