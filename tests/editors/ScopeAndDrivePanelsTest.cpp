// The oscilloscope, the audio visualiser's panel and the overdrive's panel: the scope's ring, line and colours,
// the panels' layouts, and each panel reached through its effect's rack row.
#include "EditorTestSupport.h"
#include "PanelRowSupport.h"

#include "editors/AudioVisualUI.h"
#include "editors/OscScope.h"
#include "editors/OverdriveUI.h"
#include "editors/TransferCurve.h"
#include "effects/time/AudioVisualAP.h"
#include "effects/time/OverdriveProcessor.h"
#include "framework/ChannelStrip.h"
#include "ui/SharedDrawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ql::test;

namespace
{
// Puts samples straight into queue 0 of the output strip, where the scope picks them up, so a test
// knows exactly what arrives without running the effect.
void push (InternalPlugin& p, const std::vector<float>& samples)
{
    auto queue = p.getOutputStrip().getMeterQueue (0);
    queue->pushSamples (samples.data(), (int)samples.size());
}

// The mean row of the drawn line in column x of the scope's newest image.
float lineRow (const OscScope& scope, int x)
{
    // After a paint the image drawn into is the one the next paint fades.
    for (int index : { 0, 1 })
    {
        // Image 0 is tried first and image 1 only when that column of image 0 is blank, so this
        // suits a scope painted once since it was made, with strokes in one image alone.
        const auto& image = scope.getImage (index);
        float sum = 0.0f, weight = 0.0f;
        for (int y = 0; y < image.getHeight(); ++y)
        {
            const float a = image.getPixelAt (x, y).getFloatAlpha();
            // Weighting rows by alpha puts the result at the middle of a soft-edged stroke: equal
            // alpha at rows 49 and 51 gives 50.
            sum += a * (float)y;
            weight += a;
        }
        if (weight > 0.0f)
            return sum / weight;
    }
    // No real row is negative, so -1 tells a caller that the column is blank in both images.
    return -1.0f;
}

// Calls the component's own paint directly, without its children. For the scope each call is one
// frame that takes in the queued samples; the target image is thrown away, since the tests read
// the scope's ring and images instead. The component needs a size first.
void paintOnce (juce::Component& c)
{
    juce::Image target (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (target);
    c.paint (g);
}
} // namespace

TEST (OscScope, KeepsTheNewestThousandSamples)
{
    EditorShowing showing;
    OverdriveProcessor processor;
    // The queue must hold the whole burst of 5000, so that the dropping of older samples is the
    // scope's doing and not the queue's.
    processor.getOutputStrip().getMeterQueue (0)->setSize (8192);
    OscScope scope (&processor);
    scope.setSize (500, 100);
    std::vector<float> burst (5000);
    for (size_t i = 0; i < burst.size(); ++i)
        burst[i] = (float)i / 5000.0f;
    push (processor, burst);
    paintOnce (scope);
    const auto& ring = scope.getRing();
    // The write index points at the oldest sample, so reading starts there and wraps at 1000. Of
    // the 5000 pushed, i = 0 must be number 4000 (0.8) and i = 999 number 4999 (0.9998).
    for (int i = 0; i < 1000; ++i)
        ASSERT_FLOAT_EQ (ring[(scope.getWriteIndex() + i) % 1000], (float)(4000 + i) / 5000.0f) << i;
    // One paint empties the queue, including the samples too old to be kept.
    EXPECT_EQ (processor.getOutputStrip().getMeterQueue (0)->getNumReady(), 0);
}

TEST (OscScope, PositiveSamplesAreDrawnBelowTheMiddle)
{
    EditorShowing showing;
    struct Case
    {
        float sample, row;
    };
    for (auto c : { Case { 1.0f, 82.1f }, Case { -1.0f, 17.9f }, Case { 0.0f, 50.0f } })
    {
        SCOPED_TRACE (c.sample);
        OverdriveProcessor processor;
        OscScope scope (&processor);
        scope.setSize (500, 100);
        // A thousand equal samples fill the ring, so the line is level and any column away from
        // the ends would serve for the reading.
        push (processor, std::vector<float> (1000, c.sample));
        paintOnce (scope);
        EXPECT_NEAR (lineRow (scope, 250), c.row, 1.0f);
    }
}

TEST (OscScope, SilenceNoProcessorAndNonFiniteSamplesDrawAFlatLine)
{
    EditorShowing showing;
    OscScope none (nullptr);
    none.setSize (500, 100);
    paintOnce (none);
    EXPECT_NEAR (lineRow (none, 250), 50.0f, 1.0f);

    OverdriveProcessor processor;
    OscScope scope (&processor);
    scope.setSize (500, 100);
    push (processor, { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(), 0.5f });
    paintOnce (scope);
    // A fresh scope writes from index 0, so the four samples sit in the first four places. The
    // non-finite ones are stored as 0 while the finite one beside them is kept.
    EXPECT_EQ (scope.getRing()[0], 0.0f);
    EXPECT_EQ (scope.getRing()[1], 0.0f);
    EXPECT_EQ (scope.getRing()[2], 0.0f);
    EXPECT_EQ (scope.getRing()[3], 0.5f);
    EXPECT_GE (lineRow (scope, 100), 0.0f) << "a line is drawn";
}

TEST (OscScope, LevelColoursTheLine)
{
    const auto text = juce::Colour (0xff40a0ff);
    const auto loud = OscScope::centreColour (text, 1.0f);
    EXPECT_NEAR (loud.getBrightness(), 1.0f, 0.01f);
    EXPECT_NEAR (loud.getSaturation(), 1.0f, 0.01f);
    // The hue is turned by a fifth of the circle at full level: this blue's 0.58 becomes about
    // 0.78.
    EXPECT_NEAR (loud.getHue(), text.withRotatedHue (0.2f).getHue(), 0.01f);
    const auto quiet = OscScope::centreColour (text, 0.0f);
    EXPECT_NEAR (quiet.getBrightness(), 0.5f, 0.01f);
    EXPECT_NEAR (quiet.getSaturation(), 0.1f, 0.01f);
}

TEST (OscScope, ImagesFollowTheSizeFromFiftyPixels)
{
    OscScope scope (nullptr);
    // A width of 40 is too small to follow, however tall the scope is, so the images keep their
    // starting size of 500 x 100.
    scope.setSize (40, 300);
    EXPECT_EQ (scope.getImage (0).getBounds(), juce::Rectangle<int> (0, 0, 500, 100));
    scope.setSize (280, 142);
    EXPECT_EQ (scope.getImage (0).getBounds(), juce::Rectangle<int> (0, 0, 280, 142));
    EXPECT_EQ (scope.getImage (1).getBounds(), juce::Rectangle<int> (0, 0, 280, 142));
    const auto sprite = sharedGlowImage();
    EXPECT_EQ (sprite.getBounds(), juce::Rectangle<int> (0, 0, 128, 128));
    // A single-channel image holds only alpha, so the sprite carries a shape and no colour of its
    // own.
    EXPECT_TRUE (sprite.isSingleChannel());
    EXPECT_EQ (sprite.getPixelAt (64, 64).getAlpha(), 255) << "the innermost rectangle is opaque";
    EXPECT_LT (sprite.getPixelAt (1, 64).getAlpha(), 10);
}

TEST (AudioVisualPanel, Layout)
{
    EditorShowing showing;
    AudioVisualAP processor;
    AudioVisualUI panel (&processor);
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 600, 300));
    EXPECT_TRUE ((bool)panel.getProperties()["miniview"]);
    EXPECT_EQ (panel.viewSelector.getSelectedId(), 1);
    EXPECT_FALSE (panel.spectrogram->isVisible()) << "never together with the scope";
    panel.setSize (200, 100);
    // The selector is centred across the top: (200 - 60) / 2 = 70.
    EXPECT_EQ (panel.viewSelector.getBounds(), juce::Rectangle<int> (70, 4, 60, 17));
    EXPECT_EQ (panel.spectrum.getImageWidth(), 100);
    EXPECT_EQ (panel.spectrum.getImageHeight(), 50);
    // The scope and the spectrogram share the whole panel, which is why only one may be visible at
    // a time.
    EXPECT_EQ (panel.scope.getBounds(), panel.getLocalBounds());
    EXPECT_EQ (panel.spectrogram->getBounds(), panel.getLocalBounds());
}

// The selector's ids are 1 for the scope, 2 for the spectrum and 3 for the history, which the
// spectrogram component shows.
TEST (AudioVisualPanel, SelectorSwitchesBetweenScopeSpectrumAndHistory)
{
    edtest::PanelRow row (AudioVisualAP::typeId);
    auto* panel = row.panel<AudioVisualUI>();
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return panel->isReadyToPaint(); }));
    panel->updateViews();
    EXPECT_TRUE (panel->scope.isVisible());
    EXPECT_FALSE (panel->spectrogram->isVisible());
    const auto scopeShot = render (*panel);

    // The synchronous notification runs the panel's handler inside this call, so visibility can be
    // checked at once without pumping messages.
    panel->viewSelector.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_FALSE (panel->scope.isVisible());
    EXPECT_TRUE (panel->spectrogram->isVisible());
    const auto historyShot = render (*panel);
    EXPECT_FALSE (samePixels (scopeShot, historyShot));

    // For the spectrum both child components have to be hidden.
    panel->viewSelector.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FALSE (panel->scope.isVisible());
    EXPECT_FALSE (panel->spectrogram->isVisible());
}

TEST (OverdrivePanel, Layout)
{
    EditorShowing showing;
    OverdriveProcessor processor;
    OverdriveUI panel (&processor);
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 700, 220));
    ASSERT_EQ (panel.sliders.size(), 15u);
    using R = juce::Rectangle<int>;
    EXPECT_EQ (panel.scope.getBounds(), R (24, 12, 280, 142));
    // Knobs 3 to 7 stand in a row under the scope. Each is 53 wide, and after the first they step
    // by 54, so the last ends at 303, within the scope's right edge of 304.
    const int xs[] = { 24, 88, 142, 196, 250 };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (panel.sliders[(size_t)(3 + i)]->getBounds(), R (xs[i], 158, 53, 62)) << 3 + i;
        EXPECT_TRUE (panel.sliders[(size_t)(3 + i)]->alwaysKnob);
    }
    EXPECT_EQ (panel.sliders[2]->getBounds(), R (0, 0, 20, 220));
    ASSERT_NE (panel.equaliserPanel, nullptr);
    EXPECT_EQ (panel.equaliserPanel->getBounds(), R (308, 12, 140, 203));
    EXPECT_EQ (panel.transferCurve->getBounds(), R (472, 12, 188, 188));
    EXPECT_NE (dynamic_cast<TransferCurve*> (panel.transferCurve.get()), nullptr);
    // Sliders 12 and 14 stand left and right of the curve at its full height of 188, and 13 lies
    // directly beneath it at 12 + 188 = 200.
    EXPECT_EQ (panel.sliders[12]->getBounds(), R (455, 12, 15, 188));
    EXPECT_EQ (panel.sliders[13]->getBounds(), R (472, 200, 188, 15));
    EXPECT_EQ (panel.sliders[14]->getBounds(), R (665, 12, 15, 188));
    EXPECT_EQ (panel.sliders[1]->getBounds(), R (682, 12, 15, 188));
    // These five exist in the list, so indices still match, but the panel gives them no place.
    for (int i : { 0, 8, 9, 10, 11 })
        EXPECT_TRUE (panel.sliders[(size_t)i]->getBounds().isEmpty()) << i;
}

TEST (OverdrivePanel, ReachedFromTheRackRowAndItsScopeShowsTheOutput)
{
    edtest::PanelRow row (OverdriveProcessor::typeId);
    auto* panel = row.panel<OverdriveUI>();
    ASSERT_NE (panel, nullptr);
    auto* processor = dynamic_cast<OverdriveProcessor*> (row.processor());
    ASSERT_EQ (panel->processor, processor);
    EXPECT_TRUE (panel->scope.isShowing());

    // Audio through the effect reaches the scope's ring.
    processor->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    const auto queue = processor->getOutputStrip().getMeterQueue (0);
    for (int b = 0; b < 4; ++b)
    {
        // The sample number runs on across blocks (block 1 starts at 512), so the sine has no jump
        // at a block edge.
        for (int i = 0; i < 512; ++i)
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, i, 0.5f * std::sin (0.05f * (float)(b * 512 + i)));
        processor->processBlock (block, midi);
    }
    // No messages are pumped after the processing, so the samples are still queued for the paint
    // below.
    ASSERT_GT (queue->getNumReady(), 0);
    paintOnce (panel->scope);
    float largest = 0.0f;
    for (float v : panel->scope.getRing())
        largest = juce::jmax (largest, std::abs (v));
    // The bound is far below the 0.5 input because the overdrive may change the level; it shows
    // only that signal arrived.
    EXPECT_GT (largest, 0.01f);
}
