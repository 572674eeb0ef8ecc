#include "ColourEffectsTestSupport.h"

#include "effects/time/StutterProcessor.h"
#include "framework/MySharedData.h"
#include "support/AllocationCounter.h"
#include "support/TransportForTests.h"
#include "ui/AP_Editor.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/StyleSheet.h"

#include <cmath>
#include <tuple>

using namespace colourtest;
using St = StutterProcessor;

namespace
{
// 48 kHz, 120 bpm 4/4 and playing: a measure is 96000 samples. The transport moves on with every block.
struct Stutter : ServiceOff
{
    Stutter()
    {
        transport.apply (host);
        savedRate = shared->sampleRate.load();
        shared->sampleRate.store (48000.0f);
    }
    ~Stutter() override { shared->sampleRate.store (savedRate); }

    // One block of the given signal at the transport's place; 120 bpm is 24000 samples per quarter note.
    void block (const Signal& input = sineOf (440.0, 0.5f), int n = 512, int channels = 2)
    {
        host.position.setPpqPosition ((double) processed / 24000.0);
        transport.apply (host);
        io.setSize (channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                io.setSample (c, i, input (c, (int) (processed + i)));
        midi.clear();
        stutter.processBlock (io, midi);
        processed += n;
    }

    void blocks (int count, const Signal& input = sineOf (440.0, 0.5f))
    {
        for (int b = 0; b < count; ++b)
            block (input);
    }

    MidiParam& param (int index) { return *stutter.params[index]; }

    // A grain is cut only when something asks for one: a change of "Fade Length" does.
    void recapture (const Signal& input = sineOf (440.0, 0.5f))
    {
        auto& fade = param (St::fadeLengthIndex);
        fade.setPlainValue (fade.getPlainValue() == 1.0f ? 2.0f : 1.0f);
        block (input);
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    ql::test::SharedTransport transport;
    ql::test::ScriptedPlayHead host;
    float savedRate = 0.0f;
    St stutter;
    juce::AudioBuffer<float> io{ 2, 512 };
    juce::MidiBuffer midi;
    int64_t processed = 0;
};

Signal constant (float v)
{
    return [v] (int, int) { return v; };
}
} // namespace

TEST_F (Stutter, ParametersAndStartingValues)
{
    EXPECT_EQ (stutter.getName(), "Stutter");
    EXPECT_EQ (stutter.effectTypeId, 52);
    EXPECT_EQ (stutter.getTailLengthSeconds(), 1.0);
    ASSERT_EQ (stutter.params.size(), St::numParameters);
    EXPECT_EQ (St::numParameters, 10);

    const struct
    {
        int index;
        const char* name;
        const char* shown;
        float value;
        const char* units;
    } rows[] = {
        { St::enabledIndex, "intPlugEnabled", "On", 1.0f, "" },
        { St::grainLengthIndex, "Grain Length", "Size", 0.125f, "meas" },
        { St::grainWindowIndex, "Grain Window", "Window", 0.125f, "meas" },
        { St::grainFreqIndex, "Grain Freq", "Freq", 0.0f, "semis" },
        { St::grainMoveIndex, "Grain Move", "Move", 0.0f, "meas" },
        { St::grainPositionIndex, "Grain Position", "Position", 0.0f, "%" },
        { St::fadeLengthIndex, "Fade Length", "Fade", 0.0f, "%" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (param (row.index).getName (100), row.name);
        EXPECT_EQ (param (row.index).getParamName(), row.shown);
        EXPECT_NEAR (param (row.index).getPlainValue(), row.value, 1e-6f);
        if (juce::String (row.units).isNotEmpty())
        {
            EXPECT_EQ (param (row.index).getUnits(), row.units);
        }
    }
    EXPECT_EQ (param (St::enabledIndex).getValueObject(), stutter.getEnabledParam().getValueObject());
    EXPECT_EQ (param (St::mixIndex).getValueObject(), stutter.getMixParam().getValueObject());
    EXPECT_EQ (param (St::thruIndex).getValueObject(), stutter.thruStrip.getVolume().getValueObject());
    EXPECT_EQ (param (St::stuttersIndex).getValueObject(), stutter.stutterStrip.getVolume().getValueObject());
    EXPECT_EQ (param (St::thruIndex).getName (100), "Thru");
    EXPECT_EQ (param (St::stuttersIndex).getName (100), "Stutters");
    EXPECT_EQ (param (St::thruIndex).getParamName(), "Thru");
}

// A grain is ceil(length x rate) + 1 samples of a 96000-sample measure; the free modes' rate and window.
TEST_F (Stutter, MeasureAndGrainSizes)
{
    prepare (stutter);
    EXPECT_EQ (stutter.getBarLength(), 96000);
    EXPECT_EQ (stutter.getGrainBuffer().getNumSamples(), 48000); // half a measure until the first capture
    block();
    EXPECT_EQ (stutter.getGrainBuffer().getNumSamples(), 12001);

    param (St::grainFreqIndex).setPlainValue (12.0f);
    blocks (30); // the rate glides over 10 ms, the grain follows the target at once
    EXPECT_FLOAT_EQ (stutter.getRateTarget(), 2.0f);
    EXPECT_EQ (stutter.getGrainBuffer().getNumSamples(), 24001);

    auto& freq = param (St::grainFreqIndex);
    freq.setPitchQuantisation (1);
    EXPECT_EQ (freq.getUnits(), "%");
    freq.setPlainValue (200.0f);
    block();
    EXPECT_FLOAT_EQ (stutter.getRateTarget(), 2.0f);

    auto& window = param (St::grainWindowIndex);
    window.setSyncType (0);
    EXPECT_EQ (window.getUnits(), "ms");
    window.setPlainValue (0.01f);
    EXPECT_NEAR (stutter.getGrainWindowSamples(), 0.48f, 1e-3f);
    param (St::grainPositionIndex).setPlainValue (77.0f);
    block();
    EXPECT_EQ (stutter.grainStart, (int) (96000 * 0.77f)); // a one-sample window: no snapping, no division by 0
}

// The shared transport always holds a time signature: a host that reports none leaves the last one in place, so
// the measure and the place in it keep following that one.
TEST_F (Stutter, AHostWithoutTimeSignatureLeavesTheLastMeasureAndItsBeats)
{
    host.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 4 });
    transport.apply (host);
    host.position.setTimeSignature (juce::Optional<juce::AudioPlayHead::TimeSignature>());
    transport.apply (host);
    prepare (stutter);
    EXPECT_EQ (stutter.getBarLength(), 72000);

    // Two quarter notes into a bar of three: two thirds of the measure.
    processed = 48000;
    block();
    EXPECT_EQ (stutter.getBarLength(), 72000);
    EXPECT_EQ (stutter.writePosition, 48000 + 512);
}

// The start snaps to the window at or before the position, or to the next one beyond 80 % of its window.
TEST_F (Stutter, APositionSnapsToTheWindowGridAndAPositionInsideThePlayingGrainChangesNothing)
{
    prepare (stutter);
    block();
    ASSERT_EQ (stutter.grainStart, 0);

    param (St::grainPositionIndex).setPlainValue (5.0f); // 4800: inside the grain 0 .. 12000
    block();
    EXPECT_EQ (stutter.grainStart, 0);
    EXPECT_NEAR (param (St::grainPositionIndex).getPlainValue(), 5.0f, 1e-4f);

    for (const auto& [percent, start, shown] : { std::tuple { 30.0f, 24000, 25.0f }, std::tuple { 48.0f, 48000, 50.0f } })
    {
        SCOPED_TRACE (percent);
        param (St::grainPositionIndex).setPlainValue (percent);
        block();
        EXPECT_EQ (stutter.grainStart, start);
        EXPECT_NEAR (param (St::grainPositionIndex).getPlainValue(), shown, 1e-3f);
        EXPECT_EQ (stutter.getGrainBuffer().getNumSamples(), 12001);
    }
}

TEST_F (Stutter, GrainMoveWalksTheStartByOneGrainPerLoopAndWraps)
{
    param (St::grainMoveIndex).setPlainValue (1.0f);
    ASSERT_EQ (param (St::grainMoveIndex).getUnits(), "meas");
    ASSERT_FLOAT_EQ (param (St::grainMoveIndex).getPlainValue(), 1.0f);
    prepare (stutter);

    std::vector<int> starts{ 0 };
    for (int b = 0; b < 12 * 12001 / 512; ++b)
    {
        block();
        if (stutter.grainStart != starts.back())
            starts.push_back (stutter.grainStart);
    }
    ASSERT_GE (starts.size(), 10u);
    for (size_t i = 1; i < starts.size(); ++i)
        EXPECT_EQ (starts[i], (int) (i * 12000) % 96000) << i;
}

// Constant input, so that the grain shows its fades alone.
TEST_F (Stutter, FadesCoverHalfTheGrainEachAtFullAndOneMillisecondAtZero)
{
    prepare (stutter);
    blocks (200, constant (0.5f));

    for (const auto& [percent, fade] : { std::pair { 100.0f, 6000 }, std::pair { 0.0f, 48 } })
    {
        SCOPED_TRACE (percent);
        param (St::fadeLengthIndex).setPlainValue (percent == 0.0f ? 50.0f : 0.0f);
        block (constant (0.5f));
        param (St::fadeLengthIndex).setPlainValue (percent);
        block (constant (0.5f));
        const auto& grain = stutter.getGrainBuffer();
        const auto L = grain.getNumSamples();
        ASSERT_EQ (L, 12001);
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_FLOAT_EQ (grain.getSample (c, 0), 0.0f);
            EXPECT_NEAR (grain.getSample (c, fade / 2), 0.25f, 1e-4f);
            EXPECT_LT (grain.getSample (c, fade - 1), 0.5f);
            EXPECT_FLOAT_EQ (grain.getSample (c, fade), 0.5f);
            EXPECT_FLOAT_EQ (grain.getSample (c, L - fade - 1), 0.5f);
            EXPECT_LT (grain.getSample (c, L - fade), 0.5f + 1e-7f);
            EXPECT_NEAR (grain.getSample (c, L - 1), 0.5f / (float) fade, 5e-5f); // the ramp sums its steps in float
        }
    }
}

// A stutter twice as loud as the input is halved; the correction stays within 1/8 .. 8, and silence keeps it.
TEST_F (Stutter, DynamicsMatchTheStutterToTheInputLevel)
{
    {
        St quiet;
        quiet.dynamicsEnabled = true;
        prepare (quiet);
        juce::AudioBuffer<float> silent (2, 512);
        for (int b = 0; b < 20; ++b)
        {
            silent.clear();
            quiet.processBlock (silent, midi);
            ASSERT_TRUE (std::isfinite (silent.getSample (0, 100)));
        }
        EXPECT_EQ (quiet.getLevelMatchTarget(), 1.0f);
    }

    param (St::grainLengthIndex).setPlainValue (0.5f);
    prepare (stutter);
    blocks (400, constant (0.5f));
    recapture (constant (0.5f));
    stutter.dynamicsEnabled = true;
    int halved = 0;
    for (int b = 0; b < 20; ++b)
    {
        block (constant (0.25f));
        halved += std::abs (stutter.getLevelMatchTarget() - 0.5f) < 0.01f ? 1 : 0;
    }
    EXPECT_GE (halved, 18);

    blocks (4, constant (0.0f));
    EXPECT_FLOAT_EQ (stutter.getLevelMatchTarget(), 0.125f);
}

// In live use switching on starts the stutter where the recording is; the grain it replaces fades in the tails.
TEST_F (Stutter, SwitchingOnInLiveUseCapturesAtTheSnappedWritePosition)
{
    prepare (stutter);
    blocks (100);
    recapture();
    stutter.getLiveParam().setPlainValue (1.0f);
    param (St::enabledIndex).setPlainValue (0.0f);
    blocks (20);
    stutter.readPosition = 700.0f; // a grain left half played

    const auto at = stutter.writePosition;
    const auto expected = (at % 12000) > 9600 ? (at / 12000 + 1) * 12000 % 96000 : at / 12000 * 12000;
    param (St::enabledIndex).setPlainValue (1.0f);
    block();
    EXPECT_EQ (stutter.grainStart, expected);
    EXPECT_FLOAT_EQ (stutter.readPosition, 512.0f);
    EXPECT_GT (stutter.grainTails.getRing().getMagnitude (0, stutter.grainTails.getRing().getNumSamples()), 0.0f);
}

// The bar follows the host within 20..999 bpm. A measure beyond the reserved buffers waits, adding no stutter,
// for the message thread to hand larger ones over; the audio thread never allocates for it.
TEST_F (Stutter, ExtremeTempiAndATempoRampNeverAllocateAndStutteringResumes)
{
    prepare (stutter);
    blocks (8);

    host.position.setBpm (1.0e6);
    block();
    EXPECT_EQ (stutter.getBarLength(), 11531);

    // The signal is made outside the count: its closure is too large for std::function's own storage.
    const auto sine = sineOf (440.0, 0.5f);
    host.position.setBpm (0.001);
    EXPECT_EQ (ql::test::countAllocations ([&] { block (sine); }), 0u);
    EXPECT_TRUE (stutter.isWaitingForBuffers());
    block();
    EXPECT_EQ (stutter.wetBuffer.getMagnitude (0, 512), 0.0f);

    for (int i = 0; i < 40 && stutter.isWaitingForBuffers(); ++i)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        block();
    }
    EXPECT_FALSE (stutter.isWaitingForBuffers());
    EXPECT_EQ (stutter.getBarLength(), 576000);
    EXPECT_EQ (stutter.getMeasureBuffer()->getNumSamples(), 576000);

    // 120 to 40 bpm over four seconds, and back to the extremes: all within the reserved room.
    size_t allocations = 0;
    const auto count = 4 * 48000 / 512;
    for (int b = 0; b < count; ++b)
    {
        host.position.setBpm (120.0 - 80.0 * b / count);
        allocations += ql::test::countAllocations ([&] { block (noise()); });
        ASSERT_TRUE (std::isfinite (io.getSample (0, 0)));
    }
    for (const double bpm : { 999.0, 20.0, 1.0e6, 0.001 })
    {
        host.position.setBpm (bpm);
        allocations += ql::test::countAllocations ([&] { block (noise()); });
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_FALSE (stutter.isWaitingForBuffers());
    host.position.setBpm (120.0);
    blocks (200, noise());
    recapture (noise());
    EXPECT_GT (stutter.wetBuffer.getMagnitude (0, 512), 0.0f);
}

TEST_F (Stutter, AOneChannelBlockGetsTheStutterOnItsOnlyChannel)
{
    prepare (stutter);
    for (int b = 0; b < 300; ++b)
        block (sineOf (440.0, 0.5f), 512, 1);
    param (St::fadeLengthIndex).setPlainValue (1.0f);
    block (sineOf (440.0, 0.5f), 512, 1);
    EXPECT_EQ (io.getNumChannels(), 1);
    EXPECT_GT (stutter.wetBuffer.getMagnitude (0, 0, 512), 0.0f);
    EXPECT_TRUE (std::isfinite (io.getSample (0, 10)));
}

TEST_F (Stutter, TheEditorSeedsAquamarineTowardsVioletAroundItsPanel)
{
    expectEditorSeedAndPanel (stutter, juce::Colours::aquamarine.interpolatedWith (juce::Colours::violet, 0.8f).withBrightness (0.1f),
                              700, 250);
}
