/*
 * Checks an envelope follower that turns block levels into an attack, decay, sustain and release
 * curve while leaving the audio alone. The fixture builds a fresh processor for each test; the
 * envelope tests set parameters, call prepare() and then push blocks through feed(), processHook()
 * or processBlock(). Results are read from the processor's own members: the atomic envelope level
 * and its copy, the two RMS values, and two queues that gain one value per block. Block length
 * matters for the numbers, since 240 samples at 48 kHz last 5 ms, the step in which the expected
 * envelope values are worked out.
 */
#include "effects/dynamics/EnvFollowerProcessor.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorTestHelpers.h"
#include "web/API_Adaptor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace env_follower_processor_test
{

using P = EnvFollowerProcessor::ParameterIndex;

namespace
{
struct EnvFollowerFixture : ::testing::Test
{
    EnvFollowerFixture()
    {
        // The service base points at the local machine before the processor is built, so it is
        // already in place when the processor's constructor runs.
        API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
        follower = std::make_unique<EnvFollowerProcessor>();
    }

    MidiParam& param (int index) { return *follower->params[index]; }

    void prepare (double rate = 48000.0, int blockSize = 240)
    {
        follower->setRateAndBufferSizeDetails (rate, blockSize);
        follower->prepareToPlay (rate, blockSize);
    }

    // One block of a 1 kHz sine at a peak level (or silence), channels as given.
    void feed (double dB, int channels = 2, int n = 240)
    {
        juce::AudioBuffer<float> block (channels, n);
        // Levels at or below -100 dB give exact zeros instead of a tiny sine, so the -200 entries
        // in the level table are true silence.
        const auto a = dB <= -100.0 ? 0.0f : (float) std::pow (10.0, dB / 20.0);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                block.setSample (c, i, a * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (clock + i) / 48000.0));
        // Moving on by the block length keeps the sine's phase continuous from one call to the
        // next. The formula divides by 48000 whatever rate prepare() was given.
        clock += n;
        juce::MidiBuffer midi;
        follower->processBlock (block, midi);
    }

    std::unique_ptr<EnvFollowerProcessor> follower;
    int64_t clock = 0;
};
} // namespace

TEST_F (EnvFollowerFixture, ConstructionStartsSwitchedOffWithEightParameters)
{
    EXPECT_EQ (follower->getName(), "Envelope Follower");
    EXPECT_EQ (follower->effectTypeId, 1);
    EXPECT_EQ (follower->getEnabledParam().getPlainValue(), 0.0f);

    juce::PluginDescription description;
    follower->fillInPluginDescription (description);
    EXPECT_EQ (description.uniqueId, 1);

    const char* names[] = { "Mode", "Threshold", "Attack", "Decay", "Sustain", "Release", "Attack Slope", "Release Slope" };
    const char* shown[] = { "Mode", "Threshold", "A", "D", "S", "R", "A Slope", "R Slope" };
    ASSERT_EQ (follower->params.size(), 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (param (i).getName (100), names[i]) << i;
        EXPECT_EQ (param (i).getParamName(), shown[i]) << i;
    }

    auto& threshold = param (P::thresholdIndex);
    EXPECT_FLOAT_EQ (threshold.getPlainValue(), -40.0f);
    // Half travel at -40 dB shows that the range is skewed: on a straight scale from -100 to -6 it
    // would sit at 60 / 94, about 0.64.
    EXPECT_NEAR (threshold.getNormalisedValue(), 0.5f, 1e-5f);
    EXPECT_EQ (threshold.getMaxRange().start, -100.0f);
    EXPECT_EQ (threshold.getMaxRange().end, -6.0f);

    // The mirrors share the envelope's value objects.
    EXPECT_EQ (param (P::attackIndex).getValueObject(), follower->envelope.attackParam.getValueObject());
    EXPECT_EQ (param (P::releaseSlopeIndex).getValueObject(), follower->envelope.releaseSlopeParam.getValueObject());
    EXPECT_TRUE (follower->envelope.decayStageEnabled.load());
}

TEST_F (EnvFollowerFixture, AudioPassesBitForBitEnabledOrNot)
{
    for (float enabled : { 0.0f, 1.0f })
    {
        follower->getEnabledParam().setPlainValue (enabled);
        ql::test::RenderSettings s;
        s.blockSize = 240;
        s.numBlocks = 40;
        const auto input = ql::test::sine (997.0, 48000.0, 0.7f);
        // An empty callback renders the input unchanged with the same settings, which gives the
        // reference for the byte comparison.
        const auto in = ql::test::renderOffline ([] (juce::AudioBuffer<float>&) {}, input, s);
        const auto out = ql::test::renderOffline (*follower, input, s);
        const int after = 2400 * 2; // well past the 50 ms start fade
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (std::memcmp (in.getReadPointer (c, after), out.getReadPointer (c, after),
                                    (size_t) (in.getNumSamples() - after) * sizeof (float)), 0)
                << "enabled " << enabled;
    }
}

TEST_F (EnvFollowerFixture, EnvelopeFollowsTheLevelAgainstTheThreshold)
{
    param (P::attackIndex).setPlainValue (8.0f);
    param (P::decayIndex).setPlainValue (8.0f);
    param (P::sustainIndex).setPlainValue (50.0f);
    param (P::releaseIndex).setPlainValue (100.0f);
    param (P::attackSlopeIndex).setPlainValue (0.0f);
    param (P::releaseSlopeIndex).setPlainValue (0.0f);
    // The decay slope is not among the follower's own eight parameters, so it is set on the
    // envelope directly. With all three slopes at 0 the stages are straight lines, which the
    // expected values rely on.
    follower->envelope.decaySlopeParam.setPlainValue (0.0f);
    prepare();

    const double levels[] = { -20, -20, -20, -20, -20, -200, -200, -20 };
    // Each block is 5 ms. The 8 ms attack reaches 5 / 8 = 0.625, then peaks, and 2 ms of decay
    // towards 0.5 give 1 - 0.5 x 2 / 8 = 0.875; 7 ms give 0.5625. Silence releases from 0.5 over
    // 100 ms, losing 0.025 per block. The last entry is 0.625 again, so a new attack starts from
    // zero and not from the 0.45 still sounding.
    const float expected[] = { 0.625f, 0.875f, 0.5625f, 0.5f, 0.5f, 0.475f, 0.45f, 0.625f };
    for (int b = 0; b < 8; ++b)
    {
        feed (levels[b]);
        EXPECT_NEAR (follower->envelopeLevel.load(), expected[b], 1e-4) << "block " << b;
        EXPECT_EQ (follower->envelopeLevelCopy.load(), follower->envelopeLevel.load());
    }

    // One value per block in each queue: the block level and the envelope level.
    for (int b = 0; b < 2; ++b)
        feed (-20.0);
    ASSERT_EQ (follower->levelQueue->getNumReady(), 10);
    ASSERT_EQ (follower->envelopeQueue->getNumReady(), 10);
    float blockLevels[10], envelopeLevels[10];
    follower->levelQueue->read (blockLevels, 10);
    follower->envelopeQueue->read (envelopeLevels, 10);
    // The queue carries linear RMS and not decibels: a sine with peak 0.1 reads 0.0707.
    EXPECT_NEAR (blockLevels[0], 0.1f / std::sqrt (2.0f), 1e-3f);
    EXPECT_EQ (blockLevels[5], 0.0f);
    for (int b = 0; b < 8; ++b)
        EXPECT_NEAR (envelopeLevels[b], expected[b], 1e-4) << b;
}

TEST_F (EnvFollowerFixture, MonoBlocksReadHalfTheirLevelUntilAStereoBlockArrives)
{
    param (P::thresholdIndex).setPlainValue (-6.0f);
    prepare (48000.0, 240);

    juce::AudioBuffer<float> mono (1, 240), stereo (2, 240);
    mono.clear();
    stereo.clear();
    juce::FloatVectorOperations::fill (mono.getWritePointer (0), 1.0f, 240);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (stereo.getWritePointer (c), 1.0f, 240);
    juce::MidiBuffer midi;

    // With only one channel the right RMS stays 0, so full scale reads 0.5 x 1 + 0.5 x 0 = 0.5, or
    // -6.02 dB. That is just under the -6 dB threshold and the envelope does not start.
    follower->processHook (mono, midi);
    EXPECT_NEAR (20.0 * std::log10 (0.5 * follower->rmsLeft + 0.5 * follower->rmsRight), -6.02, 0.01);
    EXPECT_EQ (follower->envelopeLevel.load(), 0.0f);

    follower->processHook (stereo, midi);
    EXPECT_GT (follower->envelopeLevel.load(), 0.0f);
}

TEST_F (EnvFollowerFixture, ProcessingAllocatesNothing)
{
    param (P::attackIndex).setPlainValue (5.0f);
    prepare (48000.0, 240);
    juce::AudioBuffer<float> block (2, 240);
    juce::MidiBuffer midi;
    for (int b = 0; b < 40; ++b)
    {
        // Five loud blocks alternate with five silent ones, so both rising and falling envelope
        // stages run while allocations are counted.
        const auto a = (b / 5) % 2 == 0 ? 0.5f : 0.0f;
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), a, 240);
        if (b == 20)
            param (P::attackIndex).setValueNotifyingHost (0.3f); // host automation reaches the envelope
        // Only processBlock is inside the count. The parameter change above and the message loop
        // below may allocate, and the loop gives queued messages a chance to arrive between
        // blocks.
        EXPECT_EQ (ql::test::countAllocations ([&] { follower->processBlock (block, midi); }), 0u) << "block " << b;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    EXPECT_NEAR (follower->envelope.attackTime.load(), param (P::attackIndex).getPlainValue(), 1e-3f);
}
} // namespace env_follower_processor_test
