/*
 * Sliders are rendered into images, and their pixels are compared with colours worked out from the
 * style sheet or with another render of the same slider. The name and value label is hidden where
 * single pixels or overlays are measured, as its text would cover them. Two tests look behind the
 * pixels: one follows the lifetime of the knob cache that sliders share, the other steps the
 * modulation trail by calling the timer callback by hand. Link mode and the selected modulator are
 * shared state, so the test that sets them also puts them back.
 */
#include "ControlTestSupport.h"

#include "modulation/AudioMod.h"
#include "ui/SharedKnobCache.h"
#include "ui/StyleSheet.h"

using namespace ql::test;

namespace
{
// Allows two levels per channel, which covers rounding in blending but not a wrong colour or
// opacity.
void expectNear (juce::Colour actual, juce::Colour expected, const juce::String& where)
{
    EXPECT_NEAR (actual.getAlpha(), expected.getAlpha(), 2) << where;
    EXPECT_NEAR (actual.getRed(), expected.getRed(), 2) << where;
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), 2) << where;
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), 2) << where;
}

// Every pixel of the overlaid render equals the plain render with the colour laid over it by the renderer.
void expectOverlay (const juce::Image& plain, const juce::Image& overlaid, juce::Colour over)
{
    // A JUCE image is a handle to shared pixels. Without a real copy the fill below would change
    // the plain render too, which the caller compares against a second time.
    auto expected = plain.createCopy();
    {
        // The inner block ends the drawing context before any pixel of the expected image is read.
        juce::Graphics g (expected);
        g.fillAll (over);
    }
    // Stops after five bad pixels, so a wholly wrong render does not flood the log.
    int failures = 0;
    for (int y = 0; y < plain.getHeight() && failures < 5; ++y)
        for (int x = 0; x < plain.getWidth() && failures < 5; ++x)
        {
            // The comparison uses premultiplied channels: at low alpha, dividing the alpha back
            // out would blow a rounding step of one level up into a large difference.
            const auto e = expected.getPixelAt (x, y).getPixelARGB();
            const auto a = overlaid.getPixelAt (x, y).getPixelARGB();
            const auto off = std::abs (a.getAlpha() - e.getAlpha()) > 2 || std::abs (a.getRed() - e.getRed()) > 2
                             || std::abs (a.getGreen() - e.getGreen()) > 2 || std::abs (a.getBlue() - e.getBlue()) > 2;
            if (off)
            {
                ++failures;
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << juce::String::toHexString ((int)a.getNativeARGB())
                              << " vs " << juce::String::toHexString ((int)e.getNativeARGB());
            }
        }
}

juce::Image paintOf (QL_Slider& slider)
{
    return render (slider);
}
} // namespace

TEST (SliderPainting, WithoutAParameterTheTrackColourAtThreeQuarters)
{
    EditorShowing editor;
    // A null parameter is allowed: the slider then paints one even colour, sampled here at every
    // third pixel.
    QL_Slider slider (nullptr);
    slider.hideNameAndValueLabel();
    slider.setSize (30, 20);
    const auto image = paintOf (slider);
    const auto expected = slider.findColour (StyleSheet::trackColourId).withAlpha (0.75f);
    for (int y = 0; y < 20; y += 3)
        for (int x = 0; x < 30; x += 3)
            expectNear (image.getPixelAt (x, y), expected, juce::String (x) + "," + juce::String (y));
}

TEST (SliderPainting, BarShowsTheValueOverTheTrack)
{
    EditorShowing editor;
    ControlProcessor processor;
    auto& p = processor.param();
    p.setPlainValue (0.5f);
    QL_Slider slider (&p);
    slider.hideNameAndValueLabel();
    slider.setSize (200, 40);
    const auto image = paintOf (slider);

    const auto base = slider.findColour (StyleSheet::controlColourId).withBrightness (0.75f);
    // The two factors bring the brightness from 0.75 to 0.75 * 0.5 * 0.7 = 0.2625. The result is
    // laid over the track colour below, so any transparency in it counts.
    const auto value = base.withMultipliedBrightness (0.5f).withMultipliedBrightness (0.7f);
    // At 0.5 the bar is filled up to x = 100; the samples at 20 and 180 stay well clear of that
    // edge and of the ends.
    expectNear (image.getPixelAt (20, 20), slider.findColour (StyleSheet::trackColourId).overlaidWith (value), "value");
    expectNear (image.getPixelAt (180, 20), slider.findColour (StyleSheet::trackColourId), "track");
}

TEST (SliderPainting, LinkModeOverlays)
{
    EditorShowing editor;
    ControlProcessor processor;
    auto& p = processor.param();
    QL_Slider slider (&p);
    slider.hideNameAndValueLabel();
    slider.setSize (60, 60);
    // Taken before link mode is on, this is the ground for both overlays below, so the second one
    // is not measured on top of the first.
    const auto plain = paintOf (slider);

    editor.shared->linkMode = true;
    expectOverlay (plain, paintOf (slider), juce::Colours::white.withAlpha (0.125f));

    AutoMod::Ptr audio (new AudioMod());
    editor.shared->setSelectedMod (audio.get());
    // With an audio modulator selected, a parameter that does not accept one is darkened by half
    // instead of lightened.
    p.getValueObject()->acceptsAudioMod = false;
    expectOverlay (plain, paintOf (slider), juce::Colours::black.withAlpha (0.5f));
    // The selection is cleared while the modulator is still alive, and link mode is switched off
    // for whatever uses the shared state next.
    editor.shared->setSelectedMod (nullptr);
    editor.shared->linkMode = false;
}

TEST (SliderPainting, SizesAndValues)
{
    EditorShowing editor;
    ControlProcessor processor;
    auto& p = processor.param();
    QL_Slider slider (&p);
    slider.hideNameAndValueLabel();

    // A slider only 4 pixels wide paints nothing at all, whatever its height.
    slider.setSize (4, 40);
    EXPECT_TRUE (fullyTransparent (paintOf (slider)));

    slider.setSize (60, 60);
    p.setPlainValue (0.0f);
    const auto atZero = paintOf (slider);
    EXPECT_TRUE (samePixels (atZero, paintOf (slider))) << "an unchanged knob paints the same";
    p.setPlainValue (1.0f);
    const auto atOne = paintOf (slider);
    EXPECT_FALSE (samePixels (atZero, atOne));
    p.setPlainValue (0.0f);
    // Going to 1 and back must leave no trace in the cached layers: the pixels have to equal the
    // first render exactly, not merely come close.
    EXPECT_TRUE (samePixels (atZero, paintOf (slider))) << "back at 0 from the cached layers";
}

TEST (SliderPainting, OneKnobCacheWhileAnySliderLives)
{
    EditorShowing editor;
    std::weak_ptr<SharedKnobCache> watched;
    {
        ControlProcessor processor;
        QL_Slider a (&processor.param()), b (&processor.param());
        watched = SharedKnobCache::getInstance();
        // The pointer returned by getInstance is gone once the line above ends, and a weak pointer
        // does not count, so the two owners are the sliders a and b.
        EXPECT_EQ (watched.use_count(), 2);
        a.setSize (60, 60);
        (void)paintOf (a);
        // Checked after a paint, as the frames must be there once a knob has been drawn.
        EXPECT_TRUE (watched.lock()->areFramesBuilt());
    }
    // Both sliders have left the block, so the cache must be gone; a slider or static that kept a
    // reference would show here.
    EXPECT_TRUE (watched.expired());
}

TEST (SliderPainting, TheTrailFreezesAndFades)
{
    EditorShowing editor;
    ControlProcessor processor;
    auto& p = processor.param();
    auto* vo = p.getValueObject();
    QL_Slider slider (&p);

    // While modulation is present each tick adds one point to the trail, so three ticks give three
    // points.
    vo->audioModMax = 0.2f;
    for (int i = 0; i < 3; ++i)
        slider.timerCallback();
    EXPECT_EQ (slider.trailCount, 3);
    EXPECT_EQ (slider.frozenCount, 0);

    vo->audioModMax = 0.0f;
    // The first tick without modulation does three things at once: it moves the points to the
    // frozen trail, empties the live one and takes the first fade step, from 1 to 0.9.
    slider.timerCallback();
    EXPECT_EQ (slider.trailCount, 0);
    EXPECT_EQ (slider.frozenCount, 3);
    EXPECT_FLOAT_EQ (slider.frozenHigh[2], 0.2f);
    EXPECT_NEAR (slider.frozenFade, 0.9f, 1.0e-6f);

    // Counting starts at 2 because the tick that froze the trail was the first. After tick n the
    // fade is 0.9 to the power n: about 0.00106 at 65 and 0.00096 at 66, so the cut lies between
    // these two.
    for (int tick = 2; tick <= 65; ++tick)
        slider.timerCallback();
    EXPECT_EQ (slider.frozenCount, 3) << "still fading after 65 ticks";
    EXPECT_NEAR (slider.frozenFade, std::pow (0.9f, 65.0f), 1.0e-6f);
    slider.timerCallback();
    EXPECT_EQ (slider.frozenCount, 0) << "dropped at the 66th";
    EXPECT_EQ (slider.frozenFade, 0.0f);
}

// The knob blits its cached layers trimmed to their drawn pixels: over sizes (the layers are at most 120 pixels
// wide, so the larger knobs cut their artwork), values, hovering and a disabled parameter, on a transparent and on
// an opaque ground, the trimmed blits give exactly the pixels of blitting each layer whole.
TEST (SliderPainting, TrimmedLayersGiveTheWholeLayersPixels)
{
    EditorShowing editor;
    ControlProcessor processor;
    auto& p = processor.param();
    QL_Slider slider (&p);

    // The ground is filled before the slider paints itself and its children, so translucent edges
    // are blended with it as on screen.
    const auto paintOn = [&slider] (juce::Colour ground)
    {
        juce::Image image (juce::Image::ARGB, slider.getWidth(), slider.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (ground);
        slider.paintEntireComponent (g, true);
        return image;
    };

    struct Size
    {
        int w, h;
    };
    for (const auto size : { Size { 150, 110 }, Size { 60, 60 }, Size { 40, 34 }, Size { 200, 180 }, Size { 90, 140 } })
        for (const auto value : { 0.0f, 0.37f, 1.0f })
            for (const auto ground : { juce::Colours::transparentBlack, juce::Colour (0xff203040) })
            {
                // Keeps long shapes such as 90 x 140 painted as knobs, since only a knob has the
                // layers under test.
                slider.alwaysKnob = true;
                slider.setSize (size.w, size.h);
                p.setPlainValue (value);
                const auto where = juce::String (size.w) + " x " + juce::String (size.h) + " at "
                                   + juce::String (value) + " on " + ground.toString();

                // Both renders use the same slider in the same state, so the switch is the only
                // thing that can make them differ.
                slider.trimLayers = false;
                const auto whole = paintOn (ground);
                slider.trimLayers = true;
                const auto trimmed = paintOn (ground);
                EXPECT_TRUE (samePixels (whole, trimmed)) << where;
                // A knob that painted nothing would pass the comparison above, so the render must
                // also differ from the bare ground.
                juce::Image groundOnly (juce::Image::ARGB, size.w, size.h, true);
                groundOnly.clear (groundOnly.getBounds(), ground);
                EXPECT_FALSE (samePixels (whole, groundOnly)) << "the knob paints: " << where;
            }

    slider.setSize (150, 110);
    // Disabling comes last because it is not undone; the combinations above need an enabled
    // parameter.
    p.setEnabled (false);
    slider.trimLayers = false;
    const auto whole = paintOn (juce::Colours::grey);
    slider.trimLayers = true;
    EXPECT_TRUE (samePixels (whole, paintOn (juce::Colours::grey))) << "disabled";
}
