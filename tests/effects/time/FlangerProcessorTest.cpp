/*
 * Checks a stereo modulated delay effect by rendering known signals through it and comparing the
 * result with sample offsets, energies or the effect's own work buffer. The fixture puts a
 * scripted host on the shared transport and holds the shared sample rate at 48 kHz, so that times
 * turn into fixed sample counts. Tests that process audio set the parameters first, then call
 * prepare, then render a whole signal or feed blocks by hand. At the starting mix the dry part is
 * half the input, so two tests subtract that half to get the wet signal alone.
 */
#include "ColourEffectsTestSupport.h"

#include "effects/time/FlangerProcessor.h"
#include "framework/LockFreeQueue.h"
#include "framework/MySharedData.h"
#include "support/ProcessorTestHelpers.h"
#include "support/TransportForTests.h"

#include <cmath>
#include <vector>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace flanger_processor_test
{

using namespace colourtest;
using F = FlangerProcessor;
using W = WaveGenProcessor;

namespace
{
// Level and difference checks start this many samples in, 64 ms at 48 kHz, to keep the fade-in at
// the start of a render out of them.
constexpr int fadeSamples = 3072;

struct Flanger : ServiceOff
{
    // Members are built before this body runs, so the 48 kHz rate holds from the test body on, not
    // while `flanger` itself is being constructed.
    Flanger()
    {
        transport.apply (host);
        savedRate = shared->sampleRate.load();
        shared->sampleRate.store (48000.0f);
    }
    // The rate lives in data shared beyond this fixture; left at 48000 it could change the outcome
    // of a test that runs later.
    ~Flanger() override { shared->sampleRate.store (savedRate); }

    ql::test::ScriptedPlayHead host;
    ql::test::SharedTransport transport;
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    float savedRate = 0.0f;
    F flanger;
};

Signal impulseAt (int at)
{
    return [at] (int, int i) { return i == at ? 1.0f : 0.0f; };
}

// Empties the queue in one read and shrinks the vector to the count that read returned, so its
// size tells how many values were pushed. One call takes at most 2048 values, far above the 51
// that the longest block below is expected to push.
std::vector<float> drain (LockFreeQueue& queue)
{
    std::vector<float> values (2048);
    values.resize ((size_t) queue.read (values.data(), (int) values.size()));
    return values;
}
} // namespace

TEST_F (Flanger, ParametersAndTheirStartingValues)
{
    EXPECT_EQ (flanger.getName(), "Flanger");
    EXPECT_EQ (flanger.effectTypeId, 8);
    ASSERT_EQ (flanger.params.size(), 8);
    const char* names[] = {"Mix", "Amp", "Feedback", "Freq", "Warp", "Tone", "ToneDepth", "Spread"};
    // The null entry skips the label check for ToneDepth; its full name is still compared.
    const char* labels[] = {"Mix", "Depth", "Feedback", "Freq", "Warp", "Tone", nullptr, "Spread"};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (flanger.params[i]->getName (256), names[i]) << i;
        if (labels[i] != nullptr)
            EXPECT_EQ (flanger.params[i]->getParamName(), labels[i]) << i;
    }
    EXPECT_NEAR (flanger.params[F::depthIndex]->getPlainValue(), 5.0f, 1e-4);
    EXPECT_NEAR (flanger.params[F::feedbackIndex]->getPlainValue(), 5.0f, 1e-4);
    EXPECT_NEAR (flanger.params[F::freqIndex]->getPlainValue(), 1.09f, 1e-3);
    EXPECT_EQ (flanger.params[F::freqIndex]->getUnits(), "Hz");
    // 150 at a normalised 0.75 fits a linear range of 0 to 200, whose two ends and middle the
    // spread test uses.
    EXPECT_NEAR (flanger.params[F::spreadIndex]->getPlainValue(), 150.0f, 1e-3);
    EXPECT_NEAR (flanger.params[F::spreadIndex]->getNormalisedValue(), 0.75f, 1e-6);
    EXPECT_EQ (flanger.getEnabledParam().getPlainValue(), 1.0f);
}

TEST_F (Flanger, ImpulsePeaksBetweenOnePointFiveAndOnePointSixMilliseconds)
{
    flanger.params[F::depthIndex]->setPlainValue (0.1f);
    // Without feedback the impulse comes back once, so the largest wet sample marks the delay
    // itself.
    flanger.params[F::feedbackIndex]->setPlainValue (0.0f);
    prepare (flanger);
    constexpr int at = 10000;
    const auto input = impulseAt (at);
    const auto out = render (flanger, input, 30);
    for (int c = 0; c < 2; ++c)
    {
        int peak = 0;
        float largest = 0.0f;
        for (int i = at; i < out.getNumSamples(); ++i)
        {
            // The dry impulse would otherwise be found at offset 0, ahead of the delayed one.
            const auto wet = std::abs (out.getSample (c, i) - 0.5f * input (c, i));
            if (wet > largest)
            {
                largest = wet;
                peak = i - at;
            }
        }
        // At 48 kHz, 1.5 ms is 72 samples and 1.6 ms is 76.8, rounded up to 77.
        EXPECT_GE (peak, 72);
        EXPECT_LE (peak, 77);
    }
}

TEST_F (Flanger, FeedbackAtItsMaximumStillDecays)
{
    flanger.params[F::feedbackIndex]->setPlainValue (50.0f);
    prepare (flanger);
    constexpr int at = 5000;
    const auto out = render (flanger, impulseAt (at), 200);
    for (int c = 0; c < 2; ++c)
    {
        double tail = 0.0;
        // Sums the energy from one second after the impulse. The render has to stay longer than
        // 53000 samples, or the loop covers nothing and the check passes without testing anything.
        for (int i = at + 48000; i < out.getNumSamples(); ++i)
            tail += (double) out.getSample (c, i) * out.getSample (c, i);
        EXPECT_LT (tail, 1e-6);
    }
}

// Three flangers on the same stereo noise: the wet mid is the same, the side 0, S and 2S.
TEST_F (Flanger, SpreadScalesTheSideOfTheWetSignal)
{
    F a, b, c;
    F* flangers[] = {&a, &b, &c};
    std::vector<juce::AudioBuffer<float>> wet;
    const auto input = noise();
    for (int f = 0; f < 3; ++f)
    {
        // Spread is 0, 100 and 200 in turn, which gives the side factors 0, 1 and 2.
        flangers[f]->params[F::spreadIndex]->setPlainValue (100.0f * (float) f);
        prepare (*flangers[f]);
        auto out = render (*flangers[f], input, 12);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                out.setSample (ch, i, out.getSample (ch, i) - 0.5f * input (ch, i));
        wet.push_back (out);
    }
    float worstMid = 0.0f, worstSide = 0.0f, largestSide = 0.0f;
    for (int i = fadeSamples; i < wet[0].getNumSamples(); ++i)
    {
        float mid[3], side[3];
        for (int f = 0; f < 3; ++f)
        {
            // Mid is half the sum of the channels and side half their difference, so a spread that
            // scales only the side leaves mid equal in all three.
            mid[f] = 0.5f * (wet[(size_t) f].getSample (0, i) + wet[(size_t) f].getSample (1, i));
            side[f] = 0.5f * (wet[(size_t) f].getSample (0, i) - wet[(size_t) f].getSample (1, i));
        }
        worstMid = juce::jmax (worstMid, std::abs (mid[1] - mid[0]), std::abs (mid[2] - mid[0]));
        worstSide = juce::jmax (worstSide, std::abs (side[0]), std::abs (side[2] - 2.0f * side[1]));
        largestSide = juce::jmax (largestSide, std::abs (side[1]));
    }
    EXPECT_LE (worstMid, 1e-6f);
    EXPECT_LE (worstSide, 1e-6f);
    // Guards the side check: with a silent side, 0 = 2 * 0 would hold for any scaling.
    EXPECT_GT (largestSide, 0.01f);
}

TEST_F (Flanger, ScopeTakesEveryTenthWetSampleAcrossBlocks)
{
    ASSERT_NE (flanger.getScopeQueue (0), nullptr);
    ASSERT_NE (flanger.getScopeQueue (1), nullptr);
    prepare (flanger);
    render (flanger, noise(), 2);
    // The render above has already pushed values; they must be gone before sizes are compared.
    for (int c = 0; c < 2; ++c)
        drain (*flanger.getScopeQueue (c));

    struct Step
    {
        int length;
        std::vector<int> indices;
        int phaseAfter;
    };
    std::vector<int> every10;
    for (int i = 0; i <= 500; i += 10)
        every10.push_back (i);
    flanger.scopePhase = 0;
    // A block's first index is the phase it starts with, and the phase after it is (phase +
    // length) % 10. From phase 0, 512 samples leave 2; from 2, 25 samples leave 7; from 7, another
    // 25 leave 2. The number of values expected is (length - phase) / 10 rounded down: 51, 2 and
    // 1. The steps build on each other, so their order matters.
    for (const auto& step : {Step{512, every10, 2}, Step{25, {2, 12}, 7}, Step{25, {7}, 2}})
    {
        juce::AudioBuffer<float> block (2, step.length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < step.length; ++i)
                block.setSample (c, i, noise() (c, i));
        juce::MidiBuffer midi;
        flanger.processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
        {
            const auto values = drain (*flanger.getScopeQueue (c));
            ASSERT_EQ (values.size(), step.indices.size());
            // Exact equality is right here, as the queue should hold copies of the floats that
            // this same block left in `workBuffer`. The comparison has to come before the next
            // processBlock.
            for (size_t j = 0; j < values.size(); ++j)
                EXPECT_EQ (values[j], flanger.workBuffer.getSample (c, step.indices[j]));
        }
        EXPECT_EQ (flanger.scopePhase, step.phaseAfter);
    }

    // From phase 0: two blocks of 25 push 0, 10 and then 5, 15.
    flanger.scopePhase = 0;
    juce::AudioBuffer<float> block (2, 25);
    juce::MidiBuffer midi;
    const std::vector<std::vector<int>> expected {{0, 10}, {5, 15}};
    const int phases[] = {5, 0};
    for (int b = 0; b < 2; ++b)
    {
        block.clear();
        block.setSample (0, 3, 1.0f);
        flanger.processBlock (block, midi);
        const auto values = drain (*flanger.getScopeQueue (0));
        // The second channel isn't compared here, only emptied.
        drain (*flanger.getScopeQueue (1));
        ASSERT_EQ (values.size(), 2u);
        for (size_t j = 0; j < 2; ++j)
            EXPECT_EQ (values[j], flanger.workBuffer.getSample (0, expected[(size_t) b][j]));
        EXPECT_EQ (flanger.scopePhase, phases[b]);
    }
}

TEST_F (Flanger, OneChannelBlockWritesOnlyItsChannel)
{
    prepare (flanger);
    const auto out = render (flanger, noise(), 12, 1);
    EXPECT_TRUE (ql::test::allFinite (out));
    // The three-argument call measures channel 0 alone, from the end of the fade onwards.
    EXPECT_GT (out.getMagnitude (0, fadeSamples, out.getNumSamples() - fadeSamples), 0.1f);
}

TEST_F (Flanger, StateKeepsTheLfoAndTheShapes)
{
    flanger.params[F::warpIndex]->setPlainValue (40.0f);
    flanger.params[F::feedbackIndex]->setPlainValue (33.0f);
    // The wave type is an atomic in the LFO's generator and not one of the flanger's parameters,
    // so the state has to carry it separately.
    flanger.lfo.generator->waveType.store (3);

    F other;
    copyState (flanger, other);
    EXPECT_EQ (other.lfo.generator->waveType.load(), 3);
    // Warp was set through the flanger's parameter and is read through the LFO's, so this also
    // checks that the two are tied together.
    EXPECT_NEAR (other.lfo.params[W::warpIndex]->getPlainValue(), 40.0f, 1e-3);
    EXPECT_NEAR (other.params[F::feedbackIndex]->getPlainValue(), 33.0f, 1e-3);
    // Loading a state must leave the ranges and units as the flanger set them up, not just the
    // values.
    const auto amp = other.lfo.params[W::ampIndex]->getMaxRange();
    EXPECT_EQ (amp.start, 0.0f);
    EXPECT_EQ (amp.end, 1.0f);
    EXPECT_EQ (other.lfo.params[W::ampIndex]->getUnits(), "");
    const auto feedback = other.params[F::feedbackIndex]->getMaxRange();
    EXPECT_EQ (feedback.start, 0.0f);
    EXPECT_EQ (feedback.end, 50.0f);
}
} // namespace flanger_processor_test
