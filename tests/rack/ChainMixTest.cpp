/*
 * Checks how processed and unprocessed sound are blended, for the whole chain and for a single
 * slot. The method is to feed a constant 1.0 through an effect that outputs silence, so that each
 * output sample reads directly as the unprocessed share at that moment. Start-up ramps have to run
 * out before a test moves a control, otherwise two fades would overlap in the measurement. Further
 * tests cover the chain's two host parameters, controller input, buffers flagged as clear, extra
 * channels and an effect that reports itself busy.
 */
#include "RackTestSupport.h"

#include "framework/MidiParam.h"

#include <vector>

using namespace ql::test;
using namespace ql::test::rack;

namespace
{
// Runs blocks of DC 1.0 through the host and returns channel 0 of every block, one after another.
std::vector<float> runDc (EffectsHost& host, int numBlocks, int blockSize, int numChannels = 2)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < numBlocks; ++b)
    {
        // Processing overwrites the buffer in place, so the input has to be written again for
        // every block.
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, blockSize);
        host.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }
    return out;
}

// The same measurement on one effect without a host around it, always in stereo. Index t of the
// result is the sample time since the call.
std::vector<float> runDc (PluginEffect& effect, int numBlocks, int blockSize)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < numBlocks; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, blockSize);
        effect.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }
    return out;
}

// A host whose slot 0 holds the gain effect at -100 dB (silence), prepared at 48 kHz / 512 unless told not to.
struct SilencingChain
{
    explicit SilencingChain (bool prepare = true)
    {
        if (prepare)
            owner.host->prepareToPlay (48000.0, 512);
        loadBuiltIn (*owner.host->getSlot (0), GainProcessor::typeId);
        setGainDb (owner.host->getEffectProcessor (0), -100.0f);
        // 8 x 512 = 4096 samples, longer than the 2400-sample ramp, so a test starts from steady
        // silence.
        runDc (*owner.host, 8, 512); // the slot's own ramp settles
    }

    HostOwner owner;
};

// Wet silence fading to dry DC over floor (0.05 x 48000) = 2400 samples in blocks of 512.
void expectFiftyMillisecondFade (const std::vector<float>& out)
{
    // Four whole blocks rise by 1/2400 per sample; block 1, for example, starts at 512 / 2400 =
    // 0.2133.
    for (int t = 0; t < 2048; ++t)
        ASSERT_NEAR (out[(size_t)t], (float)t / 2400.0f, 2.0e-5f) << t;
    // Block 4 starts at 2048 / 2400 = 0.8533 with only 352 ramp samples left, but the rest is
    // spread over the whole block: (1 - 0.8533333) / 512 = 0.0002864583 per sample. The fade
    // therefore ends at sample 2560, not at 2400.
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR (out[(size_t)(2048 + i)], 0.8533333f + 0.0002864583f * (float)i, 2.0e-5f) << i;
}

// Counts the runs of its hook and leaves the audio alone there, so the count shows whether the
// chain still calls its slots.
struct CountingProcessor : public PlainProcessor
{
    CountingProcessor()
    {
        hook = [this] (juce::AudioBuffer<float>&, juce::MidiBuffer&) { ++calls; };
    }
    std::atomic<int> calls{0};
};
} // namespace

TEST (ChainMix, FxMixStepRampsOverFiftyMilliseconds)
{
    SilencingChain chain;
    ASSERT_TRUE (chain.owner.host->getSlot (0)->isLoaded());
    EXPECT_EQ (chain.owner.host->getMixRampLength(), 2400);

    chain.owner.host->getMixParam().setPlainValue (0.0f);
    const auto out = runDc (*chain.owner.host, 7, 512);

    expectFiftyMillisecondFade (out);
    // Exact equality on purpose: once the fade is over, not even a rounding trace of the processed
    // signal may remain.
    for (int t = 2560; t < 7 * 512; ++t)
        ASSERT_EQ (out[(size_t)t], 1.0f) << t;
}

TEST (ChainMix, FxEnableOffFadesOutThenBypassesTheSlots)
{
    SilencingChain chain;
    auto* counting = new CountingProcessor();
    chain.owner.host->getSlot (1)->getEffect()->setProcessor (counting);
    pumpMessages (30);
    runDc (*chain.owner.host, 4, 512);

    chain.owner.host->getEnableParam().setPlainValue (0.0f);
    // Read after the settling blocks, so that only calls made since the switch-off are counted.
    const auto before = counting->calls.load();
    std::vector<int> callsAfterBlock;
    std::vector<float> out;
    // One block per call lets the counter be read at each block boundary.
    for (int b = 0; b < 8; ++b)
    {
        const auto block = runDc (*chain.owner.host, 1, 512);
        out.insert (out.end(), block.begin(), block.end());
        callsAfterBlock.push_back (counting->calls.load() - before);
    }

    expectFiftyMillisecondFade (out);

    // The slots have to keep running while their output is still audible: 2400 samples reach into
    // the fifth block.
    EXPECT_EQ (callsAfterBlock[4], 5); // ran in blocks 0-4
    EXPECT_EQ (callsAfterBlock[7], 5); // and not from block 5
    for (size_t t = 5 * 512; t < out.size(); ++t)
        ASSERT_EQ (out[t], 1.0f) << t;
}

TEST (ChainMix, BeforeTheFirstPreparationAMixChangeCrossfadesWithinOneBlock)
{
    SilencingChain chain (false);
    // Without a sample rate there is no ramp length yet, so the change below is spread over the
    // block in which it arrives: sample 0 is still silent, sample 256 is at 0.5 and sample 511 at
    // 511 / 512.
    EXPECT_EQ (chain.owner.host->getMixRampLength(), 0);

    chain.owner.host->getMixParam().setPlainValue (0.0f);
    const auto out = runDc (*chain.owner.host, 2, 512);
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR (out[(size_t)i], (float)i / 512.0f, 1.0e-5f) << i;
    for (int i = 512; i < 1024; ++i)
        ASSERT_EQ (out[(size_t)i], 1.0f) << i;
}

TEST (ChainMix, ABlockMarkedClearComesOutAsRealZeros)
{
    HostOwner owner;
    owner.host->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    // Precondition of the test: JUCE's buffer carries a flag saying that it holds only zeros, and
    // some buffer operations skip their work while it is set.
    ASSERT_TRUE (buffer.hasBeenCleared());
    juce::MidiBuffer midi;
    owner.host->processBlock (buffer, midi);

    // The flag must be gone and the samples must still be zero.
    EXPECT_FALSE (buffer.hasBeenCleared());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), 0.0f);
}

TEST (ChainMix, HostParameterFacts)
{
    HostOwner owner;
    auto& mix = owner.host->getMixParam();
    EXPECT_EQ (mix.getParamName(), "Master FX Mix");
    EXPECT_EQ (mix.getCurrentRange().start, 0.0f);
    EXPECT_EQ (mix.getCurrentRange().end, 100.0f);
    EXPECT_EQ (mix.getUnits(), "%");
    EXPECT_FLOAT_EQ (mix.getPlainValue(), 100.0f);
    // The default is normalised, 0 to 1, whereas the plain value above is in percent: 1.0 and 100
    // are the same setting.
    EXPECT_FLOAT_EQ (mix.getDefaultValue(), 1.0f);

    auto& enable = owner.host->getEnableParam();
    // The switch turns on at exactly 0.5; 0.49 is still off.
    const struct
    {
        float normalised, expected;
    } cases[] = {{0.5f, 1.0f}, {0.49f, 0.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}};
    for (const auto& c : cases)
    {
        enable.setNormalisedValue (c.normalised, false, 0.0);
        EXPECT_EQ (enable.getPlainValue(), c.expected) << c.normalised;
    }
}

TEST (ChainMix, ALearnedControllerSetsFxEnableByValue)
{
    HostOwner owner;
    auto& enable = owner.host->getEnableParam();
    ASSERT_EQ (enable.getPlainValue(), 1.0f);
    enable.addMidiMapEntry (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 20, 0), {}));

    // Repeated values show that the controller sets the state and does not toggle it: a second 127
    // leaves the switch on and a second 0 leaves it off.
    const struct
    {
        int value;
        float expected;
    } cases[] = {{127, 1.0f}, {127, 1.0f}, {0, 0.0f}, {0, 0.0f}, {100, 1.0f}, {40, 0.0f}};
    for (const auto& c : cases)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, c.value), 0);
        // The event counts as handled even if the state stays the same.
        EXPECT_TRUE (enable.handleIncomingMidi (midi, "", enable.getValue())) << c.value;
        EXPECT_EQ (enable.getPlainValue(), c.expected) << "CC " << c.value;
    }
}

//==============================================================================
TEST (SlotMix, EnabledOffFadesOverThousandSamplesAtAnyRate)
{
    // A slot's fade is counted in samples, not in time: 1000 samples last about 22.7 ms at 44.1
    // kHz and 10.4 ms at 96 kHz. Blocks of 250 divide it evenly, so no block holds a partial ramp.
    for (const double rate : {44100.0, 96000.0})
    {
        SCOPED_TRACE (rate);
        PluginEffect::Ptr effect = new PluginEffect (nullptr);
        effect->setProcessor (new GainProcessor());
        effect->prepareToPlay (rate, 250);
        setGainDb (effect->getProcessor(), -100.0f);

        const auto settled = runDc (*effect, 40, 250); // the effect's own start-up fade is 50 ms
        // At 96 kHz the start-up fade takes 4800 samples, so the last 1000 of 10000 lie well
        // behind it.
        for (int i = 9000; i < 10000; ++i)
            ASSERT_EQ (settled[(size_t)i], 0.0f) << "Mix 100 % gives the effect's output";

        effect->getEnabledParam().setPlainValue (0.0f);
        const auto out = runDc (*effect, 8, 250);
        for (int t = 0; t < 1000; ++t)
            ASSERT_NEAR (out[(size_t)t], (float)t / 1000.0f, 1.0e-5f) << t;
        for (int t = 1000; t < 2000; ++t)
            ASSERT_EQ (out[(size_t)t], 1.0f) << t;
    }
}

TEST (SlotMix, OnlyTheFirstTwoChannelsAreMixed)
{
    PluginEffect::Ptr effect = new PluginEffect (nullptr);
    effect->setProcessor (new GainProcessor());
    effect->prepareToPlay (48000.0, 256);
    setGainDb (effect->getProcessor(), -100.0f);

    juce::MidiBuffer midi;
    // Four channels show that the third and fourth pass through; one channel shows that a buffer
    // with fewer than two is handled.
    for (const int channels : {4, 1})
    {
        SCOPED_TRACE (channels);
        juce::AudioBuffer<float> buffer (channels, 256);
        for (int b = 0; b < 40; ++b)
        {
            // At any given index the channels differ by 0.1, so a swapped channel would be
            // noticed: sample 10 is 0.26 on channel 0 and 0.56 on channel 3.
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, 0.25f + 0.1f * (float)ch + 0.001f * (float)i);
            juce::AudioBuffer<float> input (buffer);
            effect->processBlock (buffer, midi);

            if (b < 30)
                continue; // settled from here on (the effect's own start-up fade is 50 ms)
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < 256; ++i)
                {
                    // Channels 0 and 1 carry the silenced effect, the others must equal the input
                    // bit for bit.
                    if (ch < 2)
                        ASSERT_EQ (buffer.getSample (ch, i), 0.0f);
                    else
                        ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i));
                }
        }
    }
}

TEST (SlotMix, ABusyEffectHasNoShare)
{
    struct BusyProcessor : public PlainProcessor
    {
        BusyProcessor()
        {
            // The effect's own output is silence, so any 1.0 measured later can come only from the
            // unprocessed input.
            hook = [] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { buffer.clear(); };
        }
        bool isBusy() override { return busy.load(); }
        std::atomic<bool> busy{false};
    };

    PluginEffect::Ptr effect = new PluginEffect (nullptr);
    auto* busy = new BusyProcessor();
    effect->setProcessor (busy);
    effect->prepareToPlay (48000.0, 250);
    const auto settled = runDc (*effect, 40, 250);
    EXPECT_EQ (settled.back(), 0.0f);

    busy->busy = true;
    const auto out = runDc (*effect, 8, 250);
    // The first 1000 samples are left unchecked, as the share may still be fading there.
    for (size_t t = 1000; t < out.size(); ++t)
        ASSERT_EQ (out[t], 1.0f) << t;
}
