/*
 * Drives a stereo widener that works on overlapping frames and turns the phases of the right
 * channel's bins while the left channel serves as the reference. The fixture stores 48 kHz in the
 * process-wide shared data and its destructor puts the old rate back, so a test that changes the
 * rate needs no cleanup of its own. The audio tests set parameters, prepare, render and compare
 * the output once the fade-in is over. With a 512-sample frame, output sample i belongs to input
 * sample i - 511.
 */
#include "ColourEffectsTestSupport.h"

#include "effects/time/WiveloProcessor.h"
#include "framework/MySharedData.h"
#include "support/ProcessorTestHelpers.h"

#include <cmath>
#include <complex>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace wivelo_processor_test
{

using namespace colourtest;
using Wv = WiveloProcessor;

namespace
{
// Comparisons start after six blocks of 512. At 48 kHz that covers a 50 ms fade-in of 2400 samples
// plus 511 samples of delay, 2911 in all.
constexpr int fadeSamples = 3072;

struct Wivelo : ServiceOff
{
    Wivelo()
    {
        savedRate = shared->sampleRate.load();
        shared->sampleRate.store (48000.0f);
    }
    ~Wivelo() override { shared->sampleRate.store (savedRate); }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    float savedRate = 0.0f;
    Wv wivelo;
};

// Two sines per channel, different left and right, 0.7 peak.
Signal twoSines()
{
    return [] (int c, int i) {
        const auto t = (double) i / 48000.0;
        const auto a = std::sin (juce::MathConstants<double>::twoPi * (c == 0 ? 440.0 : 660.0) * t);
        const auto b = std::sin (juce::MathConstants<double>::twoPi * (c == 0 ? 3100.0 : 1234.0) * t + 0.3);
        return (float) (0.35 * a + 0.35 * b);
    };
}

float monoOf (const Signal& s, int i)
{
    return 0.5f * (s (0, i) + s (1, i));
}

std::complex<double> toneOf (const juce::AudioBuffer<float>& b, int channel, double hz, int from)
{
    const auto m = ql::test::measureTone (b.getReadPointer (channel, from), 2048, hz, 48000.0, 0);
    return std::polar (m.magnitude, m.phase);
}
} // namespace

TEST_F (Wivelo, ParametersAndQueues)
{
    EXPECT_EQ (wivelo.getName(), "Wivelo");
    EXPECT_EQ (wivelo.effectTypeId, 54);
    ASSERT_EQ (wivelo.params.size(), 4);
    const char* labels[] = {"Mix", "Width", "Min Freq", "Max Freq"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (wivelo.params[i]->getParamName(), labels[i]);
    EXPECT_NEAR (wivelo.params[Wv::widthIndex]->getPlainValue(), 0.5f, 1e-6);
    EXPECT_NEAR (wivelo.params[Wv::minFreqIndex]->getPlainValue(), 20.0f, 1e-3);
    EXPECT_NEAR (wivelo.params[Wv::maxFreqIndex]->getPlainValue(), 20000.0f, 1e-1);
    EXPECT_EQ (wivelo.params[Wv::minFreqIndex]->getUnits(), "Hz");
    ASSERT_EQ (wivelo.randomPhases.size(), Wv::numRandomPhases);
    for (auto phase : wivelo.randomPhases)
        ASSERT_TRUE (phase >= -juce::MathConstants<float>::pi && phase <= juce::MathConstants<float>::pi);
    // Every instance turns its bins differently.
    Wv other;
    EXPECT_NE (other.randomPhases, wivelo.randomPhases);
    for (int c = 0; c < 2; ++c)
        ASSERT_NE (wivelo.getScopeQueue (c), nullptr);
    EXPECT_EQ (wivelo.getScopeQueue (2), nullptr);

    // The hop is a quarter of the frame, 512 / 4 = 128, and preparing again with another block
    // size must resize both.
    prepare (wivelo, 48000.0, 512);
    EXPECT_EQ (wivelo.frameSize, 512);
    EXPECT_EQ (wivelo.hopSize, 128);
    prepare (wivelo, 48000.0, 1024);
    EXPECT_EQ (wivelo.frameSize, 1024);
    EXPECT_EQ (wivelo.hopSize, 256);
}

// Width 0: both channels are 1.5 times the mono sum, N - 1 samples late, for any block lengths.
TEST_F (Wivelo, WidthZeroGivesTheMonoSumLateByOneFrameLessOne)
{
    const auto input = twoSines();
    // Lengths such as 64, 100 and 37 do not fill whole 128-sample hops, so frames need not end
    // where blocks do; the output must not depend on that.
    for (const auto& pattern : std::vector<std::vector<int>> {{512}, {64}, {480}, {100, 37, 512}})
    {
        Wv w;
        w.params[Wv::widthIndex]->setPlainValue (0.0f);
        prepare (w, 48000.0, 512);
        const auto out = renderInBlocks (w, input, 20000, pattern);
        float worst = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = fadeSamples; i < out.getNumSamples(); ++i)
                worst = juce::jmax (worst, std::abs (out.getSample (c, i) - 1.5f * monoOf (input, i - 511)));
        EXPECT_LE (worst, 1e-4f * 1.5f * 0.7f) << pattern.front();
    }
}

TEST_F (Wivelo, FullWidthTurnsTheRightPhasesByTheBinsOwnAngles)
{
    wivelo.params[Wv::widthIndex]->setPlainValue (1.0f);
    wivelo.params[Wv::minFreqIndex]->setPlainValue (20.0f);
    wivelo.params[Wv::maxFreqIndex]->setPlainValue (20000.0f);
    prepare (wivelo, 48000.0, 512);
    // 40 x 48000 / 512 = 3750 Hz lies exactly on bin 40, and the 2048 measured samples hold 160
    // whole periods.
    const double hz = 40.0 * 48000.0 / 512.0;
    const auto out = render (wivelo, sineOf (hz, 0.5f), 20);

    constexpr int from = 6000;
    const auto ratio = toneOf (out, 1, hz, from) / toneOf (out, 0, hz, from);
    // The window's middle comes from the hop a half frame before it (output is 511 samples late).
    const auto middle = from + 1024 - 511 + 256;
    // The middle is 6000 + 1024 - 511 + 256 = 6769, and integer division by 128 gives 52 whole
    // hops.
    const auto s = Wv::sweepStep * (float) (middle / 128);
    auto theta = [&] (int b) { return (double) wivelo.randomPhases[b] + 0.15 * std::sin (0.02 * b + s); };
    // The window spreads a tone on bin 40 into bins 39 and 41, which turn by their own angles. The
    // weights 4, 1, 1 are those of a Hann window applied before and after the transform; dividing
    // by 6 gives 1 when all angles are zero.
    const auto expected = (4.0 * std::polar (1.0, theta (40)) + std::polar (1.0, theta (39)) + std::polar (1.0, theta (41))) / 6.0;
    EXPECT_NEAR (std::abs (ratio), std::abs (expected), 0.01);
    // The difference is taken modulo a full turn: angles of 3.1 and -3.1 are 0.08 apart, not 6.2.
    EXPECT_NEAR (std::remainder (std::arg (ratio) - std::arg (expected), juce::MathConstants<double>::twoPi), 0.0, 0.01);
}

TEST_F (Wivelo, BandAboveNyquistLeavesBothChannelsEqual)
{
    shared->sampleRate.store (32000.0f);
    wivelo.params[Wv::widthIndex]->setPlainValue (1.0f);
    wivelo.params[Wv::maxFreqIndex]->setPlainValue (20000.0f);
    wivelo.params[Wv::minFreqIndex]->setPlainValue (17000.0f);
    // Nyquist is 16000 Hz at this rate. The channels are expected to be equal only if the lower
    // edge really ended up above it.
    ASSERT_GT (wivelo.params[Wv::minFreqIndex]->getPlainValue(), 16000.0f);
    prepare (wivelo, 32000.0, 512);
    const auto out = render (wivelo, noise(), 20);
    for (int i = fadeSamples; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), out.getSample (1, i)) << i;
}

TEST_F (Wivelo, OneChannelBlockIsItsOwnMonoSum)
{
    wivelo.params[Wv::widthIndex]->setPlainValue (1.0f);
    prepare (wivelo, 48000.0, 512);
    const auto input = twoSines();
    juce::AudioBuffer<float> storage (2, 512);
    juce::MidiBuffer midi;
    float worst = 0.0f;
    for (int b = 0; b < 20; ++b)
    {
        for (int i = 0; i < 512; ++i)
        {
            storage.setSample (0, i, input (0, b * 512 + i));
            storage.setSample (1, i, 7.0f);
        }
        // The view covers the first channel of storage without copying. The 7.0 in the second
        // channel is a guard value that must come out unchanged.
        juce::AudioBuffer<float> view (storage.getArrayOfWritePointers(), 1, 512);
        wivelo.processBlock (view, midi);
        for (int i = 0; i < 512; ++i)
        {
            ASSERT_EQ (storage.getSample (1, i), 7.0f);
            const auto t = b * 512 + i;
            // With one channel the mono sum is the channel itself, not half of it, so the expected
            // gain stays 1.5 even at full width.
            if (t >= fadeSamples)
                worst = juce::jmax (worst, std::abs (storage.getSample (0, i) - 1.5f * input (0, t - 511)));
        }
    }
    EXPECT_LE (worst, 1.5e-4f);
}

TEST_F (Wivelo, MovingOneBandEdgePushesTheOther)
{
    auto& low = *wivelo.params[Wv::minFreqIndex];
    auto& high = *wivelo.params[Wv::maxFreqIndex];
    struct Move
    {
        bool moveMin;
        float otherBefore, to, otherAfter, movedAfter;
    };
    // The edges keep a gap of 0.1 in normalised units. Moving the lower edge to 0.5 pushes the
    // upper from 0.55 to 0.6; at 0.95 the target 1.05 is limited to 1.0. In the other direction,
    // 0.3 pushes the lower edge to 0.2, and 0.05 leaves it at 0.
    for (const auto& m : {Move{true, 0.55f, 0.5f, 0.6f, 0.5f}, Move{true, 0.55f, 0.95f, 1.0f, 0.95f},
                          Move{false, 0.25f, 0.3f, 0.2f, 0.3f}, Move{false, 0.0f, 0.05f, 0.0f, 0.05f}})
    {
        auto& moved = m.moveMin ? low : high;
        auto& other = m.moveMin ? high : low;
        // Apart first, so setting the other edge does not push anything.
        low.setNormalisedValue (0.0f, true, 0.0);
        high.setNormalisedValue (1.0f, true, 0.0);
        other.setNormalisedValue (m.otherBefore, true, 0.0);
        moved.setNormalisedValue (m.to, true, 0.0);
        EXPECT_NEAR (other.getNormalisedValue(), m.otherAfter, 1e-3) << m.to;
        EXPECT_NEAR (moved.getNormalisedValue(), m.movedAfter, 1e-3) << m.to;
    }
}

TEST_F (Wivelo, SweepPhaseStaysWrapped)
{
    // Starts 0.001 short of a full turn, so the eight hops rendered below cross it. Without the
    // wrap the phase would stay above 6.28 and miss the upper bound.
    wivelo.sweepPhase = juce::MathConstants<float>::twoPi - 0.001f;
    prepare (wivelo, 48000.0, 512);
    render (wivelo, noise(), 2);
    EXPECT_GE (wivelo.sweepPhase, 0.0f);
    EXPECT_LT (wivelo.sweepPhase, 0.1f);
}
} // namespace wivelo_processor_test
