/*
 * Renders known signals through the vibrato and compares its output with delayed copies of the
 * input. The fixture runs the LFO freely at 2 Hz with the shared rate at 48 kHz, and puts the
 * shared rate back afterwards. Zero depth leaves a constant delay of one sample, so those tests
 * can compare exactly, while a ramp as input exposes the modulated delay itself. Rendered
 * comparisons skip the first fadeSamples samples, because the fade-in changes the level there.
 */
#include "ColourEffectsTestSupport.h"

#include "effects/time/VibratoProcessor.h"
#include "framework/MySharedData.h"
#include "support/TransportForTests.h"

#include <cmath>

using namespace colourtest;
using V = VibratoProcessor;
using W = WaveGenProcessor;

namespace
{
// The base's 50 ms fade-in after prepare (2400 samples at 48 kHz) ends with the block that reaches it.
constexpr int fadeSamples = 3072;

// The vibrato is the last member, so it is destroyed before the transport and the shared data. It
// is also built before the constructor body runs, so the transport and the 48 kHz rate reach an
// object that already exists.
struct Vibrato : ServiceOff
{
    Vibrato()
    {
        transport.apply (host);
        savedRate = shared->sampleRate.load();
        shared->sampleRate.store (48000.0f);
        runFreeAt (vibrato, 2.0f);
    }
    ~Vibrato() override { shared->sampleRate.store (savedRate); }

    // Static, so that tests can bring a second vibrato to the same rate. Sync goes off first
    // because switching it replaces the units text, which would overwrite an earlier "Hz".
    static void runFreeAt (V& v, float hz)
    {
        v.params[V::freqIndex]->setSyncType (0);
        v.params[V::freqIndex]->setUnits ("Hz");
        v.params[V::freqIndex]->setPlainValue (hz);
    }

    ql::test::ScriptedPlayHead host;
    ql::test::SharedTransport transport;
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    float savedRate = 0.0f;
    V vibrato;
};
} // namespace

TEST_F (Vibrato, ParametersAndTheirStartingValues)
{
    EXPECT_EQ (vibrato.getName(), "Vibrato");
    EXPECT_EQ (vibrato.effectTypeId, 38);
    ASSERT_EQ (vibrato.params.size(), 5);
    const char* labels[] = {"Mix", "Delay", "Depth", "Freq", "Skew"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (vibrato.params[i]->getParamName(), labels[i]);
    // Mix, Freq and Skew are not copies: each shares its value object with the base's mix or with
    // a parameter of the inner LFO, so setting one side sets the other.
    EXPECT_EQ (vibrato.params[V::mixIndex]->getValueObject(), vibrato.getMixParam().getValueObject());
    EXPECT_EQ (vibrato.params[V::freqIndex]->getValueObject(), vibrato.lfo.params[W::freqIndex]->getValueObject());
    EXPECT_EQ (vibrato.params[V::warpIndex]->getValueObject(), vibrato.lfo.params[W::warpIndex]->getValueObject());
    EXPECT_FALSE (vibrato.usesBaseMix);

    // The fixture has already switched its own vibrato to a free 2 Hz, so the synced default of a
    // quarter measure can only be seen on a new object.
    V fresh;
    EXPECT_NEAR (fresh.params[V::delayIndex]->getPlainValue(), 25.0f, 1e-4);
    EXPECT_EQ (fresh.params[V::delayIndex]->getUnits(), "ms");
    EXPECT_NEAR (fresh.params[V::depthIndex]->getPlainValue(), 50.0f, 1e-4);
    EXPECT_EQ (fresh.params[V::freqIndex]->getUnits(), "meas");
    EXPECT_NEAR (fresh.params[V::freqIndex]->getPlainValue(), 0.25f, 1e-6);
    const auto amp = fresh.lfo.params[W::ampIndex]->getMaxRange();
    EXPECT_EQ (amp.start, 0.0f);
    EXPECT_EQ (amp.end, 1.0f);
    EXPECT_EQ (fresh.lfo.params[W::ampIndex]->getUnits(), "");
}

TEST_F (Vibrato, DepthZeroDelaysByExactlyOneSample)
{
    // The modulated part of the delay is depth times (1 - LFO), which is zero here whatever the
    // LFO does. What remains is the one sample that the line always adds.
    vibrato.params[V::depthIndex]->setPlainValue (0.0f);
    prepare (vibrato);
    const auto input = noise();
    const auto out = render (vibrato, input, 30);
    for (int c = 0; c < 2; ++c)
        for (int i = fadeSamples; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (c, i), input (c, i - 1)) << c << " " << i;
}

TEST_F (Vibrato, SwitchedOffBlockPassesAndNothingAdvances)
{
    vibrato.params[V::depthIndex]->setPlainValue (0.0f);
    prepare (vibrato);
    const auto input = noise();
    constexpr int off = 10;
    // Switches off block 10 alone, samples 5120 to 5631, well after the fade-in has ended.
    const auto out = render (vibrato, input, 14, 2, 512, [&] (int b) {
        vibrato.getEnabledParam().setPlainValue (b == off ? 0.0f : 1.0f);
    });
    for (int c = 0; c < 2; ++c)
    {
        for (int i = off * 512; i < (off + 1) * 512; ++i)
            ASSERT_EQ (out.getSample (c, i), input (c, i)) << i;
        // The first sample after the bypass is the last one before it; then one sample late again.
        EXPECT_EQ (out.getSample (c, (off + 1) * 512), input (c, off * 512 - 1));
        for (int i = (off + 1) * 512 + 1; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (c, i), input (c, i - 1)) << i;
    }
}

// A ramp input (value = sample index) turns the output into its read position: delay = index - 1 - output for
// output k >= 1 of a block, which must be depth[k - 1] (1 - v[k - 1]) with the depth ramped across the block.
TEST_F (Vibrato, DelayFollowsTheLfoAndRampsTheDepth)
{
    struct Case
    {
        float delayMs, depth, laterDepth, limit;
    };
    // The limit is the delay at LFO -1, which is twice the depth in samples. 25 ms is 1200
    // samples, so a depth of 50 % gives 600 and a limit of 1200; 40 ms at 100 % gives 1920 and
    // 3840.
    for (const auto& test : {Case{25.0f, 50.0f, 50.0f, 1200.0f}, Case{40.0f, 100.0f, 100.0f, 3840.0f},
                             Case{25.0f, 50.0f, 100.0f, 2400.0f}})
    {
        V v;
        runFreeAt (v, 2.0f);
        v.params[V::delayIndex]->setPlainValue (test.delayMs);
        v.params[V::depthIndex]->setPlainValue (test.depth);
        prepare (v);

        // A 2 Hz cycle lasts 24000 samples and 60 blocks last 30720, so the LFO passes through its
        // whole range both before and after the change of depth.
        constexpr int change = 60;
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        float lowest = 1.0e9f, highest = -1.0e9f, worst = 0.0f;
        for (int b = 0; b < 120; ++b)
        {
            if (b == change)
                v.params[V::depthIndex]->setPlainValue (test.laterDepth);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, (float) (b * 512 + i));
            // Read before the block is processed, because this is the depth from which the block's
            // ramp starts.
            const auto previous = v.line.previousDepth;
            const auto d = v.params[V::depthIndex]->getNormalisedValue() * test.delayMs * 48.0f;
            v.processBlock (buffer, midi);
            if (b * 512 < fadeSamples)
                continue;
            const auto* lfo = v.lfoBuffer.getReadPointer (0);
            // Output k belongs to LFO value k - 1, so output 0 would need a value from the
            // previous block, which is not in this buffer.
            for (int k = 1; k < 512; ++k)
            {
                const auto delay = (float) (b * 512 + k - 1) - buffer.getSample (0, k);
                const auto depth = previous + (float) (k - 1) / 512.0f * (d - previous);
                worst = juce::jmax (worst, std::abs (delay - depth * (1.0f - lfo[k - 1])));
                lowest = juce::jmin (lowest, delay);
                highest = juce::jmax (highest, delay);
                ASSERT_EQ (buffer.getSample (1, k), buffer.getSample (0, k));
            }
        }
        // The ramp reaches 61439, where neighbouring floats lie about 0.004 apart, so the
        // tolerance has to leave room for rounding.
        EXPECT_LT (worst, 0.02f) << test.limit;
        EXPECT_GE (lowest, -0.02f);
        EXPECT_LE (highest, test.limit + 0.02f);
        // Without this lower bound a vibrato whose LFO stands still could pass the other checks.
        EXPECT_GT (highest, 0.95f * test.limit);
    }
}

TEST_F (Vibrato, BlockLengthsDoNotChangeTheOutput)
{
    const auto input = sineOf (440.0, 0.5f);
    prepare (vibrato);
    const auto reference = renderInBlocks (vibrato, input, 40 * 512, {512});

    V other;
    runFreeAt (other, 2.0f);
    prepare (other);
    const auto mixed = renderInBlocks (other, input, 40 * 512, {512, 256, 100, 37});
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = fadeSamples; i < reference.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (reference.getSample (c, i) - mixed.getSample (c, i)));
    EXPECT_LE (worst, 1e-6f);
}

TEST_F (Vibrato, OneChannelBlockWritesOnlyItsChannel)
{
    vibrato.params[V::depthIndex]->setPlainValue (0.0f);
    prepare (vibrato);
    const auto input = noise();
    const auto out = render (vibrato, input, 10, 1);
    for (int i = fadeSamples; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), input (0, i - 1));
}

TEST_F (Vibrato, StateKeepsTheLfoAndItsFullScale)
{
    vibrato.params[V::delayIndex]->setPlainValue (31.0f);
    vibrato.params[V::warpIndex]->setPlainValue (40.0f);
    // The wave type is set on the generator itself, so it has to travel in the LFO's own child of
    // the state rather than with the vibrato's parameters.
    vibrato.lfo.generator->waveType.store (3);

    juce::ValueTree tree ("state");
    vibrato.saveStateExtras (tree);
    EXPECT_EQ ((int) tree.getChildWithName ("WaveGenProcessor").getProperty ("waveType"), 3);

    V other;
    copyState (vibrato, other);
    EXPECT_EQ (other.lfo.generator->waveType.load(), 3);
    EXPECT_NEAR (other.params[V::warpIndex]->getPlainValue(), 40.0f, 1e-3);
    EXPECT_NEAR (other.lfo.params[W::warpIndex]->getPlainValue(), 40.0f, 1e-3);
    EXPECT_NEAR (other.params[V::delayIndex]->getPlainValue(), 31.0f, 1e-3);
    // Loading must leave the LFO's amplitude at full scale from 0 to 1 without a unit, since the
    // depth calculation relies on an LFO between -1 and 1.
    const auto amp = other.lfo.params[W::ampIndex]->getMaxRange();
    EXPECT_EQ (amp.start, 0.0f);
    EXPECT_EQ (amp.end, 1.0f);
    EXPECT_EQ (other.lfo.params[W::ampIndex]->getUnits(), "");
}
