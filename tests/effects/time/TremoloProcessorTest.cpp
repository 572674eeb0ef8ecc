#include "ColourEffectsTestSupport.h"

#include "effects/time/TremoloProcessor.h"
#include "framework/MySharedData.h"
#include "support/ProcessorTestHelpers.h"
#include "support/TransportForTests.h"

#include <cmath>

using namespace colourtest;
using T = TremoloProcessor;
using W = WaveGenProcessor;

namespace
{
// The base's 50 ms fade-in after prepare (2400 samples at 48 kHz) ends with the block that reaches it.
constexpr int fadeSamples = 3072;
constexpr float lfoHz = 2.0f; // one cycle is 24000 samples at 48 kHz

struct Tremolo : ServiceOff
{
    Tremolo()
    {
        transport.apply (host);
        savedRate = shared->sampleRate.load();
        shared->sampleRate.store (48000.0f);
        // Free running in hertz rather than tempo-synced.
        tremolo.params[T::freqIndex]->setSyncType (0);
        tremolo.params[T::freqIndex]->setUnits ("Hz");
        tremolo.params[T::freqIndex]->setPlainValue (lfoHz);
    }
    ~Tremolo() override { shared->sampleRate.store (savedRate); }

    // Output over input for a DC of 0.25, from the end of the fade-in on, for one LFO cycle and a bit.
    juce::AudioBuffer<float> gainCurve()
    {
        prepare (tremolo);
        auto out = render (tremolo, [] (int, int) { return 0.25f; }, 60);
        out.applyGain (4.0f);
        return out;
    }

    ql::test::ScriptedPlayHead host;
    ql::test::SharedTransport transport;
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    float savedRate = 0.0f;
    T tremolo;
};

std::pair<float, float> rangeOf (const juce::AudioBuffer<float>& b, int channel, int from, int to)
{
    auto r = b.findMinMax (channel, from, to - from);
    return {r.getStart(), r.getEnd()};
}
} // namespace

TEST_F (Tremolo, ParametersMirrorTheLfo)
{
    EXPECT_EQ (tremolo.getName(), "Tremolo");
    EXPECT_EQ (tremolo.effectTypeId, 37);
    ASSERT_EQ (tremolo.params.size(), 4);
    const char* labels[] = {"Mix", "Depth", "Freq", "Skew"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (tremolo.params[i]->getParamName(), labels[i]);
    EXPECT_EQ (tremolo.params[T::mixIndex]->getValueObject(), tremolo.getMixParam().getValueObject());
    EXPECT_EQ (tremolo.params[T::depthIndex]->getValueObject(), tremolo.lfo.params[W::ampIndex]->getValueObject());
    EXPECT_EQ (tremolo.params[T::freqIndex]->getValueObject(), tremolo.lfo.params[W::freqIndex]->getValueObject());
    EXPECT_EQ (tremolo.params[T::skewIndex]->getValueObject(), tremolo.lfo.params[W::warpIndex]->getValueObject());
    // Its "Mix" is applied once, by whoever holds it (a rack slot, or the framework on a master), not by itself too.
    EXPECT_FALSE (tremolo.usesBaseMix);

    T fresh;
    EXPECT_NEAR (fresh.params[T::depthIndex]->getPlainValue(), 8.0f, 1e-4);
    // Tempo-synced: about a tenth of a measure, on the rhythm grid.
    EXPECT_EQ (fresh.lfo.params[W::freqIndex]->getUnits(), "meas");
    EXPECT_NEAR (fresh.params[T::freqIndex]->getPlainValue(), 0.1f, 0.01f);
    fresh.params[T::freqIndex]->setSyncType (0);
    EXPECT_EQ (fresh.lfo.params[W::freqIndex]->getCurrentRange().start, 0.1f);
    EXPECT_EQ (fresh.lfo.params[W::freqIndex]->getCurrentRange().end, 10.0f);
    EXPECT_NEAR (fresh.params[T::mixIndex]->getNormalisedValue(), 1.0f, 1e-6);
}

TEST_F (Tremolo, GainCurveFollowsDepthAndShape)
{
    // "Depth" 0: exactly half, whatever the shape.
    for (const int shape : {0, 4})
    {
        tremolo.lfo.generator->waveType.store (shape);
        tremolo.params[T::depthIndex]->setPlainValue (0.0f);
        const auto g = gainCurve();
        for (int c = 0; c < 2; ++c)
        {
            const auto [lo, hi] = rangeOf (g, c, fadeSamples, g.getNumSamples());
            EXPECT_EQ (lo, 0.5f);
            EXPECT_EQ (hi, 0.5f);
        }
    }

    // 8 %: between 0.42 and 0.5.
    tremolo.lfo.generator->waveType.store (0);
    tremolo.params[T::depthIndex]->setPlainValue (8.0f);
    auto g = gainCurve();
    auto [lo, hi] = rangeOf (g, 0, fadeSamples, fadeSamples + 24000);
    EXPECT_NEAR (lo, 0.42f, 1e-3);
    EXPECT_NEAR (hi, 0.5f, 1e-3);

    // 100 %: a sine of amplitude 0.5 around 0 at the LFO's rate.
    tremolo.params[T::depthIndex]->setPlainValue (100.0f);
    g = gainCurve();
    const auto tone = ql::test::measureTone (g.getReadPointer (1), g.getNumSamples(), lfoHz, 48000.0, fadeSamples);
    EXPECT_NEAR (tone.magnitude, 0.5, 1e-3);
    EXPECT_NEAR (g.getSample (0, 20000) + g.getSample (0, 20000 - 12000), 0.0f, 2e-3);
}

// A full-band square at 100 %: +0.5 and -0.5 at the centres of its half cycles (phase pi/2 and 3 pi/2).
TEST_F (Tremolo, SquareAtFullDepthAlternatesBetweenPlusAndMinusHalf)
{
    tremolo.lfo.generator->waveType.store (4);
    tremolo.lfo.params[W::toneDepthIndex]->setPlainValue (100.0f);
    tremolo.params[T::depthIndex]->setPlainValue (100.0f);
    const auto g = gainCurve();
    // Sample k reads the phase (k + 1) increments after a fresh start.
    const auto first = g.getSample (0, 5999), second = g.getSample (0, 17999), third = g.getSample (0, 29999);
    EXPECT_NEAR (std::abs (first), 0.5f, 2e-3);
    EXPECT_NEAR (second, -first, 4e-3);
    EXPECT_NEAR (third, first, 4e-3);
}

TEST_F (Tremolo, OneChannelBlockMultipliesOnlyThatChannel)
{
    tremolo.params[T::depthIndex]->setPlainValue (0.0f);
    prepare (tremolo);
    const auto out = render (tremolo, [] (int, int) { return 0.25f; }, 20, 1);
    EXPECT_EQ (out.getSample (0, 20 * 512 - 1), 0.125f);
}

TEST_F (Tremolo, SaveAndLoadRestoreParametersAndTheLfoShape)
{
    tremolo.params[T::mixIndex]->setPlainValue (60.0f);
    tremolo.params[T::depthIndex]->setPlainValue (30.0f);
    tremolo.params[T::freqIndex]->setPlainValue (3.0f);
    tremolo.params[T::skewIndex]->setPlainValue (-40.0f);
    tremolo.lfo.generator->waveType.store (4);

    juce::ValueTree tree ("state");
    tremolo.saveStateExtras (tree);
    EXPECT_EQ ((int) tree.getChildWithName ("WaveGenProcessor").getProperty ("waveType"), 4);

    T other;
    copyState (tremolo, other);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (other.params[i]->getPlainValue(), tremolo.params[i]->getPlainValue(), 1e-3) << i;
    EXPECT_EQ (other.lfo.generator->waveType.load(), 4);
}

// "Freq" starts tempo-synced in measures; turning the sync off gives back its free unit, hertz, and the rate
// the audio thread reads follows.
TEST_F (Tremolo, SyncOffGivesFreqItsFreeUnitBack)
{
    T fresh;
    auto& freq = *fresh.params[T::freqIndex];
    EXPECT_EQ (freq.getUnits(), "meas");
    for (int round = 0; round < 2; ++round)
    {
        freq.setSyncType (0);
        EXPECT_EQ (freq.getUnits(), "Hz") << round;
        EXPECT_EQ (freq.getUnitKind(), ParameterValueObject::UnitKind::hertz) << round;
        freq.setSyncType (5);
        EXPECT_EQ (freq.getUnits(), "meas") << round;
        EXPECT_EQ (freq.getUnitKind(), ParameterValueObject::UnitKind::measures) << round;
    }
}
