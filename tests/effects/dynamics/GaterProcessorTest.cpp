/*
 * Drives a gate that opens or closes by chance on sixteenth-note steps, one block at a time. The
 * fixture writes a position into the scripted host, applies it to the shared transport and
 * processes a constant signal; the tests then read the current step, the envelope stage and the
 * strip's volume. A decision falls when the step changes, so tests that need many decisions
 * alternate positions, and tests that follow one envelope repeat the same position. Sixteen
 * probabilities and a random source settle each decision, which a seeded second source can
 * reproduce.
 */
#include "support/TransportForTests.h"

#include "effects/dynamics/GaterProcessor.h"
#include "support/AllocationCounter.h"
#include "web/API_Adaptor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

// 120 bpm in 4/4 at 44.1 kHz, the transport scripted from ppq 0 block by block.
struct GateFixture : ::testing::Test
{
    GateFixture()
    {
        API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
        gate = std::make_unique<GaterProcessor>();
        gate->setRateAndBufferSizeDetails (rate, blockSize);
        gate->prepareToPlay (rate, blockSize);
        // A long attack keeps an opened gate in its attack for the rest of the block.
        gate->params[0]->setPlainValue (1000.0f);
    }

    // At 120 bpm two quarter notes pass per second, hence the factor 2: sample 5632 lies at ppq
    // 0.2554.
    double ppqAt (int64_t sample) const { return (double) sample / rate * 2.0; }

    // Processes one block of a constant 0.5 signal at the transport's position; returns the block.
    juce::AudioBuffer<float> step (std::optional<double> ppq = std::nullopt)
    {
        // Without an argument the position follows the samples processed so far. The count also
        // advances when a position is given, so a later call without one does not resume from the
        // given position.
        host.position.setPpqPosition (ppq.value_or (ppqAt (sample)));
        transport.apply (host);
        juce::AudioBuffer<float> block (2, blockSize);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.5f, blockSize);
        juce::MidiBuffer midi;
        gate->processBlock (block, midi);
        sample += blockSize;
        return block;
    }

    float volumeDb() { return gate->strip.getVolume().getPlainValue(); }
    int stage() const { return gate->envelope.currentState->stage; }

    // Declared before the gate and so destroyed after it: the transport and host outlive the
    // processor.
    ql::test::SharedTransport transport;
    ql::test::ScriptedPlayHead host;
    std::unique_ptr<GaterProcessor> gate;
    int64_t sample = 0;
};
} // namespace

TEST_F (GateFixture, ConstructionAndState)
{
    EXPECT_EQ (gate->getName(), "Chance Gate");
    EXPECT_EQ (gate->effectTypeId, 32);
    EXPECT_TRUE (gate->strip.getName().isEmpty());
    ASSERT_EQ (gate->params.size(), 2);
    // The parameter shares its value with the envelope, so setting params[0] in these tests sets
    // the attack time itself.
    EXPECT_EQ (gate->params[0]->getValueObject(), gate->envelope.attackParam.getValueObject());
    EXPECT_EQ (gate->params[1]->getValueObject(), gate->envelope.releaseParam.getValueObject());
    EXPECT_FALSE (gate->envelope.decayStageEnabled.load());
    EXPECT_EQ (gate->sequence.currentStep.load(), -1);
    EXPECT_EQ (gate->getMixParam().getNormalisedValue(), 1.0f);

    for (int i = 0; i < 16; ++i)
        gate->sequence.setProbability (i, (float) i / 16.0f);
    juce::ValueTree saved ("state");
    gate->saveStateExtras (saved);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ ((float) (double) saved.getProperty ("prob" + juce::String (i)), (float) i / 16.0f);

    // Loading has to cope with damaged state: a missing or NaN probability becomes 0 and 7.0 is
    // limited to 1, while the untouched entries keep their values.
    saved.removeProperty ("prob7", nullptr);
    saved.setProperty ("prob3", std::numeric_limits<double>::quiet_NaN(), nullptr);
    saved.setProperty ("prob5", 7.0, nullptr);
    GaterProcessor restored;
    restored.loadStateExtras (saved);
    EXPECT_EQ (restored.sequence.getProbability (7), 0.0f);
    EXPECT_EQ (restored.sequence.getProbability (3), 0.0f);
    EXPECT_EQ (restored.sequence.getProbability (5), 1.0f);
    EXPECT_FLOAT_EQ (restored.sequence.getProbability (9), 9.0f / 16.0f);
}

TEST_F (GateFixture, StepsFollowTheHostPosition)
{
    // There are four steps per quarter note, cut toward zero and taken modulo 16: 0.2554 x 4 =
    // 1.02 gives 1, 4.1 x 4 = 16.4 gives 0, and -3.9 x 4 = -15.6 gives -15. Negative positions
    // keep a negative step.
    EXPECT_EQ (GaterProcessor::stepAt (0.2554f), 1);
    EXPECT_EQ (GaterProcessor::stepAt (4.1f), 0);
    EXPECT_EQ (GaterProcessor::stepAt (-0.3f), -1);
    EXPECT_EQ (GaterProcessor::stepAt (-3.9f), -15);

    gate->sequence.setProbability (1, 1.0f);
    // Beginning in step 0 does not count as a change, so currentStep keeps its initial -1. The
    // eleventh block starts at sample 5120, ppq 0.232, still short of step 1 at 0.25.
    for (int b = 0; b < 11; ++b)
    {
        step();
        EXPECT_EQ (gate->sequence.currentStep.load(), -1) << "block " << b;
    }
    EXPECT_EQ (sample, 5632);
    step();
    EXPECT_EQ (gate->sequence.currentStep.load(), 1);
    EXPECT_EQ (stage(), ADSRMod::attack);

    // Pre-roll: step -1 reads no probability and closes the gate.
    step (-0.3);
    EXPECT_EQ (stage(), ADSRMod::release);
}

TEST_F (GateFixture, ProbabilitiesDecideAgainstTheRandomDraws)
{
    // Alternating between steps 0 and 1 gives a decision per block.
    const auto changes = [this] (int count, auto&& afterEach) {
        for (int k = 0; k < count; ++k)
        {
            // The even calls go to step 1 first, because the run starts from step 0 and a repeated
            // step would bring no decision. An even count ends on step 0, ready for the next run.
            step ((k % 2 == 0) ? 0.3 : 0.0);
            afterEach (k);
        }
    };

    changes (1000, [this] (int) { EXPECT_NE (stage(), ADSRMod::attack); });

    for (int i = 0; i < 16; ++i)
        gate->sequence.setProbability (i, 1.0f);
    changes (1000, [this] (int k) {
        EXPECT_EQ (stage(), ADSRMod::attack);
        EXPECT_EQ (gate->sequence.currentStep.load(), k % 2 == 0 ? 1 : 0);
    });

    // Steps 0 .. 15 in turn with p_i = i / 16 against a seeded source.
    for (int i = 0; i < 16; ++i)
        gate->sequence.setProbability (i, (float) i / 16.0f);
    // Moves to step 15 so that step 0 is a change in the first round. Seeding comes afterwards, so
    // a draw made here cannot shift the sequence compared below.
    step (15.0 / 4.0);
    gate->sequence.random.setSeed (42);
    juce::Random reference (42);
    for (int k = 0; k < 64; ++k)
    {
        const auto i = k % 16;
        // The offset of 0.01 keeps the position clear of the step's edge after rounding to float.
        step (i / 4.0 + 0.01);
        // The comparison is strict and nextFloat stays below 1, so probability 0 never opens and 1
        // always does. The reference draws once per change, even for probability 0, and the gate
        // must do the same to stay in line.
        const bool open = (float) i / 16.0f > reference.nextFloat();
        EXPECT_EQ (stage() == ADSRMod::attack, open) << "change " << k;
    }
}

TEST_F (GateFixture, StoppedTransportTakesNoDecisionAndSustainHolds)
{
    gate->sequence.setProbability (1, 1.0f);
    gate->params[0]->setPlainValue (1.0f);
    step (0.25);
    // The position stays in step 1, so no new decision interrupts the envelope. An attack of 1 ms
    // is about 44 samples and ends within the first block.
    for (int b = 0; b < 4; ++b)
        step (0.25);
    EXPECT_EQ (stage(), ADSRMod::sustain);

    host.position.setIsPlaying (false);
    for (int b = 0; b < 20; ++b)
        step (0.25);
    EXPECT_EQ (stage(), ADSRMod::sustain);
    EXPECT_NEAR (volumeDb(), -37.0f, 1e-3f);
}

TEST_F (GateFixture, LevelsRiseToPlusSixAndHoldAtMinusThirtySeven)
{
    step();
    EXPECT_NEAR (volumeDb(), -80.0f, 1e-3f);

    gate->params[0]->setPlainValue (50.0f);
    gate->sequence.setProbability (1, 1.0f);
    step (0.25);
    // The attack climbs 86 dB, from -80 to +6, in 50 ms. A block lasts 11.61 ms and so adds 19.97
    // dB: -60.03, -40.06, -20.09, -0.12. The fifth block passes the peak and, with the decay stage
    // disabled, lands on the hold level of -37.
    const float expected[] = { -40.06f, -20.09f, -0.12f, -37.0f };
    EXPECT_NEAR (volumeDb(), -60.03f, 0.01f);
    for (float dB : expected)
    {
        step (0.25);
        EXPECT_NEAR (volumeDb(), dB, 0.01f);
    }

    juce::AudioBuffer<float> out;
    for (int b = 0; b < 10; ++b)
        out = step (0.25);
    // Dividing by the 0.5 input leaves the gain, and -37 dB is 10^(-37 / 20) = 0.0141254.
    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR (out.getSample (c, blockSize - 1) / 0.5f, 0.0141254f, 0.0141254f * 1e-4f);

    // "Mix" moved by the user returns to 100 % at the next block.
    gate->getMixParam().setPlainValue (50.0f);
    step (0.25);
    EXPECT_EQ (gate->getMixParam().getPlainValue(), 100.0f);
}

TEST_F (GateFixture, HostPositionsOutOfRangeCountAsZero)
{
    gate->sequence.setProbability (1, 1.0f);
    step (0.3);
    ASSERT_EQ (stage(), ADSRMod::attack);
    // Converting NaN or a value beyond the range of int to int is undefined in C++, so such
    // positions must be replaced by 0 before a step is derived from them.
    for (double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1.0e12, -1.0e12 })
    {
        step (bad);
        EXPECT_EQ (gate->lastPosition, 0.0f);
        // Moves lastPosition away from 0 again, so the next bad value has to reset it for the
        // check to pass.
        step (0.3);
    }
}

TEST_F (GateFixture, ProcessingAllocatesNothing)
{
    GaterProcessor fresh;
    fresh.setRateAndBufferSizeDetails (rate, blockSize);
    fresh.prepareToPlay (rate, blockSize);
    for (int i = 0; i < 16; ++i)
        fresh.sequence.setProbability (i, 0.6f);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < 60; ++b)
    {
        host.position.setPpqPosition ((double) b * blockSize / rate * 2.0);
        transport.apply (host);
        // Processing works in place, so the block is refilled each time; otherwise the gate would
        // act on its own output.
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.5f, blockSize);
        // A mix change halfway brings the return to 100 % under the allocation count as well.
        if (b == 30)
            fresh.getMixParam().setPlainValue (40.0f);
        EXPECT_EQ (ql::test::countAllocations ([&] { fresh.processBlock (block, midi); }), 0u) << "block " << b;
        // Messages are dispatched outside the counted call, so allocations made in handling them
        // do not count against processBlock.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    // Guards against an empty pass: 60 blocks reach ppq 1.37, which is step 5, so the count above
    // covered step changes too.
    EXPECT_GE (fresh.sequence.currentStep.load(), 0);
}
