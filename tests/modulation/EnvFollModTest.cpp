/*
 * Feeds levels into EnvFollMod block by block and checks the envelope in the state's output. A
 * level is placed within a decibel window and mapped to 0 to 1, then smoothed by attack, hold and
 * release times that are turned into samples with the shared rate. The Follower fixture ties rate,
 * follower and state together, and the rate must be set before the follower is made.
 */
#include "ModulationTestSupport.h"

#include "modulation/EnvFollMod.h"
#include "support/AllocationCounter.h"

#include <cmath>

using ql::test::ScopedSharedRate;

namespace
{
// Member order matters: the rate is set first and restored last, so it is in force for the
// follower's whole life. The constructor body runs once the members exist, which is why it can
// register the state.
struct Follower
{
    explicit Follower (float sharedRate) : rate (sharedRate) { follower->registerModState (state.get()); }

    // The returned reference is to the state's own array, which the next block overwrites, so
    // tests that keep a result copy it.
    const juce::Array<float>& block (float level, int n)
    {
        state->blockSize = n;
        state->inputLevel = level;
        follower->processMod (state.get());
        return state->output;
    }

    ScopedSharedRate rate;
    juce::ReferenceCountedObjectPtr<EnvFollMod> follower{new EnvFollMod()};
    AutoMod::ModState::Ptr state{new AutoMod::ModState()};
};
} // namespace

TEST (EnvFollMod, ParametersAndWindow)
{
    juce::ReferenceCountedObjectPtr<EnvFollMod> f (new EnvFollMod());
    EXPECT_EQ (f->getModType(), modTypeEnv);
    EXPECT_EQ (f->envRangeMin.load(), -60.0f);
    EXPECT_EQ (f->envRangeMax.load(), 0.0f);
    const char* labels[] = {"A", "R", "slope", "slope", "hold"};
    const char* names[] = {"Attack", "Release", "Attack Slope", "Release Slope", "Hold"};
    MidiParam* params[] = {&f->attackParam, &f->releaseParam, &f->attackSlopeParam, &f->releaseSlopeParam,
                           &f->holdParam};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (params[i]->getParamName(), juce::String (labels[i]));
        EXPECT_EQ (params[i]->getName (100), juce::String (names[i]));
    }
    EXPECT_EQ (f->releaseParam.getPlainValue(), 500.0f);
    EXPECT_EQ (f->holdParam.getMaxRange().end, 100.0f);
}

TEST (EnvFollMod, LevelsMapThroughTheWindow)
{
    struct Case
    {
        float level, expected;
    };
    // With a window of -60 to 0 dB, 0.001 is -60 dB and maps to 0, while 0.0316 is about -30 dB
    // and maps to about 0.5. Silence has no finite level in decibels and must still give 0.
    for (auto c : {Case{0.001f, 0.0f}, Case{1.0f, 1.0f}, Case{0.0316f, 0.4999f}, Case{0.0f, 0.0f}})
    {
        Follower f (44100.0f);
        f.follower->attackParam.setPlainValue (0.1f);
        EXPECT_NEAR (f.block (c.level, 4096).getLast(), c.expected, 1e-3f) << c.level;
    }
}

TEST (EnvFollMod, OneSampleOfAttackFollowsTheRate)
{
    for (float sr : {44100.0f, 48000.0f})
    {
        Follower f (sr);
        f.follower->attackParam.setPlainValue (0.1f);
        // An attack of 0.1 ms at 48 kHz is 4.8 samples, so the first sample reaches 1 -
        // exp(-1/4.8), about 0.1881.
        const auto expected = 1.0f - std::exp (-1.0f / (0.1f * sr * 0.001f));
        EXPECT_NEAR (f.block (1.0f, 1)[0], expected, 1e-6f) << sr;
    }
    Follower f (48000.0f);
    f.follower->attackParam.setPlainValue (0.1f);
    EXPECT_NEAR (f.block (1.0f, 1)[0], 0.1881f, 1e-4f);
}

TEST (EnvFollMod, HoldKeepsThePeakBeforeTheRelease)
{
    Follower f (44100.0f);
    const auto holdSamples = (int)std::trunc (f.follower->holdParam.getPlainValue() * 44100.0f * 0.001f);
    ASSERT_GT (holdSamples, 10);

    f.block (1.0f, 512);
    const auto out = f.block (0.0f, 512);
    // The output may still rise or stay level during the hold. The first drop comes exactly at
    // index holdSamples, counted from the first silent sample.
    for (int i = 1; i < holdSamples; ++i)
        EXPECT_GE (out[i], out[i - 1]) << i;
    EXPECT_LT (out[holdSamples], out[holdSamples - 1]);
    for (int i = holdSamples + 1; i < 512; ++i)
        EXPECT_LT (out[i], out[i - 1]) << i;
}

TEST (EnvFollMod, NoRateNoBlockAndNothingPublished)
{
    // A rate of 0 gives no usable coefficients, so the block is skipped: the output keeps its
    // single value and the queue gets nothing.
    Follower f (0.0f);
    f.state->output.add (0.75f);
    f.block (1.0f, 64);
    EXPECT_EQ (f.state->output.size(), 1);
    EXPECT_EQ (f.follower->getValueQueue().getNumReady(), 0);
}

TEST (EnvFollMod, AWindowWithoutWidthIsAStep)
{
    Follower f (44100.0f);
    // Both bounds at -20 dB, an amplitude of 0.1, leave a width of zero, which must not become a
    // division. Levels at or above 0.1 give 1, lower ones 0.
    f.follower->envRangeMin = -20.0f;
    f.follower->envRangeMax = -20.0f;
    f.follower->attackParam.setPlainValue (0.1f);
    f.follower->releaseParam.setPlainValue (1.0f);

    EXPECT_NEAR (f.block (0.2f, 4096).getLast(), 1.0f, 1e-4f);
    const auto quiet = f.block (0.05f, 44100);
    for (auto v : quiet)
        ASSERT_TRUE (std::isfinite (v));
    EXPECT_NEAR (quiet.getLast(), 0.0f, 1e-4f);
    EXPECT_NEAR (f.block (0.1f, 4096).getLast(), 1.0f, 1e-4f); // exactly at the bound
}

TEST (EnvFollMod, PerSampleInputIsFollowedSampleBySample)
{
    Follower f (44100.0f);
    f.follower->attackParam.setPlainValue (0.1f);
    f.follower->releaseParam.setPlainValue (1.0f);
    f.follower->holdParam.setPlainValue (0.1f);
    f.state->input.clearQuick();
    // The input covers half of the 4096-sample block: 1024 loud samples, then 1024 silent ones.
    // With a hold of about 4 samples and a release of about 44, the envelope has long settled by
    // the end.
    for (int i = 0; i < 2048; ++i)
        f.state->input.add (i < 1024 ? 1.0f : 0.0f);
    const auto out = f.block (0.0f, 4096);
    EXPECT_NEAR (out[1023], 1.0f, 1e-4f);
    EXPECT_NEAR (out[4095], 0.0f, 1e-3f); // past the input: the block level, silence
}

TEST (EnvFollMod, BlocksAllocateNothing)
{
    Follower f (48000.0f);
    // The first block is as long as the longest one counted, so the output array has grown to its
    // full size before counting starts.
    f.block (1.0f, 8192);
    EXPECT_EQ (ql::test::countAllocations (
                   [&]
                   {
                       f.block (0.5f, 512);
                       f.block (0.0f, 8192);
                   }),
               0u);
}
