/*
 * Runs a master gain effect block by block and checks what its modulators do inside processBlock:
 * a link made between blocks moves the gain, an envelope follows the input level, and blocks after
 * the warm-up allocate nothing. RunningMaster prepares the effect and refills the buffer before
 * each call, because the call works in place and would otherwise feed its own output back in.
 * Modulators are created and linked on the test's thread, between blocks.
 */
#include "ModulationTestSupport.h"

#include "modulation/MetaMod.h"
#include "modulation/ModulatorHost.h"
#include "modulation/ADSRMod.h"
#include "modulation/EnvFollMod.h"
#include "support/AllocationCounter.h"

using ql::test::GainTarget;
using ql::test::pumpMessages;

namespace
{
constexpr double hostRate = 96000.0;
// 480 samples at 96 kHz make a block of 5 ms, the unit behind the envelope levels expected below.
constexpr int blockSize = 480;

// A master gain effect prepared at 96 kHz (no oversampling there), fed blocks of DC on every channel.
struct RunningMaster
{
    RunningMaster()
    {
        processor.prepareToPlay (hostRate, blockSize);
        EXPECT_EQ (processor.getOversamplingFactor(), 1);
    }

    ~RunningMaster() { processor.releaseResources(); }

    void block (float dc)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), dc, blockSize);
        midi.clear();
        processor.processBlock (buffer, midi);
    }

    GainTarget processor{true};
    juce::AudioBuffer<float> buffer{2, blockSize};
    juce::MidiBuffer midi;
};
} // namespace

TEST (ModulationThroughTheCallback, ALinkMadeWhileRunningMovesGainInALaterBlock)
{
    RunningMaster host;
    auto* gain = host.processor.gain;
    gain->setNormalisedValue (0.9f, true, 0.0);
    const auto base = gain->getPlainValue();
    ASSERT_LT (base, 24.0f);

    auto meta = host.processor.getOrCreateMetaMod();
    auto* knob = dynamic_cast<MetaMod*> (meta.get());
    ASSERT_NE (knob, nullptr);
    knob->metaParam.setPlainValue (60.0f);

    host.block (0.5f);
    host.block (0.5f);
    EXPECT_EQ (gain->getPlainValue(), base); // nothing linked yet

    linkModToParam (gain, meta.get(), juce::ModifierKeys());
    EXPECT_EQ (gain->getValueObject()->modLinkCount, 1);

    bool reached = false;
    // The link may take a few blocks to reach the audio side, so up to four are allowed. The
    // target is 24, the value at which the strongly driven gain is expected to stop.
    for (int i = 0; i < 4 && !reached; ++i)
    {
        host.block (0.5f);
        reached = gain->getPlainValue() == 24.0f;
    }
    EXPECT_TRUE (reached) << gain->getPlainValue();
}

TEST (ModulationThroughTheCallback, AnEnvelopeInTheListFollowsTheInputAtTheSharedRate)
{
    RunningMaster host;
    EXPECT_EQ (host.processor.getSharedData()->getCurrentSampleRate(), (float)hostRate);

    auto modulator = host.processor.createModulator (modTypeAdsr);
    auto* env = dynamic_cast<ADSRMod*> (modulator.get());
    ASSERT_NE (env, nullptr);
    env->attackParam.setPlainValue (10.0f);
    env->decayParam.setPlainValue (10.0f);
    env->sustainParam.setPlainValue (50.0f);
    env->releaseParam.setPlainValue (500.0f);

    struct Step
    {
        float input, level;
    };
    // With 5 ms blocks, an attack of 10 ms reaches 0.5 after one block and 1.0 after two, as input
    // 0.5 still holds the gate open. Input 0.4 starts the release, which loses 5 / 500 = 0.01 and
    // gives 0.99. Input 0.6 then restarts the attack from 0, giving 0.5 again.
    for (auto step : {Step{0.6f, 0.5f}, Step{0.5f, 1.0f}, Step{0.4f, 0.99f}, Step{0.6f, 0.5f}})
    {
        host.block (step.input);
        EXPECT_NEAR (env->getCurrentLevel(), step.level, 1e-4f) << step.input;
    }
    EXPECT_EQ (env->getSampleRate(), (float)hostRate);
    pumpMessages();
}

TEST (ModulationThroughTheCallback, ControlRatePassAllocatesNothingAfterTheFirstBlock)
{
    RunningMaster host;
    auto* gain = host.processor.gain;

    // Two modulator kinds alternate, with four links each: 64 links here and 8 more addLink calls
    // below, all on one parameter.
    for (int i = 0; i < 16; ++i)
    {
        auto m = host.processor.createModulator (i % 2 == 0 ? modTypeAdsr : modTypeEnv);
        for (int l = 0; l < 4; ++l)
            m->addLink (gain, 0.05f);
    }
    for (int i = 0; i < 2; ++i)
    {
        auto m = host.processor.getOrCreateMetaMod();
        for (int l = 0; l < 4; ++l)
            m->addLink (gain, 0.05f);
    }

    // These two blocks run outside the count, so first-time allocations do not matter. The counted
    // ones alternate loud and quiet input to take the modulators through both directions.
    host.block (0.7f);
    host.block (0.2f);
    EXPECT_EQ (ql::test::countAllocations (
                   [&]
                   {
                       for (float dc : {0.7f, 0.1f, 0.9f, 0.0f})
                           host.block (dc);
                   }),
               0u);
    pumpMessages();
}
