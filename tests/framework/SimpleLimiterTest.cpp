/*
 * Checks SimpleLimiter block by block: the gain it applies, the hold and ramp state it keeps
 * between blocks, and how its settings are saved and loaded. The early tests feed hand-made
 * signals and compare gains or state with numbers worked out from the default settings. Later ones
 * cover damaged settings and heap use during processing. The last test runs ReferenceLimiter, a
 * plain per-sample version, beside the limiter and demands identical bits and state. State carries
 * over from one process call to the next, so the order and length of the blocks in a test are part
 * of its input.
 */
#include <gtest/gtest.h>

#include "framework/SimpleLimiter.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorTestHelpers.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
// The gain that brings a 0 dB peak down to the default threshold of -6 dB. It fits only tests that
// feed samples of 1.0 and leave the threshold alone.
constexpr float thresholdGain = 0.50118723f; // 10^(-6/20)

juce::AudioBuffer<float> constantBlock (int numChannels, int numSamples, float value)
{
    // A new AudioBuffer's samples are undefined until written, so every channel is filled before
    // the block is handed out.
    juce::AudioBuffer<float> block (numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch), value, numSamples);
    return block;
}

// Runs the limiter over a stereo signal given sample by sample and returns the gain it applied to each
// sample (output / input on channel 0).
std::vector<float> gainsFor (SimpleLimiter& limiter, const std::vector<float>& input, int blockSize = 64)
{
    std::vector<float> gains;
    for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
    {
        // The last block is cut to what remains: 220 samples in blocks of 64 give 64, 64, 64 and
        // 28.
        const int n = (int) std::min<size_t> ((size_t) blockSize, input.size() - start);
        juce::AudioBuffer<float> block (2, n);
        for (int i = 0; i < n; ++i)
        {
            block.setSample (0, i, input[start + (size_t) i]);
            // The second channel is the first one inverted, so both have the same absolute peak
            // and a shared gain must leave them exact opposites.
            block.setSample (1, i, -input[start + (size_t) i]);
        }
        limiter.process (block);
        for (int i = 0; i < n; ++i)
        {
            EXPECT_EQ (block.getSample (0, i), -block.getSample (1, i)) << "one gain for all channels";
            // The gain is recovered by division, so no input sample may be zero.
            gains.push_back (block.getSample (0, i) / input[start + (size_t) i]);
        }
    }
    return gains;
}

// Appends count copies of value to a copy of before, so nested calls read from the inside out:
// repeated (1.0f, 120, repeated (0.25f, 100)) is 100 samples of 0.25 followed by 120 of 1.0.
std::vector<float> repeated (float value, int count, std::vector<float> before = {})
{
    before.insert (before.end(), (size_t) count, value);
    return before;
}
} // namespace

// Pins the values of a limiter that has loaded nothing. They are not all the same as those of an
// empty saved state, where the attack is 250 instead of 100.
TEST (SimpleLimiter, ConstructionValues)
{
    SimpleLimiter limiter;
    EXPECT_TRUE (limiter.enabled.load());
    EXPECT_EQ (limiter.attackSamples.load(), 100.0f);
    EXPECT_EQ (limiter.releaseSamples.load(), 10000.0f);
    EXPECT_EQ (limiter.thresholdDb.load(), -6.0f);
    EXPECT_EQ (limiter.currentGain.load(), 1.0f);
    EXPECT_EQ (limiter.holdLength.load(), 50);
}

// The limiter starts out in its attacking state with no ramp set up, so a loud first sample does
// not count as a change of direction and no attack ramp begins. The gain goes straight to the
// target on sample 0.
TEST (SimpleLimiter, FreshLimiterTakesTheFullReductionAtOnceOnALoudSignal)
{
    SimpleLimiter limiter;
    const auto gains = gainsFor (limiter, repeated (1.0f, 1000));
    for (size_t i = 0; i < gains.size(); ++i)
        ASSERT_NEAR (gains[i], thresholdGain, 1e-6f) << "sample " << i;
}

// 0.25 is about -12 dB, below the -6 dB threshold, so the gain must be exactly 1 and the
// comparison allows no tolerance.
TEST (SimpleLimiter, QuietSignalPassesBitIdentical)
{
    SimpleLimiter limiter;
    auto block = constantBlock (2, 4096, 0.25f);
    limiter.process (block);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            ASSERT_EQ (block.getSample (ch, i), 0.25f);
    EXPECT_FALSE (block.hasBeenCleared());
}

TEST (SimpleLimiter, AttackRampThenHoldThenReleaseRamp)
{
    // The 100 quiet samples come first to take the limiter out of its initial attacking state;
    // without them the loud part would get the full reduction at once and show no ramp. Blocks of
    // 37 make the ramps run across block borders.
    SimpleLimiter limiter;
    auto input = repeated (1.0f, 120, repeated (0.25f, 100));
    input = repeated (0.1f, 12000, input);
    const auto gains = gainsFor (limiter, input, 37);

    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (gains[(size_t) i], 1.0f);
    // Attack over 100 samples from 1 towards 10^(-6/20).
    EXPECT_NEAR (gains[100], 0.995012f, 1e-6f);
    // Fifty of the 100 equal steps are done here: 1 - 50 * (1 - 0.501187) / 100 = 0.750593.
    EXPECT_NEAR (gains[100 + 49], 0.750593f, 1e-6f);
    for (int i = 199; i < 220; ++i)
        EXPECT_NEAR (gains[(size_t) i], thresholdGain, 1e-6f);

    // The 0 dB peak stays held for at most the hold length, then the gain rises in a straight line to 1
    // over the release length.
    int heldFor = 0;
    // The held peak is renewed every 50 samples from sample 100 on, last at 200. The quiet part
    // starts at 220, so the hold runs out at 250 and about 30 samples stay at the reduced gain.
    // The exact count depends on that phase, hence the range checked below.
    while (std::abs (gains[(size_t) (220 + heldFor)] - thresholdGain) < 1e-6f)
        ++heldFor;
    EXPECT_GE (heldFor, 1);
    EXPECT_LE (heldFor, 50);

    const size_t releaseStart = (size_t) (220 + heldFor);
    const float step = (1.0f - thresholdGain) / 10000.0f;
    EXPECT_NEAR (gains[releaseStart], thresholdGain + step, 1e-5f);
    // Halfway up the release: 0.501187 + 5000 * 0.0000498813 is about 0.7506.
    EXPECT_NEAR (gains[releaseStart + 4999], 0.7506f, 1e-3f);
    for (size_t k = 1; k < 9999; k += 97)
        EXPECT_NEAR (gains[releaseStart + k] - gains[releaseStart + k - 1], step, 1e-6f) << "straight rise at " << k;
    EXPECT_NEAR (gains[releaseStart + 9998], 1.0f - step, 1e-4f);
    // Single-precision accumulation may carry the ramp a hair past 1 just before its end; the limiter then
    // eases back to exactly 1.
    EXPECT_NEAR (gains[releaseStart + 9999], 1.0f, 1e-4f);
    EXPECT_EQ (gains.back(), 1.0f);
}

TEST (SimpleLimiter, DisabledLeavesBlockAndGainUntouched)
{
    SimpleLimiter limiter;
    auto loud = constantBlock (2, 256, 1.0f);
    // A loud block first moves the gain away from 1, so a disabled limiter that reset its gain
    // would be noticed.
    limiter.process (loud);
    const float gainBefore = limiter.currentGain.load();

    limiter.enabled = false;
    juce::AudioBuffer<float> block (2, 512);
    juce::Random random (7);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            block.setSample (ch, i, random.nextFloat() * 4.0f - 2.0f);
    juce::AudioBuffer<float> copy (block);
    limiter.process (block);
    // Compares bytes, because even a multiplication by a gain of 1 is not supposed to be needed
    // here: the samples must come out as they went in.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (block.getReadPointer (ch), copy.getReadPointer (ch), 512 * sizeof (float)), 0);
    EXPECT_EQ (limiter.currentGain.load(), gainBefore);
}

TEST (SimpleLimiter, BlockWithoutChannelsAdvancesHoldAndRamp)
{
    SimpleLimiter limiter;
    auto loud = constantBlock (2, 120, 1.0f);
    // The counter returns to 0 at samples 0, 50 and 100, which leaves it at 19 after sample 119.
    limiter.process (loud); // holds 0 dB; hold counter now at 19
    ASSERT_NEAR (limiter.currentGain.load(), thresholdGain, 1e-6f);

    // 31 empty samples bring the hold counter to 50: the held peak drops to silence and the release starts.
    juce::AudioBuffer<float> empty (0, 31);
    limiter.process (empty);
    EXPECT_EQ (limiter.holdCounter, 0);
    EXPECT_EQ (limiter.heldPeakDb, -100.0f);
    EXPECT_FALSE (limiter.attacking);
    // The sample that ends the hold also takes the first release step, so the gain is already one
    // step up.
    EXPECT_NEAR (limiter.currentGain.load(), thresholdGain + (1.0f - thresholdGain) / 10000.0f, 1e-6f);

    juce::AudioBuffer<float> moreEmpty (0, 100);
    limiter.process (moreEmpty);
    // One step from the block before plus 100 from this one.
    EXPECT_NEAR (limiter.currentGain.load(), thresholdGain + 101.0f * (1.0f - thresholdGain) / 10000.0f, 1e-5f);
}

TEST (SimpleLimiter, HoldLengthFollowsAttackOnly)
{
    struct Case
    {
        float attack;
        int hold;
    };
    // The hold is half the attack with the fraction dropped: 44.1 gives 22, 3 gives 1 and 1 gives
    // 0.
    for (const auto& c : { Case { 44.1f, 22 }, Case { 100.0f, 50 }, Case { 1.0f, 0 }, Case { 3.0f, 1 }, Case { 0.0f, 0 } })
    {
        SimpleLimiter limiter;
        limiter.setAttack (c.attack);
        EXPECT_EQ (limiter.holdLength.load(), c.hold) << c.attack;
        EXPECT_EQ (limiter.attackSamples.load(), c.attack);
    }
}

// The hold counter goes up before it is compared with the hold length, so it is at least 1 on
// every sample. Lengths 0 and 1 therefore both replace the held peak each time, also by a lower
// one; with a longer hold the 1.0 at the start would keep it at 0 dB.
TEST (SimpleLimiter, ShortHoldFollowsEverySample)
{
    for (float attack : { 1.0f, 2.0f, 3.0f })
    {
        SimpleLimiter limiter;
        limiter.setAttack (attack); // hold 0 or 1
        juce::AudioBuffer<float> block (1, 6);
        const float values[] = { 1.0f, 0.5f, 0.25f, 0.8f, 0.1f, 0.0f };
        for (int i = 0; i < 6; ++i)
        {
            block.setSample (0, 0, values[i]);
            // Refers to the memory of block without copying, so the limiter writes its output over
            // sample 0. The next round sets that sample anew.
            juce::AudioBuffer<float> one (block.getArrayOfWritePointers(), 1, 0, 1);
            limiter.process (one);
            // Peaks up to 1e-7 count as -100 dB, which also keeps zero away from the logarithm.
            const float expected = values[i] > 1.0e-7f ? 20.0f * std::log10 (values[i]) : -100.0f;
            EXPECT_FLOAT_EQ (limiter.heldPeakDb, expected) << "attack " << attack << " sample " << i;
        }
    }
}

TEST (SimpleLimiter, SaveStateAddsExactlyFourKeys)
{
    SimpleLimiter limiter;
    limiter.setThreshold (-3.5f);
    limiter.setAttack (441.0f);
    limiter.setRelease (22050.0f);
    limiter.enabled = false;

    juce::ValueTree tree ("Owner");
    // A foreign property set beforehand shows that saving adds to the owner's tree without
    // clearing it: one plus four keys makes five.
    tree.setProperty ("other", "kept", nullptr);
    limiter.saveState (tree);

    EXPECT_EQ (tree.getNumProperties(), 5);
    EXPECT_EQ (tree["other"].toString(), "kept");
    // The stored types are checked before the values, since a var would convert a number or a
    // string silently.
    EXPECT_TRUE (tree["useLimiter"].isBool());
    EXPECT_FALSE ((bool) tree["useLimiter"]);
    for (const char* key : { "limThreshold", "limAtt", "limRel" })
        EXPECT_TRUE (tree[key].isDouble()) << key;
    EXPECT_EQ ((double) tree["limThreshold"], -3.5);
    EXPECT_EQ ((double) tree["limAtt"], 441.0);
    EXPECT_EQ ((double) tree["limRel"], 22050.0);

    SimpleLimiter restored;
    // Goes by the stored numbers alone. setAttack (441) would have made the hold 220, while the
    // restored limiter keeps the 50 it was constructed with.
    restored.loadState (tree);
    EXPECT_FALSE (restored.enabled.load());
    EXPECT_EQ (restored.thresholdDb.load(), -3.5f);
    EXPECT_EQ (restored.attackSamples.load(), 441.0f);
    EXPECT_EQ (restored.releaseSamples.load(), 22050.0f);
    EXPECT_EQ (restored.holdLength.load(), 50) << "loading does not recompute the hold";
}

namespace
{
struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};
} // namespace

TEST (SimpleLimiter, LoadEmptyTreeGivesDefaultsAndOneChangeMessage)
{
    SimpleLimiter limiter;
    // Moves the settings off their defaults, so that the checks below can only pass if loading
    // really writes them for missing keys.
    limiter.setThreshold (-1.0f);
    limiter.enabled = false;
    ChangeCounter listener;
    limiter.addChangeListener (&listener);

    limiter.loadState (juce::ValueTree ("Owner"));
    EXPECT_EQ (listener.count, 0) << "the change message is asynchronous";
    // Delivers the waiting message at once, without a running message loop.
    limiter.dispatchPendingMessages();
    EXPECT_EQ (listener.count, 1);

    EXPECT_TRUE (limiter.enabled.load());
    EXPECT_EQ (limiter.thresholdDb.load(), -6.0f);
    EXPECT_EQ (limiter.attackSamples.load(), 250.0f);
    EXPECT_EQ (limiter.releaseSamples.load(), 10000.0f);
    EXPECT_EQ (limiter.holdLength.load(), 50);
    // The listener is declared after the limiter and is destroyed first, so it must be removed
    // while both exist.
    limiter.removeChangeListener (&listener);
}

TEST (SimpleLimiter, BadNumbersFromStateStayDefined)
{
    struct Case
    {
        const char* name;
        juce::var attack;
        // A negative value means that no exact result is demanded and only the finite range from 0
        // to 16777216 is checked.
        float expectedAttack;
    };
    // Non-finite numbers fall back to the default of 250, while finite ones are clamped: 1e30
    // becomes 16777216 (2^24) and -5 becomes 0. Text that is no number reads as 0.
    const Case cases[] = {
        { "NaN", std::numeric_limits<double>::quiet_NaN(), 250.0f },
        { "infinity", std::numeric_limits<double>::infinity(), 250.0f },
        { "string inf", "inf", -1.0f },
        { "huge", 1.0e30, 16777216.0f },
        { "negative", -5.0, 0.0f },
        { "not a number", "abc", 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree tree ("Owner");
        tree.setProperty ("limAtt", c.attack, nullptr);
        tree.setProperty ("limRel", c.attack, nullptr);
        tree.setProperty ("limThreshold", std::numeric_limits<double>::quiet_NaN(), nullptr);

        SimpleLimiter limiter;
        limiter.loadState (tree);
        const float attack = limiter.attackSamples.load();
        EXPECT_TRUE (std::isfinite (attack));
        EXPECT_GE (attack, 0.0f);
        EXPECT_LE (attack, 16777216.0f);
        if (c.expectedAttack >= 0.0f)
        {
            EXPECT_EQ (attack, c.expectedAttack);
        }
        EXPECT_EQ (limiter.thresholdDb.load(), -6.0f);

        // The same bad value also went into the release, whose effect shows only here: full-scale
        // input must stay finite and never be made louder.
        auto block = constantBlock (2, 2048, 1.0f);
        limiter.process (block);
        EXPECT_TRUE (ql::test::allFinite (block));
        EXPECT_LE (ql::test::peakOf (block), 1.0f);
        limiter.dispatchPendingMessages();
    }
}

TEST (SimpleLimiter, ProcessAllocatesNothing)
{
    SimpleLimiter limiter;
    juce::AudioBuffer<float> block (2, 512);
    juce::AudioBuffer<float> empty (0, 64);
    juce::Random random (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            block.setSample (ch, i, random.nextFloat() * 3.0f - 1.5f);
    juce::AudioBuffer<float> quiet (2, 512);
    // clear() marks a JUCE buffer as cleared and setSample() takes the mark away, so the limiter
    // gets an ordinary block with a single quiet sample.
    quiet.clear();
    quiet.setSample (0, 100, 0.01f);
    // A second limiter that never hears anything loud, so its gain stays at 1. All buffers and
    // limiters are built before counting starts.
    SimpleLimiter resting;
    const auto count = ql::test::countAllocations (
        [&]
        {
            for (int b = 0; b < 20; ++b)
            {
                limiter.process (block);
                limiter.process (empty);
            }
            // Quiet blocks once the gain is back at unity, which take the held-peak-only path.
            for (int b = 0; b < 20; ++b)
                resting.process (quiet);
        });
    EXPECT_EQ (count, 0u);
}

namespace
{
// The limiter written sample by sample as specified, with the logarithm and the power taken on every
// sample: the fast limiter must give the very same output and state.
struct ReferenceLimiter
{
    // The starting values match those of a newly constructed SimpleLimiter; a test that changes
    // the limiter's settings must copy them here too, including the hold.
    float threshold = -6.0f, attack = 100.0f, release = 10000.0f;
    int32_t hold = 50, holdCounter = 0;
    float heldPeakDb = -100.0f, gain = 1.0f;
    bool attacking = true;
    LinearRamp ramp;

    void process (juce::AudioBuffer<float>& block)
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            float peak = 0.0f;
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                peak = std::max (peak, std::abs (block.getSample (ch, i)));
            const float peakDb = peak > 1.0e-7f ? 20.0f * std::log10 (peak) : -100.0f;
            ++holdCounter;
            // A louder peak is taken at once, a quieter or equal one only when the hold has run
            // out. Either way the count starts again.
            if (peakDb > heldPeakDb || holdCounter >= hold)
            {
                heldPeakDb = peakDb;
                holdCounter = 0;
            }
            // With a threshold of -6, a held peak of 0 dB gives 10^(-6/20), about 0.501; a held
            // peak at or below the threshold gives 1.
            const float target = heldPeakDb > threshold ? std::pow (10.0f, (threshold - heldPeakDb) / 20.0f) : 1.0f;
            // A ramp is set up only when the direction changes, and it starts from the present
            // gain so that the output does not jump. Resetting it on every sample would keep it
            // from ever finishing. Reaching the target exactly counts as the end of an attack.
            if (gain > target && ! attacking)
            {
                attacking = true;
                ramp.reset ((int) attack);
                ramp.setCurrentAndTargetValue (gain);
            }
            else if (gain <= target && attacking)
            {
                attacking = false;
                ramp.reset ((int) release);
                ramp.setCurrentAndTargetValue (gain);
            }
            // Runs on every sample because the held peak, and with it the target, can change in
            // the middle of a ramp.
            ramp.setTargetValue (target);
            gain = ramp.getNextValue();
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                block.getWritePointer (ch)[i] *= gain;
        }
    }
};
} // namespace

TEST (SimpleLimiter, MatchesThePerSampleFormulaExactly)
{
    // Signals that cross the threshold, creep up by single units in the last place (peaks whose dB levels
    // round alike), hover at the silence floor, and jump between silence and full scale.
    struct Case
    {
        const char* name;
        float threshold, attack, release;
        // Gets the sample's position counted from the start of the case, not of the block, and the
        // generator shared by the whole case.
        std::function<float (int, juce::Random&)> signal;
    };
    // Thresholds of -130 lie under the -100 dB floor, so even silence is reduced, to 10^(-30/20)
    // or about 0.032. At a threshold of exactly -100 silence is not above it and the target stays
    // 1.
    const Case cases[] = {
        { "noise around the threshold", -6.0f, 100.0f, 10000.0f,
          [] (int, juce::Random& r) { return (r.nextFloat() * 2.0f - 1.0f) * 0.7f; } },
        { "slow sine below 0 dB", 0.0f, 44.0f, 4410.0f, [] (int i, juce::Random&) { return 0.3f * std::sin (0.01f * (float) i); } },
        { "swelling sine through the threshold", -12.0f, 30.0f, 3000.0f,
          [] (int i, juce::Random&) { return (float) i / 8000.0f * 2.0f * std::sin (0.05f * (float) i); } },
        { "ulp creep", -130.0f, 10.0f, 100.0f,
          [] (int i, juce::Random&)
          {
              // Starts at 0.3 and moves up one representable float per sample, then falls back
              // after 200 samples.
              float x = 0.3f;
              for (int k = 0; k < i % 200; ++k)
                  x = std::nextafter (x, 1.0f);
              return x;
          } },
        { "silence floor and tiny peaks", -130.0f, 8.0f, 50.0f,
          [] (int i, juce::Random& r) { return (i / 300) % 2 == 0 ? r.nextFloat() * 2.0e-6f : 0.0f; } },
        { "quiet peaks near -94 dB between silent ones", -95.0f, 12.0f, 60.0f,
          [] (int i, juce::Random& r) { return i % 5 == 0 ? 5.0e-8f : r.nextFloat() * 6.0e-5f; } },
        { "bursts of full scale", -3.0f, 20.0f, 500.0f,
          [] (int i, juce::Random& r) { return (i / 700) % 3 == 0 ? (r.nextFloat() * 2.0f - 1.0f) * 3.0f : 0.01f; } },
        { "hold of zero", 0.0f, 1.0f, 10.0f, [] (int, juce::Random& r) { return r.nextFloat() * 2.0f; } },
        { "huge peaks", 10.0f, 40.0f, 400.0f, [] (int i, juce::Random& r) { return (i % 97 == 0 ? 1.0e6f : 1.0f) * r.nextFloat(); } },
        { "tiny peaks at a -100 dB threshold", -100.0f, 16.0f, 64.0f,
          [] (int i, juce::Random& r) { return (i / 900) % 2 == 0 ? r.nextFloat() * 9.0e-6f : r.nextFloat() * 2.0e-5f; } },
        { "quiet blocks after a loud one", -6.0f, 100.0f, 300.0f,
          [] (int i, juce::Random& r) { return (i / 2500) % 2 == 0 ? 0.45f * std::sin (0.02f * (float) i) : r.nextFloat() * 1.5f; } },
    };

    for (const auto& c : cases)
    {
        SimpleLimiter limiter;
        limiter.setThreshold (c.threshold);
        limiter.setAttack (c.attack);
        limiter.setRelease (c.release);
        ReferenceLimiter reference;
        reference.threshold = c.threshold;
        reference.attack = c.attack;
        reference.release = c.release;
        // Taken from the limiter, so this test does not check how the hold is derived;
        // HoldLengthFollowsAttackOnly does.
        reference.hold = limiter.holdLength.load();

        juce::Random random (3);
        int position = 0;
        // Uneven lengths, down to a single sample, put the block borders at varying points of
        // holds and ramps. Both limiters keep their state throughout the 3667 samples.
        for (int blockSize : { 1, 37, 512, 64, 1000, 5, 2048 })
        {
            juce::AudioBuffer<float> ours (2, blockSize);
            for (int i = 0; i < blockSize; ++i)
            {
                const float x = c.signal (position + i, random);
                ours.setSample (0, i, x);
                // Half as loud and inverted, so channel 0 sets the peak and channel 1 shows that
                // the same gain reaches a quieter channel.
                ours.setSample (1, i, -0.5f * x);
            }
            // Copied before processing, since both limiters overwrite their input.
            juce::AudioBuffer<float> theirs (ours);
            limiter.process (ours);
            reference.process (theirs);
            position += blockSize;

            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ (std::memcmp (ours.getReadPointer (ch), theirs.getReadPointer (ch), (size_t) blockSize * sizeof (float)), 0)
                    << c.name << ", block ending at " << position;
            // The state is compared after each block as well, because a wrong hold or peak may not
            // reach the output until later.
            ASSERT_EQ (limiter.heldPeakDb, reference.heldPeakDb) << c.name;
            ASSERT_EQ (limiter.holdCounter, reference.holdCounter) << c.name;
            ASSERT_EQ (limiter.currentGain.load(), reference.gain) << c.name;
        }
    }
}
