// Every built-in effect as the factory makes it, prepared for 512-sample blocks, meets the block sizes hosts
// really send: one longer than prepared and a single sample, without allocating; its output depends on its input
// alone, the same in every instance, and a long block gives what the prepared-size blocks give.
#include "effects/time/BitCrusherProcessor.h"
#include "effects/time/WiveloProcessor.h"
#include "rack/InternalEffectFactory.h"

#include "RackTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorTestHelpers.h"

#include <cstring>

using namespace ql::test;
using namespace ql::test::rack;

namespace
{
constexpr double rate = 48000.0;
constexpr int prepared = 512;

std::unique_ptr<InternalPlugin> makePrepared (int id)
{
    std::unique_ptr<InternalPlugin> effect (createInternalEffect (id));
    if (effect == nullptr)
        return nullptr;
    effect->autoLoadDefaultPreset = false;
    effect->setPlayConfigDetails (2, 2, rate, prepared);
    effect->prepareToPlay (rate, prepared);
    return effect;
}

// The same noise for every run: the input's samples from `start` on.
void fillNoise (juce::AudioBuffer<float>& buffer, int start)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            juce::Random random ((juce::int64) (start + i) * 2 + ch);
            buffer.setSample (ch, i, 0.5f * (random.nextFloat() - 0.5f));
        }
}

// Runs `blocks` blocks of `length` samples of the noise from `start` through the effect, running the message
// loop between blocks as a host's message thread would; returns the output.
juce::AudioBuffer<float> run (InternalPlugin& effect, int start, int blocks, int length)
{
    juce::AudioBuffer<float> out (2, blocks * length), block (2, length);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        fillNoise (block, start + b * length);
        effect.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, b * length, block, ch, 0, length);
        pumpMessages (1);
    }
    return out;
}

// Gives `other` the random character that `first` drew at its construction.
void shareRandomCharacter (InternalPlugin& first, InternalPlugin& other)
{
    if (auto* widener = dynamic_cast<WiveloProcessor*> (&first))
        dynamic_cast<WiveloProcessor&> (other).randomPhases = widener->randomPhases;
    if (auto* crusher = dynamic_cast<BitCrusherProcessor*> (&first))
        dynamic_cast<BitCrusherProcessor&> (other).widener.randomPhases = crusher->widener.randomPhases;
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < 2; ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}
} // namespace

TEST (BuiltInEffectBlockSizes, LongAndSingleSampleBlocksAllocateNothingAndLongBlocksMatchPreparedOnes)
{
    for (const int id : getInternalEffectTypeIds())
    {
        auto effect = makePrepared (id);
        if (effect == nullptr)
            continue;
        SCOPED_TRACE (getInternalEffectClassName (id).toStdString());

        // Warmed up with prepared-size blocks.
        run (*effect, 0, 8, prepared);

        juce::AudioBuffer<float> longBlock (2, 8 * prepared), oneSample (2, 1);
        juce::MidiBuffer midi;
        fillNoise (longBlock, 8 * prepared);
        fillNoise (oneSample, 16 * prepared);
        EXPECT_EQ (countAllocations ([&] { effect->processBlock (longBlock, midi); }), 0u) << "a block 8 times the prepared size";
        pumpMessages (1);
        EXPECT_EQ (countAllocations ([&] { effect->processBlock (oneSample, midi); }), 0u) << "a 1-sample block";
        pumpMessages (1);
        EXPECT_TRUE (ql::test::allFinite (longBlock) && ql::test::allFinite (oneSample));

        // Three fresh instances: prepared-size blocks twice, then the same audio as long blocks. Each gives the
        // same output: an effect's noise is seeded alike in every instance, and the widener's random phase table,
        // which every instance draws for itself, is copied from the first.
        auto first = makePrepared (id), second = makePrepared (id), third = makePrepared (id);
        for (auto* other : { second.get(), third.get() })
            shareRandomCharacter (*first, *other);
        const auto inPieces = run (*first, 0, 16, prepared);
        const auto again = run (*second, 0, 16, prepared);
        const auto whole = run (*third, 0, 2, 8 * prepared);
        EXPECT_TRUE (identical (inPieces, again)) << "two instances sound different";
        EXPECT_TRUE (identical (inPieces, whole)) << "a long block sounds different from prepared-size blocks";
    }
}
