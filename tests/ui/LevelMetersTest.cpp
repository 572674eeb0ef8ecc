// The channel-strip meter with its gain fader, and the MIDI activity lights.
#include "ControlTestSupport.h"

#include "ui/AudioLevelIndicator.h"
#include "ui/MidiLevelIndicator.h"

using namespace ql::test;

namespace
{
// Gives each test its own channel strip and a showing whose shared sample rate is 44100. The strip
// is declared after the showing, so it is destroyed first.
class LevelMeters : public ::testing::Test
{
protected:
    LevelMeters() { showing.shared->sampleRate = 44100.0f; }

    // Full blocks of a constant level on both channels, enough to fill the meters' windows.
    void drive (float value)
    {
        juce::AudioBuffer<float> buffer (2, 2048);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, buffer.getNumSamples());
        strip.process (buffer);
    }

    EditorShowing showing;
    ChannelStrip strip { "out" };
};
} // namespace

TEST_F (LevelMeters, GainFaderAdoptsTheVolumeRange)
{
    AudioLevelIndicator meter (&strip, "output");
    EXPECT_EQ (meter.minDb, -80.0f);
    EXPECT_EQ (meter.maxDb, 6.0f);
    ASSERT_NE (meter.getSlider(), nullptr);
    EXPECT_EQ (meter.getSlider()->getName(), "output");
    EXPECT_EQ (meter.getSlider()->style, (int) juce::Slider::LinearVertical);

    auto& volume = strip.getVolume();
    // On a scale from -80 to 6 dB, which is 86 dB long, 0 dB sits at (0 + 80) / 86, about 0.930.
    EXPECT_NEAR (static_cast<juce::AudioProcessorParameter&> (volume).getDefaultValue(), 80.0f / 86.0f, 1e-6f);

    meter.setSize (40, 100);
    // The volume first moves away from its 0 dB default; otherwise an alt-press that did nothing
    // would still pass the check below.
    volume.setPlainValue (-30.0f);
    auto& slider = *meter.getSlider();
    slider.mouseDown (mouseAt (slider, { 20.0f, 50.0f }, { 20.0f, 50.0f },
                               juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier)));
    EXPECT_NEAR (volume.getPlainValue(), 0.0f, 1e-4f);
}

TEST_F (LevelMeters, FaderShowsOnlyWhenAllowedAndLargeEnough)
{
    AudioLevelIndicator meter (&strip, "output");
    meter.setSize (10, 100);
    EXPECT_FALSE (meter.getSlider()->isVisible());
    meter.setSize (11, 31);
    EXPECT_TRUE (meter.getSlider()->isVisible());
    meter.setSize (40, 100);
    meter.setLayoutMode (0);
    EXPECT_FALSE (meter.getSlider()->isVisible());
    meter.setLayoutMode (1);
    EXPECT_TRUE (meter.getSlider()->isVisible());
}

TEST_F (LevelMeters, PeaksAboveTheKneeAreWashedRed)
{
    // -12 dB sits at (-12 + 80) / 86 = 68 / 86, where the wash is still exactly zero; 0 dB, at 80
    // / 86, gives about 0.18.
    EXPECT_EQ (AudioLevelIndicator::overloadAlpha (68.0f / 86.0f), 0.0f);
    EXPECT_NEAR (AudioLevelIndicator::overloadAlpha (80.0f / 86.0f), 0.1765f, 1e-4f);

    // Renders the meter after full-scale (or -12 dBFS) blocks; the first paint switches metering on.
    auto paintAfter = [this] (float level)
    {
        // Each level gets a new meter, so no peak carries over from the previous one, though the
        // strip is shared. The first paint must come before the blocks, or metering might not be
        // on when they pass.
        AudioLevelIndicator meter (&strip, "output");
        meter.setLayoutMode (false);
        OnScreen screen (meter, { 100, 100, 40, 200 });
        render (meter);
        EXPECT_TRUE (strip.isMeteringOn());
        drive (level);
        drive (level);
        auto image = render (meter);
        return std::pair<float, juce::Image> { meter.lastPeak[0], image };
    };

    const auto [loud, loudImage] = paintAfter (1.0f);
    EXPECT_NEAR (loud, 80.0f / 86.0f, 1e-4f);
    const auto [quiet, quietImage] = paintAfter (juce::Decibels::decibelsToGain (-12.0f));
    EXPECT_NEAR (quiet, 68.0f / 86.0f, 1e-4f);
    EXPECT_GT (loudImage.getPixelAt (10, 198).getRed(), quietImage.getPixelAt (10, 198).getRed());
}

TEST_F (LevelMeters, PeakHoldFallsBy5PercentPerPaintInSilence)
{
    AudioLevelIndicator meter (&strip, "output");
    meter.setLayoutMode (false);
    OnScreen screen (meter, { 100, 100, 40, 200 });
    render (meter);
    drive (0.0f);
    // Set by hand after the first paint and the silent blocks, so the next paint is the first to
    // lower it: 0.5 x 0.95 = 0.475, then 0.475 x 0.95 = 0.45125.
    meter.peakHold = { 0.5f, 0.5f };
    render (meter);
    EXPECT_NEAR (meter.peakHold[0], 0.475f, 1e-6f);
    render (meter);
    EXPECT_NEAR (meter.peakHold[0], 0.45125f, 1e-6f);
    EXPECT_NEAR (meter.peakHold[1], 0.45125f, 1e-6f);
}

TEST (LevelMeterScale, NonFiniteLevelsAreSilence)
{
    for (auto v : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        EXPECT_EQ (AudioLevelIndicator::toDb (v), -100.0f) << v;
    // 20 log10 (0.5) is -6.0206. The 1e-9 below would be -180 dB and is held at the same -100
    // floor that zero, negative and non-finite levels get.
    EXPECT_NEAR (AudioLevelIndicator::toDb (0.5f), -6.0206f, 1e-4f);
    EXPECT_EQ (AudioLevelIndicator::toDb (1e-9f), -100.0f);
}

TEST (MidiLevelLights, CountAndBrightness)
{
    // The count is height over width, 20 / 5 = 4, but stops at 12, although 100 / 5 is 20.
    // Remainders are dropped, so 24 still gives 4.
    EXPECT_EQ (MidiLevelIndicator::lightCount (5, 20), 4);
    EXPECT_EQ (MidiLevelIndicator::lightCount (5, 100), 12);
    EXPECT_EQ (MidiLevelIndicator::lightCount (5, 24), 4);
    EXPECT_EQ (MidiLevelIndicator::lightCount (5, 34), 6) << "whole-number division";

    PlainProcessor processor;
    MidiLevelIndicator meter (&processor);
    meter.setSize (5, 20);
    // Half level lights half of the four lights, 0.5 x 4 = 2: the lower two are yellow and the
    // upper two stay black.
    processor.midiInLevel = 0.5f;
    const auto image = render (meter);
    // lights from the bottom: centres at y 17.5, 12.5, 7.5, 2.5
    const auto yellow = juce::Colours::yellow;
    EXPECT_EQ (image.getPixelAt (2, 17), yellow);
    EXPECT_EQ (image.getPixelAt (2, 12), yellow);
    EXPECT_EQ (image.getPixelAt (2, 7), juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colours::black);
}
