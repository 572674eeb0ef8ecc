// The transfer-curve views keep their curve outlines between frames and fade their trail through their own resampler:
// every frame must give the pixels that building the curve anew and fading the trail through JUCE give, over sizes,
// queue counts, curve settings and scaled contexts.
#include "EditorTestSupport.h"

#include "editors/TaviskCurveGraph.h"
#include "editors/TaviskUI.h"
#include "editors/TransferCurve.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/TaviskAP.h"
#include "framework/MidiParam.h"
#include "ui/ImageDifference.h"
#include "ui/ShrinkingTrail.h"

#include <functional>

using namespace ql::test;

namespace
{
// A component painted into an image through a context scaled by `scale`.
juce::Image renderScaled (juce::Component& c, float scale)
{
    // The image grows with the scale, so a scaled context isn't cut off: 392 x 278 at 1.5 gives
    // 588 x 417.
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) c.getWidth() * scale),
                       juce::roundToInt ((float) c.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    c.paintEntireComponent (g, true);
    return image;
}

// Guards the comparisons against passing for the wrong reason, since two empty images are equal
// too.
int countLitPixels (const juce::Image& image)
{
    int lit = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            lit += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    return lit;
}
} // namespace

TEST (TrailPicture, ShrinkingTrailGivesJucesPixels)
{
    // Dots, soft edges, a full-height strip at each side and an opaque block at the image's edges, over sizes and
    // shrink centres that put the resampled area's edges at fractions of a pixel.
    for (const auto size : { juce::Point<int> (392, 278), juce::Point<int> (300, 300), juce::Point<int> (731, 333),
                             juce::Point<int> (31, 40) })
    {
        // The seed is the width, so a size gets the same picture in each run and a failure can be
        // repeated.
        juce::Random random (size.x);
        juce::Image oursFrom (juce::Image::ARGB, size.x, size.y, true), oursInto (juce::Image::ARGB, size.x, size.y, true);
        {
            juce::Graphics g (oursFrom);
            for (int i = 0; i < 40; ++i)
            {
                g.setColour (juce::Colour (random.nextInt()).withAlpha (random.nextFloat()));
                g.fillEllipse (random.nextFloat() * (float) size.x, random.nextFloat() * (float) size.y, 4.5f, 4.5f);
            }
            g.setColour (juce::Colours::gold.withAlpha (0.7f));
            g.fillRect (0.0f, 0.0f, 4.0f, (float) size.y);
            g.fillRect ((float) size.x - 4.0f, 0.0f, 4.0f, (float) size.y);
            g.setColour (juce::Colours::white);
            g.fillRect (0, size.y - 3, 9, 3);
        }
        // createCopy makes separate pixels. A plain copy of a juce::Image would share them, and
        // both fades would then work on the same picture.
        auto theirsFrom = oursFrom.createCopy(), theirsInto = oursInto.createCopy();
        // One object serves all twelve steps of a size, across both centres, so whatever it keeps
        // from one call must not spoil the next when the centre changes.
        ShrinkingTrail trail;
        for (const auto centre : { juce::Point<float> (0.5f, 0.9f), juce::Point<float> (0.37f, 0.13f) })
            for (int step = 0; step < 6; ++step)
            {
                // Shrinking by 0.995 about the centre moves the edges by fractions of a pixel: at
                // a width of 392 and a centre of 196, the left edge goes to 0.98 and the right one
                // to 391.02. These partly covered edges are where two resamplers are most likely
                // to differ.
                const auto shrink = juce::AffineTransform::scale (0.995f, 0.995f, (float) size.x * centre.x,
                                                                  (float) size.y * centre.y);
                trail.fadeInto (oursFrom, oursInto, 0.9f, shrink);
                ShrinkingTrail::fadeIntoDirectly (theirsFrom, theirsInto, 0.9f, shrink);
                // The source is compared as well as the target, because it is drawn into again
                // after the swap and a difference there would reach later steps.
                EXPECT_EQ (firstDifference (oursFrom, theirsFrom), "") << size.x << ", step " << step;
                EXPECT_EQ (firstDifference (oursInto, theirsInto), "") << size.x << ", step " << step;
                // The result becomes the source of the next step, so errors add up instead of
                // being wiped out. After twelve fades by 0.9 about 28 % of the opacity is left,
                // enough for the count below to find lit pixels.
                std::swap (oursFrom, oursInto);
                std::swap (theirsFrom, theirsInto);
            }
        EXPECT_GT (countLitPixels (oursFrom), 0) << size.x;
    }
}

TEST (TrailPicture, TransferCurveKeepsItsCurveAndTrailToTheSamePixels)
{
    EditorShowing showing;
    for (const auto size : { juce::Point<int> (392, 278), juce::Point<int> (300, 300), juce::Point<int> (731, 520) })
    {
        // Each view has a processor of its own with its own queues, so one view reading its input
        // can't take values away from the other. They are declared before the views and so outlive
        // them.
        std::unique_ptr<CompressorProcessor> compressors[2] = { std::make_unique<CompressorProcessor>(),
                                                                std::make_unique<CompressorProcessor>() };
        TransferCurve kept (compressors[0].get()), direct (compressors[1].get());
        // This view is the reference that builds its curve anew; the other one has to match it
        // while reusing its outline.
        direct.keepCurve = false;
        OnScreen keptScreen (kept, { 100, 100, size.x, size.y }), directScreen (direct, { 100, 100, size.x, size.y });

        // A setting goes to both processors between two frames, so the pictures can differ only
        // through a kept curve that missed the change.
        const auto setBoth = [&] (int index, float plain)
        {
            for (auto& c : compressors)
                c->params[index]->setPlainValue (plain);
        };
        juce::Random random (size.y);
        const auto feed = [&] (int n)
        {
            for (int i = 0; i < n; ++i)
            {
                // The random numbers are drawn once and pushed to both, and the output is a
                // fraction of the input, so it isn't larger than the input.
                const auto in = random.nextFloat(), out = random.nextFloat() * in;
                for (auto& c : compressors)
                {
                    c->curveInQueue->push (in);
                    c->curveOutQueue->push (out);
                }
            }
        };

        for (int f = 0; f < 30; ++f)
        {
            // The number of new values changes from frame to frame, including none: frame 0 feeds
            // 0, frame 1 feeds 5 and frame 4 feeds 20 % 19 = 1. Frame 12 sends a burst of 700 to
            // cover a queue that fills far faster than usual.
            feed (f == 12 ? 700 : (f * 5) % 19);
            // The threshold, ratio, knee and mode change in separate frames, with unchanged frames
            // between them. A kept curve that ignores one of them shows up in that very frame, and
            // the frames between exercise its reuse.
            if (f == 5)
                setBoth (CompressorProcessor::thresholdIndex, -30.0f);
            if (f == 8)
                setBoth (CompressorProcessor::ratioIndex, 0.8f);
            if (f == 10)
                setBoth (CompressorProcessor::kneeIndex, 0.5f);
            if (f == 14)
                for (auto& c : compressors)
                    c->setCompressorMode (1);
            // One frame is painted at 1.5 and the next at 1 again, so an outline kept for one
            // scale must not be used for the other, in both directions.
            const auto scale = f == 20 ? 1.5f : 1.0f;
            const auto ours = renderScaled (kept, scale);
            const auto theirs = renderScaled (direct, scale);
            EXPECT_EQ (firstDifference (ours, theirs), "") << size.x << ", frame " << f;
        }
        // The trail holds dots by now: the comparison covered the resampling, not two empty images.
        EXPECT_GT (countLitPixels (kept.trailImages[0]), size.x) << size.x;
    }
}

TEST (TrailPicture, TaviskCurveGraphKeepsItsOutlinesAndTrailToTheSamePixels)
{
    EditorShowing showing;
    for (const auto size : { juce::Point<int> (424, 334), juce::Point<int> (600, 330) })
    {
        std::unique_ptr<TaviskAP> taviskPair[2] = { std::make_unique<TaviskAP>(), std::make_unique<TaviskAP>() };
        for (auto& t : taviskPair)
        {
            t->setRateAndBufferSizeDetails (48000.0, 512);
            t->prepareToPlay (48000.0, 512);
            // Morphing is switched on both in the saved state and on the parameter, and set
            // halfway, so that the later move to 0.25 changes the curve.
            TaviskUI::setStateProperty (*t, "morphEnabled", true);
            auto& morph = *t->params[TaviskAP::morphIndex];
            morph.setEnabled (true);
            morph.setNormalisedValue (0.5f, false, 0.0);
        }
        CurveGraph kept (*taviskPair[0]), direct (*taviskPair[1]);
        // Turns the reuse off in the reference graph, as in the test above.
        direct.keepOutlines = false;
        // The sheen follows the screen position: both at the same place.
        OnScreen keptScreen (kept, { 100, 100, size.x, size.y }), directScreen (direct, { 100, 100, size.x, size.y });
        CurveGraph* graphs[] = { &kept, &direct };

        juce::Random random (size.x);
        const auto feed = [&] (int n)
        {
            for (int i = 0; i < n; ++i)
            {
                // Here the two values are independent, so the output may lie above the input and
                // the dots can reach both sides of the diagonal.
                const auto in = random.nextFloat(), out = random.nextFloat();
                for (auto& t : taviskPair)
                {
                    t->envelopeTrace->push (in);
                    t->outputTrace->push (out);
                }
            }
        };

        for (int f = 0; f < 24; ++f)
        {
            // Between 0 and 60 values arrive per frame, for example 11 in frame 1 and 66 % 61 = 5
            // in frame 6, with a burst of 700 in frame 9.
            feed (f == 9 ? 700 : (f * 11) % 61);
            if (f == 4) // a new point, as a double-click leaves it
                for (auto* g : graphs)
                    g->mouseDoubleClick (mouseAt (*g, { 0.5f * (float) size.x, 0.3f * (float) size.y },
                                                  { 0.5f * (float) size.x, 0.3f * (float) size.y }));
            // The bank is changed on the graphs themselves, whereas the morph in frame 12 is
            // changed on the processors. Kept outlines must notice a change from either side.
            if (f == 7)
                for (auto* g : graphs)
                    g->setBank (1);
            if (f == 12)
                for (auto& t : taviskPair)
                    t->params[TaviskAP::morphIndex]->setNormalisedValue (0.25f, false, 0.0);
            // The scaled frame comes after the new point, the bank and the morph have changed, so
            // the outlines are tested at another scale in their edited form.
            const auto scale = f == 15 ? 1.5f : 1.0f;
            const auto ours = renderScaled (kept, scale);
            const auto theirs = renderScaled (direct, scale);
            EXPECT_EQ (firstDifference (ours, theirs), "") << size.x << ", frame " << f;
        }
        EXPECT_GT (countLitPixels (kept.traceImage), size.x) << size.x;
    }
}
