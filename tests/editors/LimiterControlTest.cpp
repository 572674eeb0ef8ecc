// The limiter strip on screen under Xvfb: the reduction bar it paints, and how it copies the limiter into its
// controls and the controls back into the limiter.
#include "EditorTestSupport.h"

#include "editors/LimiterControl.h"
#include "framework/SimpleLimiter.h"
#include "ui/StyleSheet.h"

using namespace ql::test;
using namespace edtest;

namespace
{
struct LimiterStrip : ::testing::Test
{
    // Runs after the members are built, so the strip is constructed before the limiter is switched
    // on here. The bar is painted only for an enabled limiter.
    LimiterStrip() { limiter.enabled = true; }

    // Rows of the bar column (x = 10) inside the slider's area whose pixel is the bar's colour at share d.
    int barRows (float d)
    {
        const auto image = paintOnly (strip);
        // The expected colour changes with the share: d = 0.5 gives brightness 0.6 and a hue
        // turned by 0.035.
        const auto colour = juce::Colour (0xffffd700).withBrightness (0.3f + 0.6f * d).withRotatedHue (0.07f * d);
        int rows = 0;
        // Rows 70 to 195 are the slider's area in a strip 200 high. The small colour tolerance
        // absorbs rounding, and the alpha test leaves out half-covered pixels.
        for (int y = 70; y < 196; ++y)
            if (channelDistance (image.getPixelAt (10, y), colour) <= 2 && image.getPixelAt (10, y).getAlpha() == 255)
                ++rows;
        return rows;
    }

    // The order of the members matters: the rate must be set before the strip converts samples to
    // milliseconds in its construction, and the limiter must outlive the strip that points to it.
    // The screen comes last, so it lets go of the strip first.
    EditorShowing showing;
    SharedRate rate{ 44100.0f };
    SimpleLimiter limiter;
    LimiterControl strip{ &limiter };
    OnScreen screen{ strip, { 100, 100, 60, 200 } };
};
} // namespace

TEST_F (LimiterStrip, ReductionBarGrowsDownFromTheSliderTopByTheShareOf24Db)
{
    // barRows counts in fixed rows, so the counts below mean something only while the slider
    // stands here.
    ASSERT_EQ (strip.thresholdSlider.getBounds(), juce::Rectangle<int> (0, 70, 20, 126));
    struct Case
    {
        float gainDb;
        float d;
        int rows;
    };
    // A reduction of 12 dB is half of 24 and fills 126 / 2 = 63 rows. At 24 dB the bar stops at
    // 122 rows, 4 short of the slider's height, and 40 dB is held at the same full share.
    for (const auto& c : { Case{ 0.0f, 0.0f, 0 }, Case{ -12.0f, 0.5f, 63 }, Case{ -24.0f, 1.0f, 122 }, Case{ -40.0f, 1.0f, 122 } })
    {
        limiter.currentGain = std::pow (10.0f, c.gainDb / 20.0f);
        EXPECT_EQ (barRows (c.d), c.rows) << c.gainDb;
    }

    // The bar starts 2 pixels below the slider's top.
    limiter.currentGain = std::pow (10.0f, -12.0f / 20.0f);
    // At half share the 63 rows run from 72 to 134, so 72 + 62 is the last gold row and 72 + 64
    // lies past the end.
    const auto image = paintOnly (strip);
    const auto gold = juce::Colour (0xffffd700).withBrightness (0.6f).withRotatedHue (0.035f);
    EXPECT_LE (channelDistance (image.getPixelAt (10, 72), gold), 2);
    EXPECT_LE (channelDistance (image.getPixelAt (10, 72 + 62), gold), 2);
    EXPECT_GT (channelDistance (image.getPixelAt (10, 72 + 64), gold), 2);

    // The gain still stands at -12 dB, so only the switch can have removed the bar.
    limiter.enabled = false;
    EXPECT_EQ (barRows (0.5f), 0);
}

TEST_F (LimiterStrip, UpdateShowsTheLimiterWithoutWritingItBack)
{
    // From its construction the strip shows the values the limiter runs with.
    EXPECT_DOUBLE_EQ (strip.thresholdSlider.getValue(), (double) SimpleLimiter::defaultThresholdDb);
    EXPECT_NEAR (strip.attackKnob.getValue(), limiter.attackSamples.load() * 1000.0 / 44100.0, 1e-4);

    // The slider cannot show -1 and stops at -3. That makes a write-back visible: the limiter
    // would then hold -3 instead of -1.
    limiter.setThreshold (-1.0f);
    // At 44100 Hz, 441 samples are 10 ms and 4410 samples are 100 ms, the values expected on the
    // knobs.
    limiter.setAttack (441.0f);
    limiter.setRelease (4410.0f);
    strip.updateFromLimiter();
    // Lets pending notifications arrive, so that a late write-back would be caught by the checks
    // below.
    pump (50);

    EXPECT_DOUBLE_EQ (strip.thresholdSlider.getValue(), -3.0);
    EXPECT_NEAR (strip.attackKnob.getValue(), 10.0, 1e-4);
    EXPECT_NEAR (strip.releaseKnob.getValue(), 100.0, 1e-3);
    EXPECT_FLOAT_EQ (limiter.thresholdDb.load(), -1.0f);
    EXPECT_FLOAT_EQ (limiter.attackSamples.load(), 441.0f);
    EXPECT_FLOAT_EQ (limiter.releaseSamples.load(), 4410.0f);

    // A change message from the limiter (a state load) updates the same way.
    limiter.enabled = false;
    limiter.setThreshold (-6.0f);
    limiter.sendSynchronousChangeMessage();
    pump (50);
    EXPECT_DOUBLE_EQ (strip.thresholdSlider.getValue(), -6.0);
    EXPECT_FALSE (strip.enableButton.getToggleState());
    EXPECT_FLOAT_EQ (limiter.thresholdDb.load(), -6.0f);
}

TEST_F (LimiterStrip, MovedControlsWriteTheLimiterAtTheSharedRate)
{
    // Replaces the fixture's 44100 Hz within this test: 5 ms become 5 * 48 = 240 samples, with a
    // hold of half that, and 100 ms become 4800.
    SharedRate at48k (48000.0f);
    strip.attackKnob.setValue (5.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (limiter.attackSamples.load(), 240.0f);
    EXPECT_EQ (limiter.holdLength.load(), 120);
    strip.releaseKnob.setValue (100.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (limiter.releaseSamples.load(), 4800.0f);
    strip.thresholdSlider.setValue (-4.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (limiter.thresholdDb.load(), -4.5f);

    // The enable button is clicked by a user.
    ASSERT_TRUE (limiter.enabled.load());
    // triggerClick is delivered through the message loop, unlike the synchronous setValue calls
    // above, so the pump must come before the check.
    strip.enableButton.triggerClick();
    pump (50);
    EXPECT_FALSE (limiter.enabled.load());
}

TEST_F (LimiterStrip, WithoutASampleRateTheTimeKnobsNeitherFollowNorWrite)
{
    // Set silently, so the knobs do not write to the limiter. Its 441 and 4410 samples, 10 and 100
    // ms at 44100 Hz, differ from the 7 and 300 shown, so following would be noticed.
    strip.attackKnob.setValue (7.0, juce::dontSendNotification);
    strip.releaseKnob.setValue (300.0, juce::dontSendNotification);
    limiter.setAttack (441.0f);
    limiter.setRelease (4410.0f);

    SharedRate none (0.0f);
    strip.updateFromLimiter();
    pump (50);
    EXPECT_DOUBLE_EQ (strip.attackKnob.getValue(), 7.0);
    EXPECT_DOUBLE_EQ (strip.releaseKnob.getValue(), 300.0);

    // At a rate of 0 any time converts to 0 samples, so the knobs must leave the limiter's values
    // alone.
    strip.attackKnob.setValue (5.0, juce::sendNotificationSync);
    strip.releaseKnob.setValue (50.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (limiter.attackSamples.load(), 441.0f);
    EXPECT_FLOAT_EQ (limiter.releaseSamples.load(), 4410.0f);
}

TEST_F (LimiterStrip, KnobsArePlacedOnlyInAWideStrip)
{
    EXPECT_EQ (strip.attackKnob.getBounds(), juce::Rectangle<float> (23.0f, 66.0f - 16.5f, 33.0f, 33.0f).toNearestInt());
    const auto attack = strip.attackKnob.getBounds();
    // At a width of 20 the knob keeps its old bounds, while the slider still follows the height:
    // 132 - 74 = 58, as 200 - 74 = 126 before.
    strip.setSize (20, 132);
    EXPECT_EQ (strip.attackKnob.getBounds(), attack);
    EXPECT_EQ (strip.thresholdSlider.getBounds(), juce::Rectangle<int> (0, 70, 20, 58));
}
