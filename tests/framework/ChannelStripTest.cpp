/*
 * Checks a channel strip by feeding it constant or ramp signals and comparing the output with the
 * gain that volume, pan, mute and an extra factor should give. A new strip starts at unity gain
 * and slews towards its target, so tests either follow the slope sample by sample or run long
 * enough to settle before they compare. Metering is off until a level is asked for, and tests that
 * read levels depend on that order. The last test drives the level meter alone through a
 * four-sample window.
 */
#include "framework/ChannelStrip.h"
#include "framework/LevelMeter.h"
#include "framework/MySharedData.h"
#include "ui/StyleSheet.h"

#include "SharedDataTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr float rate = 44100.0f;
// A full move from 0 to 1 takes 0.02 * 44100 = 882 samples, so one sample moves the gain by at
// most this much.
constexpr float slewStep = 1.0f / 882.0f; // 20 ms at 44.1 kHz

juce::AudioBuffer<float> dc (int channels, int samples, float value = 1.0f)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, samples);
    return buffer;
}

// Gives each test a new strip at a known sample rate. The rate is set before the strip is built,
// and teardown runs in reverse: strip, then the shared data, then the base class.
class ChannelStripTest : public ql::test::SharedDataTest
{
protected:
    void SetUp() override
    {
        SharedDataTest::SetUp();
        shared = MySharedData::getInstance();
        shared->sampleRate = rate;
        strip = std::make_unique<ChannelStrip> ("out");
    }

    void TearDown() override
    {
        strip.reset();
        shared.reset();
        SharedDataTest::TearDown();
    }

    // Runs DC 1.0 through the strip and returns the result.
    juce::AudioBuffer<float> run (int samples, int channels = 2)
    {
        // With an input of 1.0, each output sample is the gain itself.
        auto buffer = dc (channels, samples);
        strip->process (buffer);
        return buffer;
    }

    std::shared_ptr<MySharedData> shared;
    std::unique_ptr<ChannelStrip> strip;
};
} // namespace

TEST_F (ChannelStripTest, ParametersAreTheStripsOwn)
{
    auto& volume = strip->getVolume();
    EXPECT_EQ (volume.getPlainValue(), 0.0f);
    EXPECT_EQ (volume.getMaxRange().start, -80.0f);
    EXPECT_EQ (volume.getMaxRange().end, 6.0f);
    // The range is skewed: its midpoint is -12 dB, where a linear one would give -37 dB.
    EXPECT_NEAR (volume.getMaxRange().convertFrom0to1 (0.5f), -12.0f, 1e-3f);
    EXPECT_EQ (volume.getUnits(), "dB");
    EXPECT_TRUE (volume.getValueObject()->acceptsAudioMod);

    auto& pan = strip->getPan();
    EXPECT_EQ (pan.getPlainValue(), 0.0f);
    EXPECT_FLOAT_EQ (pan.getNormalisedValue(), 0.5f);
    EXPECT_FLOAT_EQ (pan.getDefaultValue(), 0.5f);
    EXPECT_EQ (pan.getUnits(), "%");

    auto& mute = strip->getMute();
    auto& solo = strip->getSolo();
    for (auto* toggle : {&mute, &solo})
    {
        EXPECT_EQ (toggle->getPlainValue(), 0.0f);
        EXPECT_EQ (toggle->triggerMode, 1);
        EXPECT_TRUE (toggle->getValueObject()->integerSteps);
        EXPECT_EQ (toggle->getParameterIndex(), -1); // never a host parameter
    }
    EXPECT_EQ (mute.getValueObject()->getColour(), juce::Colour (0xffffff00));
    EXPECT_EQ (solo.getValueObject()->getColour(), juce::Colour (0xffadd8e6));
    EXPECT_FALSE (mute.getValueObject()->icon.isEmpty());
    EXPECT_EQ (solo.getParamName(), "S");
    EXPECT_EQ (solo.getLearnId(), "Solo");
    EXPECT_EQ (strip->getName(), "out");
    EXPECT_NE (dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST_F (ChannelStripTest, PanLawSettles)
{
    struct Case
    {
        float normalised, left, right;
    };
    // Pan only attenuates the side it moves away from: left is min(1, 2 * (1 - p)) and right is
    // min(1, 2 * p). At 0.75 that is 0.5 and 1.0, and the centre leaves both at unity.
    for (const auto& c : {Case{1.0f, 0.0f, 1.0f}, Case{0.5f, 1.0f, 1.0f}, Case{0.0f, 1.0f, 0.0f},
                          Case{0.75f, 0.5f, 1.0f}, Case{0.25f, 1.0f, 0.5f}})
    {
        SCOPED_TRACE (c.normalised);
        strip = std::make_unique<ChannelStrip> ("in");
        strip->getPan().setNormalisedValue (c.normalised, false, 0.0);
        // 2048 samples outlast the 882-sample slew, so the last one holds the settled gain and can
        // be compared exactly.
        const auto out = run (2048);
        EXPECT_EQ (out.getSample (0, 2047), c.left);
        EXPECT_EQ (out.getSample (1, 2047), c.right);
    }
}

TEST_F (ChannelStripTest, MuteFallsAlongTheSlewFromTheNextBlock)
{
    EXPECT_EQ (run (512).getSample (0, 511), 1.0f);

    auto buffer = dc (2, 1024);
    strip->getMute().setPlainValue (1.0f);
    strip->process (buffer);

    for (int c = 0; c < 2; ++c)
    {
        // Sample i has already taken i + 1 steps: sample 0 is 1 - 1/882, sample 880 is 1/882, and
        // sample 881 lands on zero. The tolerance covers rounding that builds up over the steps.
        for (int i = 0; i < 881; ++i)
            ASSERT_NEAR (buffer.getSample (c, i), 1.0f - (float)(i + 1) * slewStep, 1e-5f) << i;
        for (int i = 881; i < 1024; ++i)
            ASSERT_EQ (buffer.getSample (c, i), 0.0f) << i;
    }

    // Unmuted, it rises along the same slope.
    strip->getMute().setPlainValue (0.0f);
    buffer = dc (2, 100);
    strip->process (buffer);
    EXPECT_NEAR (buffer.getSample (0, 0), slewStep, 1e-6f);
    EXPECT_NEAR (buffer.getSample (0, 99), 100.0f * slewStep, 1e-5f);
}

TEST_F (ChannelStripTest, VolumeAlreadyLowStartsTheFirstBlockAtUnity)
{
    // The gain starts at 1 whatever the parameter says, so the first block fades down to -80 dB,
    // which is 10^(-80/20) = 1e-4. That is 0.9999 * 882, just under 882 steps, so sample 881 is
    // the first settled one.
    strip->getVolume().setPlainValue (-80.0f);
    const auto out = run (1024);
    EXPECT_NEAR (out.getSample (0, 0), 1.0f - slewStep, 1e-7f);
    for (int i = 881; i < 1024; ++i)
        ASSERT_FLOAT_EQ (out.getSample (1, i), 1.0e-4f) << i;
}

TEST_F (ChannelStripTest, OneChannelBufferTouchesOnlyChannelZero)
{
    strip->getVolume().setPlainValue (-80.0f);
    auto buffer = dc (2, 1000);
    // The buffer has two channels but the call passes a count of 1, so channel 1 must keep its
    // input.
    strip->process (buffer.getArrayOfWritePointers(), 1, buffer.getNumSamples());
    EXPECT_NEAR (buffer.getSample (0, 999), 1.0e-4f, 1e-9f);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (buffer.getSample (1, i), 1.0f);

    // A mono AudioBuffer works too.
    auto mono = dc (1, 64);
    // The gain settled at 1e-4 during the 1000 samples above and carries over, so 64 samples are
    // enough here.
    strip->process (mono);
    EXPECT_FLOAT_EQ (mono.getSample (0, 63), 1.0e-4f);
}

TEST_F (ChannelStripTest, LongBlockProcessesEverySampleWithoutOverrunningTheRamp)
{
    // 10,000 samples: longer than the 8192-entry gain ramp.
    strip->getVolume().setPlainValue (-80.0f);
    const auto out = run (10000);
    for (int i = 0; i < 881; ++i)
        ASSERT_NEAR (out.getSample (0, i), 1.0f - (float)(i + 1) * slewStep, 1e-5f) << i;
    for (int i = 881; i < 10000; ++i)
        ASSERT_FLOAT_EQ (out.getSample (0, i), 1.0e-4f) << i;

    // Split into pieces internally, a long block comes out as the same signal fed in small blocks.
    strip->getVolume().setPlainValue (0.0f);
    // The new strip starts at unity while the fixture's strip has settled at 1e-4. The reference
    // therefore runs 1000 samples at -80 dB first, so that both begin the rise from the same gain.
    ChannelStrip reference ("ref");
    reference.getVolume().setPlainValue (-80.0f);
    auto settle = dc (2, 1000);
    reference.process (settle);
    reference.getVolume().setPlainValue (0.0f);

    auto longBlock = dc (2, 10000);
    strip->process (longBlock);
    for (int start = 0; start < 10000; start += 500)
    {
        auto piece = dc (2, 500);
        reference.process (piece);
        // Exact equality: neither the 500-sample block edges nor the internal split at the ramp
        // length may change the slew.
        for (int i = 0; i < 500; ++i)
            ASSERT_EQ (piece.getSample (1, i), longBlock.getSample (1, start + i)) << start + i;
    }
}

TEST_F (ChannelStripTest, SoloChangesNoGain)
{
    strip->getSolo().setPlainValue (1.0f);
    const auto out = run (1024);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ (out.getSample (0, i), 1.0f);
}

TEST_F (ChannelStripTest, GainFactorMultipliesBothChannels)
{
    // In the strip this value acts as a linear gain factor on both channels. It is reached by the
    // same slew, so going from 1 to 0.5 takes 441 samples.
    strip->setMeterDecay (0.5f);
    const auto out = run (1024);
    EXPECT_NEAR (out.getSample (0, 0), 1.0f - slewStep, 1e-7f);
    EXPECT_EQ (out.getSample (0, 1023), 0.5f);
    EXPECT_EQ (out.getSample (1, 1023), 0.5f);
}

// A Volume that its owner reads sample by sample from its timed queue (a deck applies it in its crossfader gain)
// leaves the strip its pan and mute only: -12 dB is heard once, not twice.
TEST_F (ChannelStripTest, AVolumeReadFromItsTimedQueueIsLeftToItsOwner)
{
    auto* volume = strip->getVolume().getValueObject();
    ASSERT_NE (volume, nullptr);
    volume->timedQueue = true;
    strip->getVolume().setPlainValue (-12.0f);
    strip->getPan().setNormalisedValue (0.75f, false, 0.0);
    auto out = run (2048);
    // Only the pan shows: 0.75 gives 0.5 on the left and 1.0 on the right. With the volume applied
    // as well, the right would be about 0.251.
    EXPECT_EQ (out.getSample (0, 2047), 0.5f);
    EXPECT_EQ (out.getSample (1, 2047), 1.0f);

    strip->getMute().setPlainValue (1.0f);
    out = run (2048);
    EXPECT_EQ (out.getSample (0, 2047), 0.0f);
    EXPECT_EQ (out.getSample (1, 2047), 0.0f);

    strip->getMute().setPlainValue (0.0f);
    volume->timedQueue = false;
    // With the flag cleared the strip applies its own volume again. The right channel is checked
    // because this pan leaves it at unity, and the block is long enough to rise from mute and
    // settle.
    out = run (4096);
    EXPECT_NEAR (out.getSample (1, 4095), juce::Decibels::decibelsToGain (-12.0f), 1e-6f);
}

TEST_F (ChannelStripTest, NoSampleRateLeavesAudioAndMetersAlone)
{
    // Both places that hold a rate are cleared, so that neither offers a usable one.
    shared->sampleRate = 0.0f;
    shared->deviceSetup.sampleRate = 0.0;
    strip->getVolume().setPlainValue (-80.0f);
    // Turns metering on, so the zero level at the end comes from the missing rate and not from
    // meters that are off.
    strip->getLevel (0);
    const auto out = run (512);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (out.getSample (0, i), 1.0f);
    EXPECT_EQ (strip->getLevel (0), 0.0f);
}

TEST_F (ChannelStripTest, MetersStayAtZeroUntilTheFirstLevelQuery)
{
    // Audio alone, and reading a meter object directly, leave metering off.
    run (2048);
    EXPECT_FALSE (strip->isMeteringOn());
    EXPECT_EQ (strip->getMeter (0).getAverage(), 0.0f);
    EXPECT_EQ (strip->getMeter (1).getHistoryValue(), 0.0f);

    // Channel 2 does not exist and reads 0, yet the query still switches metering on.
    EXPECT_EQ (strip->getLevel (2), 0.0f);
    EXPECT_TRUE (strip->isMeteringOn());

    juce::AudioBuffer<float> buffer (2, 1024);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, 1024);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), -0.25f, 1024);
    strip->process (buffer);

    EXPECT_FLOAT_EQ (strip->getLevel (0), 0.5f);
    EXPECT_FLOAT_EQ (strip->getLevel (1), 0.25f);
    // Channel -1 gives the mean of both channels: (0.5 + 0.25) / 2 = 0.375. Any sign is dropped
    // before that, while the meter's own value below keeps it.
    EXPECT_FLOAT_EQ (strip->getLevel (-1), 0.375f);
    EXPECT_FLOAT_EQ (strip->getPeakLevel (0), 0.5f);
    EXPECT_FLOAT_EQ (strip->getPeakLevel (1), 0.25f);
    EXPECT_FLOAT_EQ (strip->getPeakLevel (-1), 0.375f);
    EXPECT_EQ (strip->getPeakLevel (-2), 0.0f);
    EXPECT_FLOAT_EQ (strip->getMeter (1).getPeak(), -0.25f);
}

TEST_F (ChannelStripTest, MeterQueueFeedsOneSampleInThirtyTwo)
{
    EXPECT_EQ (strip->getMeterQueue (2), nullptr);
    EXPECT_EQ (strip->getMeterQueue (-1), nullptr);

    auto queue = strip->getMeterQueue (0);
    ASSERT_NE (queue, nullptr);
    EXPECT_EQ (strip->getMeterQueue (0), queue);

    // 256 samples hold 8 groups of 32, and the last of each group is queued: indices 31, 63 and so
    // on up to 255. Channel 1 is a constant -1, so a mix-up of channels would show.
    juce::AudioBuffer<float> ramp (2, 256);
    for (int i = 0; i < 256; ++i)
        ramp.setSample (0, i, (float)i / 256.0f), ramp.setSample (1, i, -1.0f);
    strip->process (ramp);

    std::vector<float> fed (16, -9.0f);
    ASSERT_EQ (queue->read (fed.data(), 16), 8);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (fed[(size_t)k], ramp.getSample (0, 32 * k + 31)) << k;

    // A full queue drops samples: 1023 fit into its 1024 slots.
    for (int b = 0; b < 200; ++b)
        run (2048);
    EXPECT_EQ (queue->getNumReady(), 1023);

    // The strip may go first; the holder keeps its queue.
    strip.reset();
    EXPECT_EQ (queue->getNumReady(), 1023);
}

TEST_F (ChannelStripTest, PerSampleVolumeReplacesTheBlockVolume)
{
    constexpr int n = 512;
    auto& volume = strip->getVolume();
    auto* object = volume.getValueObject();
    volume.setPlainValue (-6.0f);
    strip->setMeterDecay (0.5f);
    // Without this the slew down from unity would still be running in the block compared below.
    run (2048); // settles at the block volume

    // The order matters: size the buffer, write the modulation into it, then render the per-sample
    // values that the strip picks up.
    object->prepareAudioModBuffer (n);
    for (int i = 0; i < n; ++i)
        object->getAudioModBuffer()[i] = 0.02f * (float)i / (float)n;
    object->renderPerSampleValues (n);
    ASSERT_TRUE (object->perSampleRendered);

    const auto out = run (n);
    const auto* v = object->getPerSampleValues();
    // Each sample's gain is its own dB value turned into a factor, times the 0.5 set above.
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (out.getSample (0, i), 0.5f * std::pow (10.0f, v[i] / 20.0f), 1e-6f) << i;
    // Shows that the modulation really moved the volume; a constant -6 dB would also pass the
    // loop.
    EXPECT_GT (v[n - 1], -6.0f);
}

TEST_F (ChannelStripTest, StateAndMidiMapsRoundTrip)
{
    strip->getVolume().setPlainValue (-24.0f);
    strip->getPan().setPlainValue (-50.0f);
    strip->getMute().setPlainValue (1.0f);
    strip->getSolo().setPlainValue (1.0f);
    juce::ValueTree node ("outNode");
    strip->saveParams (node);

    ChannelStrip loaded ("out");
    loaded.loadParams (node);
    EXPECT_FLOAT_EQ (loaded.getVolume().getPlainValue(), -24.0f);
    EXPECT_FLOAT_EQ (loaded.getPan().getPlainValue(), -50.0f);
    EXPECT_EQ (loaded.getMute().getPlainValue(), 1.0f);
    EXPECT_EQ (loaded.getSolo().getPlainValue(), 1.0f);

    // A controller learned on Volume comes back on Volume only, and moves it through handleMidi.
    strip->getVolume().addMidiMapEntry (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 7, 0), {}));
    loaded.loadMidiMaps (strip->getVolume().getSettings());
    EXPECT_EQ (loaded.getVolume().getMidiMap().size(), 1u);
    EXPECT_TRUE (loaded.getPan().getMidiMap().empty());

    juce::MidiBuffer midi;
    // The entry was learned from a message of value 0 but matches on 127 too. Full scale reaches
    // the top of the range, 6 dB.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 127), 0);
    loaded.handleMidi (midi);
    EXPECT_FLOAT_EQ (loaded.getVolume().getPlainValue(), 6.0f);
    EXPECT_FLOAT_EQ (loaded.getPan().getPlainValue(), -50.0f);
}

TEST_F (ChannelStripTest, ProcessAllocatesNothing)
{
    // Metering and both queues are on before anything is counted, so the measured calls include
    // feeding them.
    strip->getLevel (0);
    strip->getMeterQueue (0);
    strip->getMeterQueue (1);
    auto* object = strip->getVolume().getValueObject();

    // 10000 exceeds the 8192-entry ramp, so the split of long blocks is measured as well.
    for (int n : {64, 512, 4096, 10000})
    {
        SCOPED_TRACE (n);
        auto buffer = dc (2, n);
        strip->getPan().setPlainValue (n == 512 ? 30.0f : -30.0f);
        EXPECT_EQ (ql::test::countAllocations ([&] { strip->process (buffer); }), 0u);

        // Preparing and rendering stay outside the count; the second measurement covers a block
        // with per-sample volume values.
        object->prepareAudioModBuffer (n);
        object->renderPerSampleValues (n);
        EXPECT_EQ (ql::test::countAllocations ([&] { strip->process (buffer); }), 0u);
    }
}

//==============================================================================
TEST (LevelMeter, SlidingWindowOfFour)
{
    LevelMeter meter;
    EXPECT_EQ (meter.getWindowLength(), 1024);
    meter.setWindowLength (4);

    const float block[] = {1.0f, -1.0f, 0.5f, 0.5f};
    meter.pushBlock (block, 4);
    // This value is the signed mean, (1 - 1 + 0.5 + 0.5) / 4 = 0.25. The average is the root mean
    // square, sqrt(2.5 / 4) = 0.790569, and the history value is the largest magnitude in the
    // window.
    EXPECT_FLOAT_EQ (meter.getPeak(), 0.25f);
    EXPECT_NEAR (meter.getAverage(), 0.790569f, 1e-6f);
    EXPECT_EQ (meter.getHistoryValue(), 1.0f);

    struct Step
    {
        float mean, history;
    };
    // Zeros push the old samples out one by one; the running maximum follows.
    for (const auto& s : {Step{0.0f, 1.0f}, Step{0.25f, 0.5f}, Step{0.125f, 0.5f}, Step{0.0f, 0.0f}})
    {
        meter.pushSample (0.0f);
        EXPECT_NEAR (meter.getPeak(), s.mean, 1e-7f);
        EXPECT_EQ (meter.getHistoryValue(), s.history);
    }
    // Once the window holds only zeros the results must be exactly 0, with no rounding residue
    // from the samples that left.
    EXPECT_EQ (meter.getPeak(), 0.0f);
    EXPECT_EQ (meter.getAverage(), 0.0f);
    EXPECT_EQ (meter.getHistoryValue(), 0.0f);
}
