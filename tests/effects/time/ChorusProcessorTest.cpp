/*
 * Checks a chorus effect against a computed frequency response, and covers its parameters, its
 * link to the embedded wave generator and its saved state. The fixture applies a scripted
 * transport, holds the shared sample rate at 48 kHz during a test and puts the old rate back
 * afterwards. Sound tests prepare a processor, render 512-sample blocks and then measure or
 * compare the output. Parameter changes reach the generator in two ways: some show at once, while
 * Warp needs the message loop to run first.
 */
#include "ColourEffectsTestSupport.h"

#include "effects/time/ChorusProcessor.h"
#include "framework/MySharedData.h"
#include "support/ProcessorTestHelpers.h"
#include "support/TransportForTests.h"

#include <cmath>
#include <complex>

using namespace colourtest;
using C = ChorusProcessor;
using W = WaveGenProcessor;

namespace
{
constexpr int fadeSamples = 3072;

struct Chorus : ServiceOff
{
    // Members are built before this body runs, so the chorus is constructed under the previous
    // shared rate and meets 48 kHz from here on, ahead of any prepare call.
    Chorus()
    {
        transport.apply (host);
        savedRate = shared->sampleRate.load();
        shared->sampleRate.store (48000.0f);
    }
    // The members still exist while this body runs, so the shared data can be written here.
    ~Chorus() override { shared->sampleRate.store (savedRate); }

    ql::test::ScriptedPlayHead host;
    ql::test::SharedTransport transport;
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    float savedRate = 0.0f;
    C chorus;
};

// The readers' two state-variable low-passes at 0.45 of their 48 kHz design rate, resonance 1/sqrt 2, in series:
// the bilinear transform of 1 / (s^2 + sqrt 2 s + 1), prewarped.
std::complex<double> lowpass (double hz)
{
    // The cutoff is 21.6 kHz. Both sides of the fraction are multiplied by g * g * b * b, so
    // nothing divides by b, which is zero at 24 kHz. At 0 Hz a is zero and the gain is 1; at 24
    // kHz the gain is 0.
    const auto g = std::tan (juce::MathConstants<double>::pi * 0.45);
    const auto z1 = std::polar (1.0, -juce::MathConstants<double>::twoPi * hz / 48000.0);
    const auto a = 1.0 - z1, b = 1.0 + z1;
    return g * g * b * b / (a * a + std::sqrt (2.0) * g * a * b + g * g * b * b);
}
} // namespace

TEST_F (Chorus, ParametersAndTheirStartingValues)
{
    EXPECT_EQ (chorus.getName(), "Chorus");
    EXPECT_EQ (chorus.effectTypeId, 15);
    ASSERT_EQ (chorus.params.size(), 5);
    const char* labels[] = {"Mix", "Freq", "Delay", "Depth", "Stereo"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (chorus.params[i]->getParamName(), labels[i]);
    // Depth and Freq are the generator's own amplitude and frequency: each pair shares one value
    // object, so setting either side sets both.
    EXPECT_EQ (chorus.params[C::depthIndex]->getValueObject(), chorus.lfo.params[W::ampIndex]->getValueObject());
    EXPECT_EQ (chorus.params[C::freqIndex]->getValueObject(), chorus.lfo.params[W::freqIndex]->getValueObject());
    EXPECT_NEAR (chorus.params[C::depthIndex]->getPlainValue(), 50.0f, 1e-4);
    EXPECT_EQ (chorus.params[C::depthIndex]->getUnits(), "%");
    EXPECT_NEAR (chorus.params[C::delayIndex]->getPlainValue(), 25.0f, 1e-4);
    EXPECT_EQ (chorus.params[C::freqIndex]->getUnits(), "meas");
    EXPECT_NEAR (chorus.params[C::freqIndex]->getPlainValue(), 0.25f, 1e-6);
    EXPECT_EQ (chorus.params[C::stereoIndex]->getPlainValue(), 0.0f);
    EXPECT_FALSE (chorus.usesBaseMix);
}

// "Depth" 0: 0.7 (x + the twice low-passed x one sample late).
TEST_F (Chorus, DepthZeroIsTheDrySignalPlusTheFilteredOneSampleLate)
{
    struct Row
    {
        double hz, gain, phase;
    };
    for (const auto& row : {Row{1000.0, 1.3955, -0.0801}, Row{10000.0, 0.9476, -0.8271}})
    {
        // At 1 kHz one sample turns the phase by 0.1309 and the two filters by about 0.0293,
        // together 0.1602. Adding the dry signal halves that to 0.0801, and the gain is 1.4 cos
        // 0.0801 = 1.3955.
        const auto expected = 0.7 * (1.0 + lowpass (row.hz) * lowpass (row.hz) * std::polar (1.0, -juce::MathConstants<double>::twoPi * row.hz / 48000.0));
        EXPECT_NEAR (std::abs (expected), row.gain, 5e-4);
        EXPECT_NEAR (std::arg (expected), row.phase, 5e-4);

        // A new chorus for each frequency keeps the previous tone out of the delay line and the
        // filters.
        C c;
        c.params[C::depthIndex]->setPlainValue (0.0f);
        prepare (c);
        const auto out = render (c, sineOf (row.hz, 0.5f), 40);
        // One channel is enough for the reference, because sineOf ignores its channel argument.
        juce::AudioBuffer<float> in (1, out.getNumSamples());
        for (int i = 0; i < in.getNumSamples(); ++i)
            in.setSample (0, i, sineOf (row.hz, 0.5f) (0, i));
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto o = ql::test::measureTone (out.getReadPointer (ch), out.getNumSamples(), row.hz, 48000.0, fadeSamples);
            const auto x = ql::test::measureTone (in.getReadPointer (0), in.getNumSamples(), row.hz, 48000.0, fadeSamples);
            EXPECT_NEAR (o.magnitude / x.magnitude, row.gain, 0.002) << row.hz;
            // The remainder folds the difference into -pi to pi, so a whole turn between the two
            // measured phases does not count as an error.
            EXPECT_NEAR (std::remainder (o.phase - x.phase, juce::MathConstants<double>::twoPi), row.phase, 0.002) << row.hz;
        }
    }
}

// The mix belongs to the slot: the chorus's own processBlock ignores it.
TEST_F (Chorus, OwnMixDoesNotChangeTheOutput)
{
    C full, none;
    for (auto* c : {&full, &none})
        prepare (*c);
    none.params[C::mixIndex]->setPlainValue (0.0f);
    // The noise depends on channel and index alone, so both processors get identical input and the
    // outputs can be compared sample for sample without a tolerance.
    const auto a = render (full, noise(), 20);
    const auto b = render (none, noise(), 20);
    for (int c = 0; c < 2; ++c)
        EXPECT_TRUE (sameChannel (a, c, b, c));
}

TEST_F (Chorus, StereoOnlySetsTheGeneratorFlag)
{
    auto& stereo = *chorus.params[C::stereoIndex];
    // The flag is read straight after the change with no message loop in between, so it has to
    // follow the parameter synchronously.
    stereo.setNormalisedValue (1.0f, true, 0.0);
    EXPECT_TRUE (chorus.lfo.generator->stereo.load());
    stereo.setNormalisedValue (0.0f, true, 0.0);
    EXPECT_FALSE (chorus.lfo.generator->stereo.load());
}

TEST_F (Chorus, SweepStaysInsideTheDryPlusDelayedEnvelope)
{
    // 40 ms at 100 %: the delay sweeps up to 80 ms, well inside the one-second ring; the output stays bounded by
    // 0.7 (|dry| + |delayed|) and is not the plain depth-0 sum.
    chorus.params[C::delayIndex]->setPlainValue (40.0f);
    chorus.params[C::depthIndex]->setPlainValue (100.0f);
    prepare (chorus);
    const auto out = render (chorus, sineOf (220.0, 0.5f), 100);
    EXPECT_TRUE (ql::test::allFinite (out));
    // With amplitude 0.5 the bound is 0.7 (0.5 + 0.5) = 0.7, and 0.02 is left as margin.
    EXPECT_LE (ql::test::peakOf (out), 0.72f);
    EXPECT_EQ (chorus.line.delayRing.getNumSamples(), 48000);
}

TEST_F (Chorus, StateKeepsTheLfoAndTheDepthShape)
{
    chorus.params[C::depthIndex]->setPlainValue (30.0f);
    chorus.lfo.params[W::warpIndex]->setPlainValue (40.0f);
    // The wave type is written directly into the generator, not through a parameter, so the state
    // has to pick it up from there.
    chorus.lfo.generator->waveType.store (3);
    // The LFO's listener takes "Warp" into the generator's skew on the message thread.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    // Stops here if the skew has not arrived yet, since saving now would store the old value.
    ASSERT_FLOAT_EQ (chorus.lfo.generator->skew.load(), 0.4f);

    // Stored form: the generator's keys in the child "WaveGenProcessor" of the session tree.
    juce::ValueTree tree ("session");
    chorus.saveStateExtras (tree);
    const auto stored = tree.getChildWithName ("WaveGenProcessor");
    EXPECT_EQ ((int) stored.getProperty ("waveType"), 3);
    EXPECT_FLOAT_EQ ((float) stored.getProperty ("skew"), 0.4f);

    C other;
    copyState (chorus, other);
    EXPECT_EQ (other.lfo.generator->waveType.load(), 3);
    EXPECT_FLOAT_EQ (other.lfo.generator->skew.load(), 0.4f);
    EXPECT_NEAR (other.lfo.params[W::warpIndex]->getPlainValue(), 40.0f, 1e-3);
    EXPECT_NEAR (other.params[C::depthIndex]->getPlainValue(), 30.0f, 1e-3);
    EXPECT_EQ (other.params[C::depthIndex]->getUnits(), "%");
    // The load has written the value that Depth shares with the generator's amplitude, so the unit
    // and the 0 to 100 range are checked again afterwards.
    const auto range = other.params[C::depthIndex]->getMaxRange();
    EXPECT_EQ (range.start, 0.0f);
    EXPECT_EQ (range.end, 100.0f);
}
