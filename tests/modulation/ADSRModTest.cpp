/*
 * Checks the envelope in its two uses: direct calls of noteOn, noteOff, getNextValue and
 * applyToBuffer, and work as a list entry, where processMod opens and closes the gate from an
 * input level. makeEnvelope prepares the first use and ListEnvelope the second. Expected levels
 * come from turning sample counts into stage time: at 48 kHz, 480 samples are 10 ms, one whole
 * attack. Edits made after the set-up reach the stage times through updateStageTimes or, once the
 * listener is registered, through pumped messages. The tempo sits in a shared instance, so a test
 * that changes it affects what runs later.
 */
#include "ModulationTestSupport.h"

#include "modulation/ADSRMod.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorTestHelpers.h"

using ql::test::pumpMessages;

namespace
{
// Item times: "Attack" 10 ms, "Decay" 10 ms, "Sustain" 50 %, "Release" 500 ms, straight slopes, 48 kHz.
juce::ReferenceCountedObjectPtr<ADSRMod> makeEnvelope (float attackSlope = 0.0f, float decaySlope = 0.0f)
{
    juce::ReferenceCountedObjectPtr<ADSRMod> env (new ADSRMod());
    env->attackParam.setPlainValue (10.0f);
    env->decayParam.setPlainValue (10.0f);
    env->sustainParam.setPlainValue (50.0f);
    env->releaseParam.setPlainValue (500.0f);
    env->attackSlopeParam.setPlainValue (attackSlope);
    env->decaySlopeParam.setPlainValue (decaySlope);
    env->setSampleRate (48000);
    return env;
}

// Reports one fixed tempo and time signature and sets no other position data. The denominator is
// fixed at 4, so the numerator counts quarter notes per measure.
struct FixedTransport : juce::AudioPlayHead
{
    FixedTransport (double bpm, int numerator)
    {
        info.setBpm (bpm);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature{numerator, 4});
    }
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

void setSharedTempo (double bpm, int numerator)
{
    // The transport is a local that ends with this function, so later readers of the shared tempo
    // depend on what followHost takes over during the call.
    FixedTransport transport (bpm, numerator);
    MySharedData::getInstance()->playHead.followHost (&transport);
}
} // namespace

TEST (ADSRMod, ParametersAndDefaults)
{
    juce::ReferenceCountedObjectPtr<ADSRMod> env (new ADSRMod());
    EXPECT_EQ (env->getModType(), modTypeAdsr);
    EXPECT_EQ (env->triggerLevel.load(), 0.5f);
    EXPECT_EQ (env->sustainParam.getPlainValue(), 50.0f);
    EXPECT_EQ (env->releaseParam.getPlainValue(), 500.0f);
    EXPECT_EQ (env->attackParam.getUnits(), "ms");
    EXPECT_NEAR (env->attackParam.getNormalisedValue(), 0.3f, 1e-5f);
    EXPECT_NEAR (env->attackSlopeParam.getPlainValue(), 0.0f, 1e-4f);
    EXPECT_EQ (env->attackParam.getMaxRange().end, 6000.0f);
    EXPECT_EQ (env->attackParam.getMaxRange().skew, 0.3f);
    EXPECT_EQ (env->sustainLevel.load(), 0.5f);
    EXPECT_EQ (env->releaseTime.load(), 500.0f);
    EXPECT_EQ (env->getSampleRate(), 44100.0f);
    // A rate of zero or below is ignored and the earlier one stays, because samples can't be
    // converted to milliseconds without a positive rate.
    env->setSampleRate (0);
    env->setSampleRate (-5);
    EXPECT_EQ (env->getSampleRate(), 44100.0f);
}

TEST (ADSRMod, DirectUseFollowsTheStages)
{
    auto env = makeEnvelope();
    constexpr float tol = 1e-4f;

    env->noteOn (true);
    // The calls add up: 240 samples are 5 ms, half the attack. With 480 more the note is at 15 ms,
    // half-way down the decay from 1 to 0.5, which gives 0.75. With 720 more it is at 30 ms and
    // holds the sustain.
    EXPECT_NEAR (env->getNextValue (240), 0.5f, tol);
    EXPECT_NEAR (env->getNextValue (480), 0.75f, tol);
    EXPECT_NEAR (env->getNextValue (720), 0.5f, tol);
    env->noteOff (true);
    EXPECT_NEAR (env->getNextValue (12000), 0.25f, tol);
    // A second noteOff during the release must not start it again: the level stays at 0.25, where
    // 250 of the 500 ms had brought it. Asking for 0 samples reads the level without moving on.
    env->noteOff (true);
    EXPECT_NEAR (env->getNextValue (0), 0.25f, tol);
    // With false the note continues from the present level instead of from zero. On a straight 10
    // ms attack the level 0.25 lies at 2.5 ms, so the position is moved there and no jump is
    // heard.
    env->noteOn (false);
    EXPECT_NEAR (env->getNextValue (0), 0.25f, tol);
    EXPECT_NEAR (env->getCurrentState()->position, 2.5f, 0.01f);

    // With true the attack starts again from zero, so 1440 samples (30 ms) pass through attack and
    // decay and end in the sustain.
    env->noteOn (true);
    EXPECT_NEAR (env->getNextValue (1440), 0.5f, tol);

    // With false there is no release: the envelope is idle at once and gives exact zeros.
    env->noteOff (false);
    EXPECT_FALSE (env->isActive());
    EXPECT_EQ (env->getNextValue (100), 0.0f);
    EXPECT_EQ (env->getCurrentLevel(), 0.0f);
}

TEST (ADSRMod, SlopesBendTheCurves)
{
    struct Case
    {
        float attackSlope, decaySlope;
        int samples;
        float expected;
    };
    // Half-way through the attack a slope of 100 gives 0.5 * 0.5 = 0.25 and a slope of -100 the
    // mirrored 1 - 0.25 = 0.75. 720 samples are half-way through the decay, where slope 100 leaves
    // a quarter of the drop from 1 to 0.5: 0.5 + 0.5 * 0.25 = 0.625.
    for (auto c : {Case{100.0f, 0.0f, 240, 0.25f}, Case{-100.0f, 0.0f, 240, 0.75f}, Case{0.0f, 100.0f, 720, 0.625f}})
    {
        auto env = makeEnvelope (c.attackSlope, c.decaySlope);
        env->noteOn (true);
        EXPECT_NEAR (env->getNextValue (c.samples), c.expected, 1e-4f) << c.attackSlope << " " << c.decaySlope;
    }
}

TEST (ADSRMod, ReleaseEndsIdleAndFindsItsPlace)
{
    auto env = makeEnvelope();
    env->noteOn (true);
    env->getNextValue (720);
    env->noteOff (true);
    // The release lasts 24000 samples; ten more make sure its end is passed inside a single call,
    // which must also switch the stage to idle.
    EXPECT_NEAR (env->getNextValue (24000 + 10), 0.0f, 1e-6f);
    EXPECT_FALSE (env->isActive());
    EXPECT_EQ (env->getCurrentState()->stage, ADSRMod::idle);

    // Halfway into a straight release from 0.5 the level is 0.25; resuming there finds 250 ms.
    auto other = makeEnvelope();
    other->noteOn (true);
    other->getNextValue (720);
    other->noteOff (true);
    other->getNextValue (12000);
    auto state = other->getCurrentState();
    EXPECT_NEAR (other->findStagePosition(), 250.0f, 0.5f);
}

TEST (ADSRMod, ApplyToBufferShapesTheFirstTwoChannels)
{
    auto env = makeEnvelope();
    env->noteOn (true);
    juce::AudioBuffer<float> buffer (3, 480);
    for (int ch = 0; ch < 3; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, 480);

    env->applyToBuffer (buffer);
    // The 480 samples span the whole attack. The envelope steps before each gain is used, so
    // sample 0 gets 1/480 and the last one exactly reaches 1. The third channel keeps its ones.
    for (int i = 0; i < 480; ++i)
    {
        EXPECT_NEAR (buffer.getSample (0, i), (float)(i + 1) / 480.0f, 1e-4f) << i;
        EXPECT_NEAR (buffer.getSample (1, i), (float)(i + 1) / 480.0f, 1e-4f) << i;
        EXPECT_EQ (buffer.getSample (2, i), 1.0f);
    }
    EXPECT_FALSE (buffer.hasBeenCleared());
    // The published level is the RMS of the shaped signal, not the envelope's last value: about
    // 0.578 here, while the envelope itself ends at 1.
    EXPECT_NEAR (env->outputLevel.load(), buffer.getRMSLevel (0, 0, 480), 1e-5f);
}

TEST (ADSRMod, ApplyToBufferGivesTheLevelsOfSingleSteps)
{
    // A whole note through applyToBuffer in blocks of every size against the same note stepped one sample at a
    // time with getNextValue: every gain is the very level of that step, across all four stages.
    struct Case
    {
        float attackSlope, decaySlope;
        int blockSize;
    };
    for (auto c : {Case{0.0f, 0.0f, 64}, Case{100.0f, -60.0f, 1}, Case{-100.0f, 30.0f, 37}, Case{40.0f, 100.0f, 512}})
    {
        auto ours = makeEnvelope (c.attackSlope, c.decaySlope);
        auto stepped = makeEnvelope (c.attackSlope, c.decaySlope);
        // A 20 ms release is 960 samples, short enough for the note to run out within the 4000
        // samples. The times are updated by hand because no messages are pumped here.
        ours->releaseParam.setPlainValue (20.0f);
        stepped->releaseParam.setPlainValue (20.0f);
        ours->updateStageTimes();
        stepped->updateStageTimes();
        ours->noteOn (true);
        stepped->noteOn (true);

        juce::AudioBuffer<float> buffer (2, c.blockSize);
        for (int done = 0; done < 4000; done += c.blockSize)
        {
            // True for exactly one block, the first that starts at or after sample 1500. With
            // blocks of 512 that is sample 1536. Both envelopes get the noteOff at the same
            // sample, or the exact comparison below would fail.
            if (done >= 1500 && done < 1500 + c.blockSize)
            {
                ours->noteOff (true);
                stepped->noteOff (true);
            }
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, c.blockSize);
            ours->applyToBuffer (buffer);
            for (int i = 0; i < c.blockSize; ++i)
            {
                const auto expected = stepped->getNextValue (1);
                ASSERT_EQ (buffer.getSample (0, i), expected) << "block " << c.blockSize << " sample " << done + i;
                ASSERT_EQ (buffer.getSample (1, i), expected);
            }
        }
        EXPECT_EQ (ours->getCurrentState()->stage, stepped->getCurrentState()->stage);
        EXPECT_EQ (ours->getCurrentState()->position, stepped->getCurrentState()->position);
    }
}

TEST (ADSRMod, ApplyToBufferOnAnIdleEnvelopeClears)
{
    auto env = makeEnvelope();
    // A recognisable level, to show that applying an idle envelope clears the buffer but leaves
    // the published level alone.
    env->outputLevel = 0.125f;
    env->reset();
    juce::AudioBuffer<float> buffer (2, 64);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, 64);

    env->applyToBuffer (buffer);
    EXPECT_EQ (ql::test::peakOf (buffer), 0.0f);
    EXPECT_TRUE (buffer.hasBeenCleared());
    EXPECT_EQ (env->outputLevel.load(), 0.125f);
}

TEST (ADSRMod, TempoSyncedTimes)
{
    auto env = makeEnvelope();
    env->attackParam.setModeRange (ParameterValueObject::BEAT, juce::NormalisableRange<float> (0.015625f, 16.0f));
    env->attackParam.setSyncType (3);
    ASSERT_EQ (env->attackParam.getUnits(), "meas");

    struct Case
    {
        double bpm;
        float measures, expectedMs;
    };
    // In 4/4 a measure is four beats: 4 * 500 ms = 2000 ms at 120 bpm and 4 * 1500 ms = 6000 ms at
    // 40 bpm. Eight measures at 120 bpm would be 16000 ms and are held at the limit of 10000 ms.
    for (auto c : {Case{120.0, 1.0f, 2000.0f}, Case{40.0, 1.0f, 6000.0f}, Case{120.0, 8.0f, 10000.0f}})
    {
        setSharedTempo (c.bpm, 4);
        env->attackParam.setPlainValue (c.measures);
        env->updateStageTimes();
        EXPECT_NEAR (env->attackTime.load(), c.expectedMs, 0.01f) << c.bpm << " " << c.measures;
    }

    env->attackParam.setUnits ("Hz");
    env->attackParam.setPlainValue (1.0f);
    env->updateStageTimes();
    EXPECT_NEAR (env->attackTime.load(), 10000.0f, 0.01f);
    // Leaves the shared play head at a plain 120 bpm in 4/4 for whatever runs next in this
    // process.
    setSharedTempo (120.0, 4);
}

TEST (ADSRMod, SustainInDecibels)
{
    auto env = makeEnvelope();
    env->sustainParam.setRange (-100.0f, 0.0f);
    env->sustainParam.setUnits ("dB");
    // -6 dB is 10^(-6/20) = 10^-0.3, about 0.501.
    env->sustainParam.setPlainValue (-6.0f);
    env->updateStageTimes();
    EXPECT_NEAR (env->sustainLevel.load(), std::pow (10.0f, -0.3f), 1e-5f);
    // The bottom of the range means silence: exactly 0, not the 0.00001 that the formula gives for
    // -100 dB.
    env->sustainParam.setPlainValue (-100.0f);
    env->updateStageTimes();
    EXPECT_EQ (env->sustainLevel.load(), 0.0f);
}

TEST (ADSRMod, ParameterEditsReachTheTimesOnceListening)
{
    auto env = makeEnvelope();
    pumpMessages(); // the posted listener registration
    env->attackParam.setPlainValue (20.0f);
    // The edit arrives as a message too, so the new time is there only after this second pump.
    pumpMessages();
    EXPECT_NEAR (env->attackTime.load(), 20.0f, 1e-3f);
}

TEST (ADSRMod, DirectUseAllocatesNothing)
{
    auto env = makeEnvelope();
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    // One pass before counting, so that anything set up on first use is not charged to the calls
    // measured below.
    env->noteOn (true);
    env->applyToBuffer (buffer);
    EXPECT_EQ (ql::test::countAllocations (
                   [&]
                   {
                       env->noteOn (true);
                       env->applyToBuffer (buffer);
                       env->getNextValue (256);
                       env->noteOff (true);
                       env->getNextValue (256);
                   }),
               0u);
}

//==============================================================================
namespace
{
// Runs the envelope as a list entry would: a registered, publishing state fed one input level per block.
struct ListEnvelope
{
    // The sustain is not set here and stays at its default of 50 %, which the list tests rely on.
    explicit ListEnvelope (float sharedRate) : rate (sharedRate)
    {
        env->attackParam.setPlainValue (10.0f);
        env->decayParam.setPlainValue (10.0f);
        env->releaseParam.setPlainValue (500.0f);
        env->registerModState (state.get());
    }

    // Runs one block of n samples with a constant input level and returns the envelope's value at
    // the end of that block.
    float block (float level, int n = 480)
    {
        state->blockSize = n;
        state->inputLevel = level;
        env->processMod (state.get());
        return state->getLastOutput();
    }

    // Declared first, so the shared rate is in place before the envelope is built and outlives it.
    ql::test::ScopedSharedRate rate;
    juce::ReferenceCountedObjectPtr<ADSRMod> env{new ADSRMod()};
    AutoMod::ModState::Ptr state{new AutoMod::ModState()};
};
} // namespace

TEST (ADSRMod, ListGateRunsAtTheSharedRate)
{
    ListEnvelope list (96000.0f);
    // At 96 kHz a block of 480 samples is only 5 ms, half the attack. The input 0.6 lies above the
    // trigger level of 0.5 and opens the gate.
    EXPECT_NEAR (list.block (0.6f), 0.5f, 1e-4f);
    EXPECT_EQ (list.env->getSampleRate(), 96000.0f);
    EXPECT_EQ (list.env->getCurrentState().get(), list.state.get());
    // An input of exactly the trigger level keeps the gate open, so the attack reaches its top at
    // 10 ms.
    EXPECT_NEAR (list.block (0.5f), 1.0f, 1e-4f);
    // Below the trigger level the release starts from the level reached, 1.0, and 5 of its 500 ms
    // take off one hundredth.
    EXPECT_NEAR (list.block (0.4f), 0.99f, 1e-4f);
    EXPECT_EQ (list.state->stage, ADSRMod::release);
    // Opening the gate during the release starts the attack again from zero; going on from 0.99
    // would not give 0.5.
    EXPECT_NEAR (list.block (0.6f), 0.5f, 1e-4f);
    EXPECT_EQ (list.env->lastInputLevel.load(), 0.6f);
}

TEST (ADSRMod, ListEnvelopeEndsIdleAndShrinkingBlocksKeepTheCurrentValue)
{
    ListEnvelope list (48000.0f);
    list.block (1.0f, 512);
    // After the shorter block the current value must be its own sample 63, not a leftover from the
    // 512 before.
    list.block (1.0f, 64);
    EXPECT_EQ (list.state->output.size(), 64);
    EXPECT_EQ (list.state->getLastOutput(), list.state->output[63]);

    // One block of 1000 ms holds the whole 500 ms release, so the stage has to change inside the
    // block and the rest be filled with zeros.
    list.block (0.0f, 48000);
    EXPECT_FALSE (list.state->running);
    EXPECT_EQ (list.state->stage, ADSRMod::idle);
    EXPECT_EQ (list.state->getLastOutput(), 0.0f);
}

TEST (ADSRMod, DisabledOrEmptyDoesNothing)
{
    ListEnvelope list (48000.0f);
    list.env->enabled = false;
    EXPECT_EQ (list.block (1.0f), 0.0f);
    EXPECT_FALSE (list.state->running);
    list.env->enabled = true;
    list.env->setModType (modTypeNone);
    EXPECT_EQ (list.block (1.0f), 0.0f);
}

TEST (ADSRMod, ListBlocksAllocateNothing)
{
    ListEnvelope list (48000.0f);
    // The largest block comes first, outside the count; afterwards shrinking to 512 and growing
    // back to 8192 must manage with the memory already held.
    list.block (1.0f, 8192);
    EXPECT_EQ (ql::test::countAllocations (
                   [&]
                   {
                       list.block (1.0f, 512);
                       list.block (0.0f, 4096);
                       list.block (1.0f, 8192);
                   }),
               0u);
}

TEST (ADSRMod, WithoutTheDecayStageTheAttackRunsIntoTheSustain)
{
    // Direct use: at the end of the 10 ms attack the level drops straight to the 50 % sustain.
    auto env = makeEnvelope();
    env->decayStageEnabled = false;
    env->noteOn (true);
    EXPECT_NEAR (env->getNextValue (240), 0.5f, 1e-4f);
    // Sample 479 of 480 is still attack, 479/480 = 0.99792. Two samples later the level is already
    // the sustain, with no slope between.
    EXPECT_NEAR (env->getNextValue (239), 0.99792f, 1e-4f);
    EXPECT_NEAR (env->getNextValue (2), 0.5f, 1e-4f);
    EXPECT_EQ (env->getCurrentState()->stage, ADSRMod::sustain);

    // The modulation pass: half the attack, then the sustain for the whole next block.
    ListEnvelope list (48000.0f);
    list.env->decayStageEnabled = false;
    EXPECT_NEAR (list.block (0.6f, 240), 0.5f, 1e-4f);
    // Finishes the attack exactly at the block's end, so the next block starts in the sustain and
    // all its samples can be checked.
    list.block (0.6f, 240);
    EXPECT_NEAR (list.block (0.6f), 0.5f, 1e-4f);
    EXPECT_EQ (list.state->stage, ADSRMod::sustain);
    for (int i = 0; i < 480; ++i)
        EXPECT_NEAR (list.state->output[i], 0.5f, 1e-4f) << i;
}
