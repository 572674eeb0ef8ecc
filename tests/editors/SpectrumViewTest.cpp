// The spectrum view: its sizes, the render cycle's peak hold, curve, drift, activity and non-finite values, its
// paint and its options panel, and the curve of a real tone.
#include "EditorTestSupport.h"

#include "editors/FFTGraphView.h"
#include "effects/dynamics/FFTProcessor.h"
#include "framework/CommonConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ql::test;

namespace
{
// Returns an analyser that is prepared and has its pending messages delivered, so a test doesn't
// start with a setup message still waiting.
std::unique_ptr<FFTProcessor> analyserAt (double rate)
{
    auto analyser = std::make_unique<FFTProcessor>();
    analyser->prepareToPlay (rate, 512);
    analyser->dispatchPendingMessages();
    return analyser;
}

// Feeds whole blocks of 512, so the count is rounded up: 1024 samples are two blocks, and 700
// would be two as well. The block is refilled before each call, so it doesn't matter what
// processBlock leaves in it.
void feedSine (FFTProcessor& analyser, double frequency, double rate, int samples, double amplitude = 0.5)
{
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    // The phase outlives the call, so a tone fed in several calls at the same frequency and rate
    // continues without a jump that would spread its spectrum.
    static int phase = 0;
    for (int done = 0; done < samples; done += 512)
    {
        for (int i = 0; i < 512; ++i, ++phase)
        {
            const auto v = (float)(amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * phase / rate));
            block.setSample (0, i, v);
            block.setSample (1, i, v);
        }
        analyser.processBlock (block, midi);
    }
}

// The points of the front curve that follow its leading sub-paths: (x, y) of every line end.
std::vector<juce::Point<float>> curvePoints (const juce::Path& curve)
{
    std::vector<juce::Point<float>> points;
    juce::Path::Iterator it (curve);
    // Only line ends are collected. The start of a sub-path is a different element type, so the
    // point where a curve begins is missing from the result.
    while (it.next())
        if (it.elementType == juce::Path::Iterator::lineTo)
            points.push_back ({ it.x1, it.y1 });
    return points;
}

// Finds the height of point j by its x position, j / points * image width: with 200 points on 200
// pixels, point 10 is at x = 10. NaN means that the curve has no line end there, which the
// non-finite test uses to prove that a point was left out.
float yAtPoint (const FFTGraphView& view, int j)
{
    const float x = (float)j / (float)view.getNumPoints() * (float)view.getImageWidth();
    for (auto p : curvePoints (view.getFrontCurve()))
        if (std::abs (p.x - x) < 1e-3f)
            return p.y;
    return std::numeric_limits<float>::quiet_NaN();
}

// Sets the time of the last push by hand, to now or to one second ago, so a test chooses between
// an active and an idle analyser without waiting.
void markActive (FFTProcessor& analyser, bool active)
{
    analyser.lastPushTime = juce::Time::getMillisecondCounter() - (active ? 0u : 1000u);
}
} // namespace

TEST (SpectrumView, SizesFollowTheOwner)
{
    auto analyser = analyserAt (48000.0);
    FFTGraphView view (*analyser);
    struct Case
    {
        int owner, image, points;
    };
    // The image is half the owner's width, up to 1024, and the points follow the image width
    // between 128 and 512. An owner of 100 gives 50 pixels but still 128 points; one of 3000 would
    // give 1500 pixels and is held to 1024 and 512.
    for (auto c : { Case { 100, 50, 128 }, Case { 400, 200, 200 }, Case { 3000, 1024, 512 } })
    {
        view.setSize (c.owner, 300);
        EXPECT_EQ (view.getImageWidth(), c.image) << c.owner;
        EXPECT_EQ (view.getImageHeight(), 150);
        EXPECT_EQ (view.getNumPoints(), c.points) << c.owner;
        // The render thread takes the new size at its next cycle.
        view.renderValues (std::vector<float> ((size_t)c.points, 1.0f));
        EXPECT_EQ (view.getTrailImage().getWidth(), c.image);
        EXPECT_EQ ((int)view.getHeldValues().size(), c.points);
    }
}

TEST (SpectrumView, PeakHoldFallsAQuarterPerCycle)
{
    struct Case
    {
        bool difference;
        float held, fresh, expected;
    };
    // In normal mode the held value drops by 0.25, a larger fresh value replaces it, and the
    // result stops at 0: 0.1 - 0.25 gives 0. In difference mode the value moves toward zero from
    // either side without crossing it, so -0.1 ends at 0 and -3 becomes -2.75. The value farther
    // from zero wins, which is why a fresh -5 beats 2.75.
    for (auto c : { Case { false, 5.0f, 4.0f, 4.75f }, Case { false, 5.0f, 6.0f, 6.0f }, Case { false, 0.1f, -1.0f, 0.0f },
                    Case { true, 3.0f, 1.0f, 2.75f }, Case { true, -0.1f, 0.0f, 0.0f }, Case { true, 3.0f, -5.0f, -5.0f },
                    Case { true, -3.0f, 1.0f, -2.75f } })
        EXPECT_FLOAT_EQ (FFTGraphView::holdPeak (c.held, c.fresh, c.difference), c.expected)
            << c.difference << " " << c.held << " " << c.fresh;
}

TEST (SpectrumView, CurveHeightsInBothModes)
{
    auto analyser = analyserAt (48000.0);
    FFTGraphView view (*analyser);
    view.setSize (400, 400); // image 200 x 200
    const int n = 200;
    struct Case
    {
        bool difference;
        float value, y;
    };
    // In normal mode 0 lies at 198 and 7.92 at the top, 25 pixels per unit. In difference mode 0
    // is the middle and 24 spans half the height, so 30 gives 100 - 125 = -25: the curve may leave
    // the image and isn't clipped.
    for (auto c : { Case { false, 0.0f, 198.0f }, Case { false, 7.92f, 0.0f }, Case { true, 24.0f, 0.0f },
                    Case { true, 0.0f, 100.0f }, Case { true, -24.0f, 200.0f }, Case { true, 30.0f, -25.0f } })
    {
        SCOPED_TRACE (juce::String (c.value) + (c.difference ? " difference" : " normal"));
        // Each case gets its own view, because the peak hold would otherwise carry the value of
        // one case into the next. The mode is set before the first cycle for the same reason.
        FFTGraphView fresh (*analyser);
        fresh.setSize (400, 400);
        fresh.diffMode = c.difference;
        ASSERT_TRUE (fresh.renderValues (std::vector<float> ((size_t)n, c.value)));
        // The input is flat, so a point near the left and one in the middle must have the same
        // height.
        EXPECT_NEAR (yAtPoint (fresh, 100), c.y, 1e-3f);
        EXPECT_NEAR (yAtPoint (fresh, 10), c.y, 1e-3f);
    }
}

TEST (SpectrumView, NonFiniteValuesAreNeitherHeldNorDrawn)
{
    auto analyser = analyserAt (48000.0);
    FFTGraphView view (*analyser);
    view.setSize (400, 400);
    // An owner of 400 gives 200 points on 200 pixels, so the index of a value is also its x
    // position in the curve.
    std::vector<float> values (200, 2.0f);
    values[3] = std::numeric_limits<float>::infinity();
    values[4] = std::numeric_limits<float>::quiet_NaN();
    values[5] = -std::numeric_limits<float>::infinity();
    ASSERT_TRUE (view.renderValues (values));

    // A held infinity would stay for good, since taking 0.25 off it changes nothing. Hence the
    // held values must be finite even right after bad input.
    for (float held : view.getHeldValues())
        ASSERT_TRUE (std::isfinite (held));
    for (int j : { 3, 4, 5 })
        EXPECT_TRUE (std::isnan (yAtPoint (view, j))) << "point " << j << " is left out";
    // The neighbours are joined directly: point 2 is followed by point 6.
    const auto points = curvePoints (view.getFrontCurve());
    auto at2 = std::find_if (points.begin(), points.end(), [] (auto p) { return std::abs (p.x - 2.0f) < 1e-3f; });
    ASSERT_NE (at2, points.end());
    // Both iterators are checked before the next line reads the point behind point 2.
    ASSERT_NE (at2 + 1, points.end());
    EXPECT_NEAR ((at2 + 1)->x, 6.0f, 1e-3f);

    // The next cycle with finite values draws every point again.
    ASSERT_TRUE (view.renderValues (std::vector<float> (200, 2.0f)));
    for (int j : { 3, 4, 5 })
        EXPECT_FALSE (std::isnan (yAtPoint (view, j))) << j;
}

TEST (SpectrumView, TrailDriftsOnlyFromTwoHundredPixelsOfImage)
{
    auto analyser = analyserAt (48000.0);
    // An owner of 300 has an image of 150 and stays below the limit; one of 1200 has 600 and moves
    // 3 pixels right and 3 up in a cycle.
    for (auto [owner, shift] : { std::pair { 300, 0 }, std::pair { 1200, 3 } })
    {
        SCOPED_TRACE (owner);
        FFTGraphView view (*analyser);
        view.setSize (owner, 300);
        markActive (*analyser, false); // idle: nothing new is drawn on the trail
        // The first cycle makes the view take its new size, so the trail image fetched afterwards
        // has the final dimensions.
        ASSERT_TRUE (view.renderValues (std::vector<float> ((size_t)view.getNumPoints(), 1.0f)));
        // Copying a juce::Image copies a handle, not the pixels. Clearing and marking this one
        // changes the view's own trail, and the result of the next cycle can be read from it.
        juce::Image trail = view.getTrailImage(); // shares the pixels
        trail.clear (trail.getBounds());
        trail.setPixelAt (60, 60, juce::Colours::white);
        ASSERT_TRUE (view.renderValues (std::vector<float> ((size_t)view.getNumPoints(), 1.0f)));
        EXPECT_GT (trail.getPixelAt (60 + shift, 60 - shift).getAlpha(), 200);
        // Without a shift, the old and the new place are the same pixel, which has just been found
        // lit.
        if (shift != 0)
            EXPECT_EQ (trail.getPixelAt (60, 60).getAlpha(), 0);
    }
}

TEST (SpectrumView, IdleAnalyserFadesActivityAndDesaturatesTheTrail)
{
    auto analyser = analyserAt (48000.0);
    FFTGraphView view (*analyser);
    view.setSize (300, 300); // image 150 x 150: no drift
    const std::vector<float> values (150, 3.0f);
    markActive (*analyser, true);
    // Three active cycles bring the activity to 30, the value from which the idle steps below are
    // counted.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (view.renderValues (values));
    EXPECT_FLOAT_EQ (view.getActivity(), 30.0f);
    EXPECT_TRUE (view.recentlyActive.load());

    markActive (*analyser, false);
    // An idle cycle takes 5 off, so six of them lead from 30 to 0. The seventh shows that the
    // activity stays at 0 and doesn't go negative.
    for (float expected : { 25.0f, 20.0f, 15.0f, 10.0f, 5.0f, 0.0f, 0.0f })
    {
        ASSERT_TRUE (view.renderValues (values));
        EXPECT_FLOAT_EQ (view.getActivity(), expected);
        EXPECT_FALSE (view.recentlyActive.load());
    }
    // At rest the trail only fades and loses its colour.
    juce::Image trail = view.getTrailImage();
    trail.clear (trail.getBounds());
    trail.setPixelAt (10, 100, juce::Colours::red);
    ASSERT_TRUE (view.renderValues (values));
    const auto pixel = trail.getPixelAt (10, 100);
    EXPECT_GT (pixel.getAlpha(), 200);
    // Pure red starts with a saturation of 1 and must be nearly grey after a single idle cycle,
    // while its alpha has barely dropped.
    EXPECT_LT (pixel.getSaturation(), 0.05f);
    for (int y = 0; y < trail.getHeight(); ++y)
        for (int x = 20; x < trail.getWidth(); ++x)
            ASSERT_EQ (trail.getPixelAt (x, y).getAlpha(), 0) << "nothing new drawn at " << x << ", " << y;
}

TEST (SpectrumView, AsksForASpectrumOnlyWhenAQuarterTransformWaits)
{
    auto analyser = analyserAt (48000.0);
    analyser->setFFTSize (4096);
    FFTGraphView view (*analyser);
    view.setSize (400, 400);
    // A quarter of 4096 is 1024. One block of 512 stays below it, so the cycle must return false,
    // keep the front curve and leave the waiting samples untouched.
    feedSine (*analyser, 1000.0, 48000.0, 512);
    ASSERT_LT (analyser->getNumReadySamples(), 1024);
    const int waiting = analyser->getNumReadySamples();
    EXPECT_FALSE (view.renderCycle());
    EXPECT_EQ (view.getFrontIndex(), 0);
    EXPECT_EQ (analyser->getNumReadySamples(), waiting) << "no spectrum was asked for";

    // Together with the 512 samples still waiting this makes 1536, enough for a spectrum. The
    // front index changing from 0 to 1 shows that the new curve was put in front.
    feedSine (*analyser, 1000.0, 48000.0, 1024);
    EXPECT_TRUE (view.renderCycle());
    EXPECT_EQ (view.getFrontIndex(), 1);
}

TEST (SpectrumView, SmallOwnerPaintsNothing)
{
    auto analyser = analyserAt (48000.0);
    FFTGraphView view (*analyser);
    view.setSize (49, 300);
    // The analyser is active and the values are high, so an empty picture can come only from the
    // small width, not from having nothing to show.
    markActive (*analyser, true);
    ASSERT_TRUE (view.renderValues (std::vector<float> ((size_t)view.getNumPoints(), 4.0f)));
    juce::Image image (juce::Image::ARGB, 49, 300, true);
    {
        // The Graphics object lives in its own block so that it is gone, and its drawing finished,
        // before the pixels are read.
        juce::Graphics g (image);
        view.paint (g);
    }
    EXPECT_TRUE (fullyTransparent (image));

    view.setSize (100, 300);
    ASSERT_TRUE (view.renderValues (std::vector<float> ((size_t)view.getNumPoints(), 4.0f)));
    juce::Image wide (juce::Image::ARGB, 100, 300, true);
    {
        juce::Graphics g (wide);
        view.paint (g);
    }
    EXPECT_FALSE (fullyTransparent (wide));
}

TEST (SpectrumView, OptionsSetTheLengthAndReportTypeAndColour)
{
    EditorShowing showing;
    auto analyser = analyserAt (48000.0);
    analyser->setFFTSize (1024);
    FFTGraphView view (*analyser);
    auto& options = view.options;
    EXPECT_EQ (options.type, 0);
    EXPECT_EQ (options.colour, 0);
    EXPECT_EQ (options.length, 0);

    std::vector<std::pair<int, int>> calls;
    // The handler is called directly, so no mouse or window is involved. 100 ms at 48 kHz are 4800
    // samples, more than 4096, and the length becomes the next power of two, 8192.
    options.mediumButton.onClick();
    EXPECT_EQ (analyser->fftSize.load(), 8192) << "100 ms at 48 kHz";
    EXPECT_EQ (options.length, 1);

    // onOptionChange is still empty here, and calling an empty std::function throws, so the click
    // has to change the selection without calling it.
    options.diffButton.onClick();
    EXPECT_EQ (options.type, 2) << "no handler: only the selection";

    options.onOptionChange = [&] (int type, int colour) { calls.emplace_back (type, colour); };
    options.mediumButton.onClick();
    EXPECT_TRUE (calls.empty()) << "the length row tells nobody";
    options.highlightButton.onClick();
    options.diffButton.onClick();
    ASSERT_EQ (calls.size(), 2u);
    // A report carries both selections: the second call has the type from the diff button together
    // with the colour chosen by the click before it.
    EXPECT_EQ (calls[1], std::make_pair (2, 2));
}

TEST (SpectrumView, ToneCurvePeaksAtItsMelPosition)
{
    auto analyser = analyserAt (48000.0);
    FFTGraphView view (*analyser);
    view.setSize (720, 400);
    // The render thread starts from the message loop.
    ASSERT_TRUE (pumpUntil ([&] { return view.isThreadRunning(); }));
    // The index is noted before feeding, so a change proves that the render thread finished a
    // curve after this point.
    const int before = view.getFrontIndex();
    ASSERT_TRUE (pumpUntil ([&] {
        // More tone is fed on every poll, because the render thread takes samples away at its own
        // pace and a single feed might not be enough.
        feedSine (*analyser, 1000.0, 48000.0, 1024);
        return view.getFrontIndex() != before;
    }));

    juce::Image image (juce::Image::ARGB, 720, 400, true);
    {
        juce::Graphics g (image);
        view.paint (g);
    }
    // Rows are searched from the top down, so the first lit pixel belongs to the highest part of
    // the curve. The outer condition ends the search once it is found.
    int topX = -1;
    for (int y = 0; y < 400 && topX < 0; ++y)
        for (int x = 0; x < 720; ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
            {
                topX = x;
                break;
            }
    EXPECT_NEAR (melFrequencyRange.convertTo0to1 (1000.0f), 0.537f, 0.002f);
    // 0.537 * 720 is about 387. The margin of 14 pixels leaves room for the width of the peak,
    // whose leftmost pixel in the top row is the one found.
    EXPECT_NEAR (topX, 387, 14);
}
