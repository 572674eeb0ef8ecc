// The drawing shortcuts of the animated views against the renderer's own operations, pixel for pixel: the
// mirrored vertical stretch against drawImageTransformed, the gradient layer against a gradient fill, the edge
// fade's kept layer against the fade as a component effect, and the kept shapes, outlines, gradients and graph
// curves against the Graphics calls that build theirs anew, and the image blend against drawImageAt.
#include "ImageDifference.h"
#include "UiTestSupport.h"

#include "support/AllocationCounter.h"
#include "support/NullGraphicsContext.h"
#include "ui/BlendLayers.h"
#include "ui/EdgeFadeFilter.h"
#include "ui/GradientLayer.h"
#include "ui/KeptEdgeTable.h"
#include "ui/KeptShapes.h"
#include "ui/MirroredStretch.h"
#include "ui/SharedDrawing.h"
#include "ui/StrokeOutline.h"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace
{
using ql::test::firstDifference;

// Random pixels, premultiplied as an ARGB image holds them; every fourth one translucent when asked.
juce::Image noiseImage (int w, int h, int seed, bool translucent)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    // The seed fixes the picture, so a failing case gives the same pixels on the next run.
    juce::Random random (seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto alpha =
                translucent && random.nextInt (4) == 0 ? (juce::uint8)random.nextInt (256) : (juce::uint8)255;
            image.setPixelAt (x, y,
                              juce::Colour ((juce::uint8)random.nextInt (256), (juce::uint8)random.nextInt (256),
                                            (juce::uint8)random.nextInt (256), alpha));
        }
    return image;
}
} // namespace

TEST (MirroredStretch, GivesTheRenderersPixelsForBothHalves)
{
    struct Case
    {
        int w, h;
        bool translucent;
        juce::Rectangle<int> area; // empty: the whole destination
    };
    const Case cases[] = {
        {1100, 185, false, {}},
        {1100, 400, false, {}},
        {1200, 200, true, {}},
        {7, 5, true, {}},
        {300, 2, true, {}},
        {64, 3, false, {}},
        {33, 97, true, {}},
        {1, 9, true, {}},
        {1100, 185, true, {270, 60, 200, 100}},
        {500, 301, false, {0, 150, 500, 3}},
    };
    // One object serves all the cases, so whatever it keeps from one size must not show in the
    // next.
    MirroredStretch mirror;
    int seed = 1;
    for (const auto& c : cases)
    {
        const auto label = std::to_string (c.w) + " x " + std::to_string (c.h);
        const auto source = noiseImage (c.w, c.h, seed++, c.translucent);
        const auto background = noiseImage (c.w, c.h, seed++, c.translucent);
        const auto area = c.area.isEmpty() ? juce::Rectangle<int> (c.w, c.h) : c.area;

        auto expected = background.createCopy();
        {
            juce::Graphics g (expected);
            g.reduceClipRegion (area);
            // The height is halved with integer division: for 185 rows the upper half takes rows 0
            // to 91. The flip maps y to 184 - y, so the mirrored half takes rows 92 to 183 and row
            // 184 stays as it was. For an even height such as 400, both halves cover row 199 and
            // row 399 is left over.
            const auto toTop = juce::AffineTransform::scale (1.0f, (float)(c.h / 2) / (float)c.h);
            g.drawImageTransformed (source, toTop);
            g.drawImageTransformed (source, toTop.followedBy (juce::AffineTransform::verticalFlip ((float)(c.h - 1))));
        }
        auto ours = background.createCopy();
        // draw reports by its result whether it did the work; on false the pixels would mean
        // nothing, hence the assertion.
        ASSERT_TRUE (mirror.draw (ours, source, c.h / 2, area)) << label;
        EXPECT_EQ (firstDifference (ours, expected), "") << label;

        // Over an opaque fill of the area: the rows the halves cover are left to them, translucent source
        // pixels going over the fill's colour, and the rest filled.
        const auto fill = juce::Colour (0xff20303a).withRotatedHue (0.1f * (float) seed);
        auto filled = background.createCopy();
        {
            juce::Graphics g (filled);
            g.reduceClipRegion (area);
            g.fillAll (fill);
            const auto toTop = juce::AffineTransform::scale (1.0f, (float)(c.h / 2) / (float)c.h);
            g.drawImageTransformed (source, toTop);
            g.drawImageTransformed (source, toTop.followedBy (juce::AffineTransform::verticalFlip ((float)(c.h - 1))));
        }
        // Each row of the area is told of once, when it already holds its last pixels.
        auto oursOverFill = background.createCopy();
        std::vector<int> told ((size_t) c.h, 0);
        int toldEarly = 0;
        // Compares the row with the finished picture at the moment of the call. A row that both
        // halves cover, such as 199 of 400, may only be told of after the second one has gone over
        // it.
        const auto rowDone = [&] (int y)
        {
            ++told[(size_t) y];
            for (int x = area.getX(); x < area.getRight(); ++x)
                toldEarly += oursOverFill.getPixelAt (x, y) != filled.getPixelAt (x, y) ? 1 : 0;
        };
        ASSERT_TRUE (mirror.draw (oursOverFill, source, c.h / 2, area, fill.getPixelARGB(), rowDone)) << label;
        EXPECT_EQ (firstDifference (oursOverFill, filled), "") << label << " over a fill";
        EXPECT_EQ (toldEarly, 0) << label;
        // Rows outside the area must not be told of at all.
        for (int y = 0; y < c.h; ++y)
            EXPECT_EQ (told[(size_t) y], y >= area.getY() && y < area.getBottom() ? 1 : 0) << label << ", row " << y;
    }

    // Images of other widths or formats are left to the renderer.
    auto narrow = noiseImage (10, 10, 99, false);
    EXPECT_FALSE (mirror.draw (narrow, noiseImage (12, 10, 98, false), 5, narrow.getBounds()));
    juce::Image rgb (juce::Image::RGB, 10, 10, true);
    EXPECT_FALSE (mirror.draw (rgb, noiseImage (10, 10, 97, false), 5, rgb.getBounds()));
}

TEST (GradientLayer, BlitsTheFillsPixelsAndRendersOnlyOnChange)
{
    const auto base = juce::Colour (0xff3a6ea5);
    juce::ColourGradient radial (base.withAlpha (0.05f), 300.0f, -40.0f, juce::Colours::black.withAlpha (0.05f), 700.0f,
                                 360.0f, true);
    radial.addColour (0.4, base.withAlpha (0.0f).withRotatedHue (0.1f));
    radial.addColour (0.6, base.withAlpha (0.0f).withRotatedHue (0.15f));
    juce::ColourGradient linear (juce::Colours::red.withAlpha (0.5f), 0.0f, 0.0f, juce::Colours::blue, 0.0f, 90.0f,
                                 false);

    struct Case
    {
        const char* name;
        const juce::ColourGradient* gradient;
        int w, h;
        int renders; // after this step
    };
    // The counts are running totals: a new size or a new gradient adds one render, a repeated step
    // adds none. Going back to the radial gradient costs a fourth render, so only the latest layer
    // is kept.
    const Case steps[] = {
        {"radial", &radial, 1100, 185, 1},       {"same again", &radial, 1100, 185, 1},
        {"resized", &radial, 1100, 400, 2},      {"linear", &linear, 1100, 400, 3},
        {"linear again", &linear, 1100, 400, 3}, {"radial back", &radial, 1100, 400, 4},
    };
    // Shared by the steps, since both the count and the reuse depend on what the step before left
    // behind.
    GradientLayer layer;
    int seed = 5;
    for (const auto& step : steps)
    {
        // A translucent background shows whether the layer is blended as the fill is, and not just
        // copied over it.
        const auto background = noiseImage (step.w, step.h, seed++, true);
        auto expected = background.createCopy();
        {
            juce::Graphics g (expected);
            g.setGradientFill (*step.gradient);
            g.fillAll();
        }
        auto ours = background.createCopy();
        {
            juce::Graphics g (ours);
            layer.fill (g, *step.gradient, step.w, step.h);
        }
        EXPECT_EQ (firstDifference (ours, expected), "") << step.name;
        EXPECT_EQ (layer.getNumRenders(), step.renders) << step.name;
    }
}

// Random translucent pixels over random ones, as drawImageAt lays them, in whole and clipped areas, with widths
// that leave pixels past the last group of four.
TEST (BlendOver, GivesDrawImageAtsPixels)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> area;
    };
    // Width 7 leaves three pixels after a group of four, and 301 leaves one. The area from (-10,
    // -4) reaches past all four sides and has to be clipped, the one at (49, 9) keeps a single
    // pixel, and the one at x 60 lies outside a width of 50: nothing changes, yet the call still
    // returns true.
    const Case cases[] = {
        {1100, 40, {0, 0, 1100, 40}}, {7, 5, {0, 0, 7, 5}}, {333, 21, {3, 2, 301, 17}},
        {64, 16, {-10, -4, 500, 500}}, {50, 10, {49, 9, 5, 5}}, {50, 10, {60, 0, 5, 5}},
    };
    int seed = 11;
    for (const auto& c : cases)
    {
        const auto under = noiseImage (c.w, c.h, seed++, true);
        auto over = noiseImage (c.w, c.h, seed++, true);
        // Fully clear and fully opaque pixels too.
        over.setPixelAt (0, 0, juce::Colours::transparentBlack);
        over.setPixelAt (c.w - 1, c.h - 1, juce::Colours::white);

        auto expected = under.createCopy();
        {
            juce::Graphics g (expected);
            g.reduceClipRegion (c.area);
            g.drawImageAt (over, 0, 0);
        }
        auto blended = under.createCopy();
        EXPECT_TRUE (blendOver (blended, over, c.area));
        EXPECT_EQ (firstDifference (blended, expected), "") << c.w << " x " << c.h << " in " << c.area.toString();
    }
}

// Paintings whose drawings overlap in every way a view's overlay does (translucent strips, lines on fractional
// rows, texts over both, opaque and gradient fills, state changes and clips inside the painting), laid from their
// kept layers over random pixels: the pixels painting them straight gives, over the whole area and inside parts of
// it, with widths that leave pixels past the last group of four.
TEST (BlendLayers, GiveThePaintingsPixelsOverAnyPixels)
{
    using Paint = std::function<void (juce::Graphics&)>;
    struct Case
    {
        const char* name;
        int w, h;
        Paint paint;
        int leastDepth; // layers the overlaps must take at least
    };
    // Every third line is stronger than the two after it. The last one lies at 3.3 + 23 x 2.7 =
    // 65.4, inside the 70 rows of the shortest painting that uses them.
    const auto lines = [] (juce::Graphics& g, float width)
    {
        KeptShapes shapes;
        for (int i = 0; i < 24; ++i)
        {
            g.setColour (juce::Colours::lightgreen.withAlpha (i % 3 == 0 ? 0.2f : 0.1f));
            const auto y = 3.3f + (float) i * 2.7f; // neighbours share rows
            shapes.drawLine (g, { 4.0f, y, width - 4.0f, y }, 1.0f);
        }
    };
    const Case cases[] = {
        { "strip, separator, grip and lines", 333, 70,
          [&] (juce::Graphics& g)
          {
              g.setColour (juce::Colours::darkslategrey.withAlpha (0.8f));
              g.fillRect (0.0f, 0.0f, 22.0f, 70.0f);
              g.setColour (juce::Colours::black);
              // An opaque line on a fractional row: its middle rows hide the strip, while its edge
              // rows only cover it in part.
              g.drawLine (0.0f, 31.4f, 333.0f, 31.4f, 6.0f);
              g.setColour (juce::Colours::lightblue.withAlpha (0.7f));
              for (const auto& line : { juce::Line<float> (2.0f, 29.4f, 10.0f, 28.4f), { 2.0f, 31.4f, 18.0f, 31.4f },
                                        { 10.0f, 34.4f, 18.0f, 33.4f } })
                  g.drawLine (line, 1.0f);
              lines (g, 333.0f);
          },
          3 },
        { "texts over a strip and lines", 101, 90,
          [&] (juce::Graphics& g)
          {
              g.setColour (juce::Colours::darkslategrey.withAlpha (0.8f));
              g.fillRect (0.0f, 0.0f, 22.0f, 90.0f);
              lines (g, 101.0f);
              g.setFont (juce::Font (10.0f));
              for (int i = 0; i < 9; ++i)
              {
                  g.setColour (i % 2 == 0 ? juce::Colours::white : juce::Colours::orange.withAlpha (0.6f));
                  // The boxes are 20 high but only 9.3 apart, so neighbours overlap, and the first
                  // starts at -10 and is cut by the top edge.
                  g.drawText (juce::String (-6 * i), juce::Rectangle<float> (0.0f, (float) i * 9.3f - 10.0f, 20.0f, 20.0f),
                              juce::Justification::centred);
              }
              g.setFont (juce::Font (17.0f, juce::Font::italic));
              g.drawText ("WAVY", juce::Rectangle<float> (30.0f, 20.0f, 60.0f, 30.0f), juce::Justification::left);
          },
          3 },
        { "opaque, gradient and whole fills, clips and origins", 75, 41,
          [] (juce::Graphics& g)
          {
              g.setColour (juce::Colours::red);
              g.fillRect (10, 5, 30, 20);
              g.setGradientFill (juce::ColourGradient (juce::Colours::yellow, 0.0f, 0.0f,
                                                       juce::Colours::blue.withAlpha (0.1f), 60.0f, 40.0f, true));
              g.fillEllipse (5.5f, 3.25f, 50.0f, 30.0f);
              g.saveState();
              // The clip is set before the origin moves, so it spans x 20 to 52 of the painting,
              // and the fillAll below stops at it. restoreState drops both clip and origin before
              // the frame is drawn.
              g.reduceClipRegion (juce::Rectangle<int> (20, 0, 33, 41));
              g.setOrigin ({ 7, 3 });
              g.setColour (juce::Colours::white.withAlpha (0.35f));
              g.fillAll();
              g.fillRoundedRectangle (2.5f, 1.5f, 40.0f, 19.0f, 6.0f);
              g.restoreState();
              g.setColour (juce::Colours::green.withAlpha (0.5f));
              g.drawRect (juce::Rectangle<float> (1.5f, 1.5f, 72.0f, 38.0f), 2.5f);
          },
          3 },
        { "nothing", 30, 30, [] (juce::Graphics&) {}, 0 },
    };
    int seed = 40;
    for (const auto& c : cases)
    {
        BlendLayers layers;
        // The painting is recorded once, with no background known; the same layers then serve all
        // the backgrounds and areas below.
        ASSERT_TRUE (layers.record (c.w, c.h, c.paint)) << c.name;
        EXPECT_GE (layers.depth(), c.leastDepth) << c.name;
        for (const auto translucent : { false, true })
        {
            const auto under = noiseImage (c.w, c.h, seed++, translucent);
            // The reference painting is done once over the whole picture, and the areas below are
            // cut out of it.
            auto painted = under.createCopy();
            {
                juce::Graphics g (painted);
                c.paint (g);
            }
            // The whole painting, a strip down the left edge and a piece at the right edge. For
            // 333 x 70 the last one covers x 316 to 332 and y 3 to 67.
            for (const auto area : { juce::Rectangle<int> (c.w, c.h), { 0, 0, 24, c.h }, { c.w - 17, 3, 17, c.h - 5 } })
            {
                auto expected = under.createCopy();
                // The area is emptied first so that the painted pixels replace what was there.
                // Drawn over the old pixels, translucent ones would be blended a second time.
                expected.clear (area);
                {
                    juce::Graphics g (expected);
                    g.drawImageAt (painted.getClippedImage (area), area.getX(), area.getY());
                }
                auto laid = under.createCopy();
                EXPECT_TRUE (layers.layOver (laid, area));
                EXPECT_EQ (firstDifference (laid, expected), "")
                    << c.name << (translucent ? ", translucent" : ", opaque") << " in " << area.toString();

                // Laid where the pixels under it were moved to: the same pixels, moved.
                const juce::Point<int> moved (5, 2);
                // Larger by the move, so that areas touching the right and bottom edges still fit
                // after it.
                juce::Image movedLaid (juce::Image::ARGB, c.w + moved.x, c.h + moved.y, true);
                juce::Image movedExpected (juce::Image::ARGB, c.w + moved.x, c.h + moved.y, true);
                for (auto [to, from] : { std::pair (&movedLaid, &under), { &movedExpected, &expected } })
                {
                    juce::Graphics g (*to); // onto clear pixels: a copy
                    g.drawImageAt (*from, moved.x, moved.y);
                }
                // The area still names the part of the painting to take; the last argument is
                // where its top left corner goes in the target.
                EXPECT_TRUE (layers.layOver (movedLaid, area, area.getPosition() + moved));
                EXPECT_EQ (firstDifference (movedLaid, movedExpected), "") << c.name << " moved, in " << area.toString();
            }
        }
    }

    // A transparency layer blends its drawings twice: nothing is kept.
    BlendLayers layered;
    // record has to report the refusal, so that a caller knows it must paint directly.
    EXPECT_FALSE (layered.record (40, 40, [] (juce::Graphics& g)
                                  {
                                      g.beginTransparencyLayer (0.5f);
                                      g.setColour (juce::Colours::red);
                                      g.fillRect (5, 5, 10, 10);
                                      g.endTransparencyLayer();
                                  }));
    EXPECT_EQ (layered.depth(), 0);
}

namespace
{
// Every callback an edge table's iterate makes, in order.
struct EdgeCalls
{
    // The kind keeps callbacks apart that would give the same pixels: a full pixel is recorded as
    // kind 2, while a plain one at level 255 is kind 1. The comparison is therefore stricter than
    // one of images.
    std::vector<std::array<int, 4>> calls; // kind, x or y, width, level

    void setEdgeTableYPos (int y) { calls.push_back ({0, y, 0, 0}); }
    void handleEdgeTablePixel (int x, int level) { calls.push_back ({1, x, 1, level}); }
    void handleEdgeTablePixelFull (int x) { calls.push_back ({2, x, 1, 255}); }
    void handleEdgeTableLine (int x, int width, int level) { calls.push_back ({3, x, width, level}); }
    void handleEdgeTableLineFull (int x, int width) { calls.push_back ({4, x, width, 255}); }
};

// A waveform as the deck's strip draws one: a level a column, closed down to the bottom.
juce::Path noisyWave (int w, int h, int seed, bool withGaps)
{
    juce::Random random (seed);
    juce::Path wave;
    const auto fh = (float) h;
    wave.startNewSubPath (0.0f, fh);
    // With gaps, the first three of every 37 columns get no point, so a straight line bridges
    // them. The height limit grows from 0.3 of the full height to nearly all of it over 200
    // columns, then starts again.
    for (int x = 0; x < w; ++x)
        if (!(withGaps && x % 37 < 3))
            wave.lineTo ((float) x, fh - fh * random.nextFloat() * (0.3f + 0.7f * (float) (x % 200) / 200.0f));
    wave.lineTo ((float) w, fh);
    // Stretches the wave past the right side: for a width of 1100 its end lands near 1100 x 1100 /
    // 1097 = 1103.
    wave.applyTransform (juce::AffineTransform::scale ((float) w / (float) (w - 3), 1.0f));
    return wave;
}
} // namespace

// The kept edge table against the renderer's for waveforms and their stroked outlines (a thousand crossings a
// row, in one run or two), shapes whose rows come in a few runs or many, both winding rules, curves, and paths
// reaching past every side of the area, one table built again and again.
TEST (KeptEdgeTable, GivesTheRenderersEdgeTable)
{
    const auto wave = noisyWave (1100, 400, 3, false);
    // The stroke is turned into a path of its own here, so that filling it gives the edge table
    // the same work as a stroked curve.
    juce::Path outline, gappedOutline;
    juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::butt).createStrokedPath (outline, wave);
    const auto gapped = noisyWave (1100, 185, 4, true);
    juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::butt).createStrokedPath (gappedOutline, gapped);

    juce::Path star, evenOdd, curves, scribble;
    star.addStar ({200.0f, 150.0f}, 9, 40.0f, 140.0f, 0.2f);
    // Copied before the ellipse and the other winding rule are added, so the star itself keeps
    // non-zero winding.
    evenOdd = star;
    evenOdd.addEllipse (100.0f, 60.0f, 190.0f, 170.0f);
    evenOdd.setUsingNonZeroWinding (false);
    curves.addRoundedRectangle (-20.5f, 10.25f, 360.0f, 120.7f, 33.0f);
    curves.startNewSubPath (10.0f, 390.0f);
    curves.cubicTo (300.0f, -80.0f, 500.0f, 600.0f, 1300.0f, 30.0f);
    curves.quadraticTo (400.0f, 800.0f, 5.0f, 5.0f);
    juce::Random random (7);
    scribble.startNewSubPath (500.0f, 200.0f);
    // Points run from -100 to 1200 across and -50 to 450 down, past all four sides of the 1100 x
    // 400 area.
    for (int i = 0; i < 400; ++i)
        scribble.lineTo (random.nextFloat() * 1300.0f - 100.0f, random.nextFloat() * 500.0f - 50.0f);
    auto scribbleEvenOdd = scribble;
    scribbleEvenOdd.setUsingNonZeroWinding (false);

    struct Case
    {
        const char* name;
        const juce::Path* path;
        juce::Rectangle<int> area;
        juce::AffineTransform transform;
    };
    // The waveform comes first and again last, after shapes of other sizes and rules, so rows or
    // crossings left over from an earlier build would show up as a difference.
    const Case cases[] = {
        {"waveform", &wave, {1100, 400}, {}},
        {"its outline", &outline, {1100, 400}, {}},
        {"a waveform with gaps", &gapped, {1100, 185}, {}},
        {"its outline", &gappedOutline, {1100, 185}, {}},
        {"the outline in a smaller area", &outline, {120, 50, 700, 230}, {}},
        {"a star", &star, {400, 300}, {}},
        {"even-odd", &evenOdd, {400, 300}, {}},
        {"curves past every side", &curves, {30, 20, 1000, 300}, {}},
        {"curves turned", &curves, {1100, 400}, juce::AffineTransform::rotation (0.4f).translated (150.0f, -20.0f)},
        {"a scribble", &scribble, {1100, 400}, {}},
        {"a scribble, even-odd", &scribbleEvenOdd, {1100, 400}, {}},
        {"the waveform again", &wave, {1100, 400}, {}},
    };
    KeptEdgeTable kept;
    for (const auto& c : cases)
    {
        EdgeCalls expected, ours;
        juce::EdgeTable (c.area, *c.path, c.transform).iterate (expected);
        kept.build (c.area, *c.path, c.transform);
        kept.iterate (ours);
        // Makes sure that the two tables do not agree merely by being almost empty.
        ASSERT_GT (expected.calls.size(), 10u) << c.name;
        // Given both ends, mismatch stops at the shorter list. That is why both iterators must
        // have reached their ends: a list that only breaks off early counts as a difference too.
        const auto [mine, theirs] = std::mismatch (ours.calls.begin(), ours.calls.end(), expected.calls.begin(),
                                                   expected.calls.end());
        EXPECT_TRUE (mine == ours.calls.end() && theirs == expected.calls.end())
            << c.name << ": the calls part at " << (mine - ours.calls.begin()) << " of " << expected.calls.size();
    }
}

namespace
{
// A picture with a bit of everything a graph draws: a fill, a gradient, paths, lines, an image, text, a
// transform and a clip, varied by frame.
void paintBusyPicture (juce::Graphics& g, int w, int h, int frame)
{
    // The picture depends on nothing but the size and the frame number, so two views given the
    // same values paint the same thing.
    const auto fw = (float) w, fh = (float) h, t = (float) frame;
    g.setColour (juce::Colour (0xff203040).withRotatedHue (0.1f * t));
    g.fillAll();
    g.setGradientFill (juce::ColourGradient (juce::Colours::orange.withAlpha (0.7f), fw * 0.3f, fh * 0.2f,
                                             juce::Colours::transparentBlack, fw, fh, true));
    g.fillEllipse (juce::Rectangle<float> (fw * 0.1f + t, fh * 0.1f, fw * 0.6f, fh * 0.7f));
    juce::Path wave;
    for (int x = 0; x < w; x += 3)
    {
        const juce::Point<float> p ((float) x, fh * (0.5f + 0.4f * std::sin ((float) x * 0.05f + t)));
        if (x == 0)
            wave.startNewSubPath (p);
        else
            wave.lineTo (p);
    }
    g.setColour (juce::Colours::lightblue.withAlpha (0.8f));
    g.strokePath (wave, juce::PathStrokeType (1.5f));
    g.setColour (juce::Colours::white.withAlpha (0.3f));
    g.drawLine (0.0f, fh * 0.25f, fw, fh * 0.75f + t, 2.5f);
    {
        // Undoes the clip and the rotation at the end of the block, so the text and the frame
        // after it are drawn straight and over the full size.
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (juce::Rectangle<int> (w / 4, h / 4, w / 2, h / 2));
        g.addTransform (juce::AffineTransform::rotation (0.3f, fw * 0.5f, fh * 0.5f));
        g.setColour (juce::Colours::red.withAlpha (0.5f));
        g.fillRect (juce::Rectangle<float> (fw * 0.3f, fh * 0.3f, fw * 0.4f, fh * 0.2f));
    }
    g.setColour (juce::Colours::yellow);
    g.setFont (juce::Font (11.0f, juce::Font::italic));
    g.drawText ("Range", juce::Rectangle<int> (2, 2, 40, 14), juce::Justification::centred, true);
    g.drawRect (juce::Rectangle<float> (fw, fh), 2.5f);
}

// A view painted through the edge fade, either as the toolkit's component effect or through the kept layer.
struct FadedView : juce::Component
{
    explicit FadedView (bool asEffect) : effect (asEffect)
    {
        // Lets the background show through the faded edges.
        setOpaque (false);
        if (effect)
            setComponentEffect (&fade);
    }
    // The filter is a member and is destroyed before the Component base, which must not be left
    // with a pointer to it.
    ~FadedView() override { setComponentEffect (nullptr); }

    void paint (juce::Graphics& g) override
    {
        // In this mode JUCE renders the paint into an image and passes that to the filter, so the
        // picture is drawn plain here; fading it as well would apply the fade twice.
        if (effect)
            paintBusyPicture (g, getWidth(), getHeight(), frame);
        else
            fade.paintFaded (g, getWidth(), getHeight(),
                             [this] (juce::Graphics& layer) { paintBusyPicture (layer, getWidth(), getHeight(), frame); });
    }

    bool effect;
    int frame = 0;
    EdgeFadeFilter fade;
};

// A view painted at (x, y) into a copy of the background, through a context scaled by `scale`.
juce::Image paintedOver (const juce::Image& background, juce::Component& view, float scale)
{
    auto image = background.createCopy();
    juce::Graphics g (image);
    // The scale is added before the origin, so the view's position is scaled too: at 2, a view at
    // (5, 3) starts at pixel (10, 6).
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setOrigin (view.getPosition());
    // Unlike a direct call of paint, this also runs the component effect, which the reference view
    // depends on.
    view.paintEntireComponent (g, false);
    return image;
}
} // namespace

TEST (EdgeFadeLayer, GivesThePixelsOfTheFadeAsAComponentEffectFrameAfterFrame)
{
    // Sizes with and without an untouched middle, at one and two physical pixels per pixel; frames that change
    // the picture and a size change between them, the kept layer being cleared for every frame.
    const juce::Point<int> sizes[] = { { 234, 75 }, { 400, 200 }, { 31, 17 }, { 3, 3 }, { 197, 63 } };
    int seed = 40;
    for (const auto scale : { 1.0f, 2.0f })
    {
        // The same two views go through all sizes and frames of one scale, so the kept layer has
        // to cope with growing and shrinking.
        FadedView effect (true), layered (false);
        for (const auto size : sizes)
            for (int frame = 0; frame < 3; ++frame)
            {
                const auto label = std::to_string (size.x) + " x " + std::to_string (size.y) + " at "
                                   + std::to_string (scale) + ", frame " + std::to_string (frame);
                for (auto* view : { &effect, &layered })
                {
                    view->setBounds (5, 3, size.x, size.y);
                    view->frame = frame;
                }
                // The view sits at (5, 3), so the extra 10 and 6 leave a border of background on
                // all sides, where painting outside the bounds would be seen.
                const auto background = noiseImage ((int) ((float) (size.x + 10) * scale),
                                                    (int) ((float) (size.y + 6) * scale), seed++, true);
                EXPECT_EQ (firstDifference (paintedOver (background, layered, scale), paintedOver (background, effect, scale)),
                           "") << label;
            }
    }
}

TEST (EdgeFadeLayer, AFrameAfterTheFirstMakesNoImageOrContext)
{
    FadedView layered (false);
    layered.setBounds (0, 0, 234, 75);
    juce::Image target (juce::Image::ARGB, 234, 75, true);
    juce::Graphics g (target);
    // The counter starts on construction, so a call returns just what one frame allocates.
    const auto frameAllocations = [&]
    {
        ql::test::AllocationCounter counter;
        layered.fade.paintFaded (g, 234, 75, [] (juce::Graphics&) {});
        return counter.allocations();
    };
    // The first frame may build the layer, so its count is thrown away.
    frameAllocations();
    // An empty picture: what is left is the renderer's blit of the layer, as any image blit costs it.
    const juce::Image other (juce::Image::ARGB, 234, 75, true);
    // One blit goes uncounted, so the measured one leaves out anything the renderer sets up only
    // the first time.
    g.drawImageAt (other, 0, 0);
    const auto blit = ql::test::countAllocations ([&] { g.drawImageAt (other, 0, 0); });
    EXPECT_LE (frameAllocations(), blit);
}

TEST (KeptShapes, GiveTheGraphicsCallsPixels)
{
    juce::Random random (7);
    KeptShapes shapes;
    const auto around = [&] (float span) { return random.nextFloat() * span; };
    for (int round = 0; round < 40; ++round)
    {
        // Rounds take turns between no transform, a slight shrink about the centre of the 234 x 75
        // picture (factors of about 0.966 and 0.893, four pixels off each side) and a fractional
        // shift enlarged by 1.5.
        const auto transform = round % 3 == 0   ? juce::AffineTransform()
                               : round % 3 == 1 ? juce::AffineTransform::scale (1.0f - 8.0f / 234.0f, 1.0f - 8.0f / 75.0f, 117.0f, 37.5f)
                                                : juce::AffineTransform::translation (0.5f, 0.25f).scaled (1.5f);
        // Has no height yet; it only gives the position and width from which the square and the
        // oval are made.
        const juce::Rectangle<float> circle (around (200.0f), around (60.0f), 2.0f + around (12.0f), 0.0f);
        const auto square = circle.withHeight (circle.getWidth());
        const auto oval = circle.withHeight (3.0f + around (9.0f));
        const juce::Line<float> line (around (234.0f), around (75.0f), around (234.0f), around (75.0f));
        const juce::Rectangle<float> box (around (100.0f), around (30.0f), 10.0f + around (120.0f), 10.0f + around (40.0f));
        const auto thickness = 0.5f + around (3.0f);
        // Alpha stays between 0.2 and 1, so a shape cannot vanish and let two blank results agree.
        const auto colour = juce::Colour ((juce::uint32) random.nextInt()).withAlpha (0.2f + around (0.8f));
        // A history trace: one point per column, stroked as the history graphs stroke theirs.
        juce::Path zigzag;
        zigzag.startNewSubPath (around (20.0f), around (75.0f));
        // The step goes from one to four columns with the round, which changes the number of
        // points the kept stroke has to hold.
        for (int x = 20; x < 234; x += 1 + round % 4)
            zigzag.lineTo ((float) x, around (75.0f));
        const juce::PathStrokeType stroke (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt);

        using Draw = std::function<void (juce::Graphics&)>;
        // The first of each pair is the Graphics call that sets the reference, the second its kept
        // counterpart. The kept ones share one KeptShapes over all rounds, so a shape left from
        // another size or kind would be noticed.
        const std::pair<Draw, Draw> pairs[] = {
            { [&] (juce::Graphics& g) { g.fillEllipse (oval); }, [&] (juce::Graphics& g) { shapes.fillEllipse (g, oval); } },
            { [&] (juce::Graphics& g) { g.drawEllipse (square, thickness); }, [&] (juce::Graphics& g) { shapes.drawCircle (g, square, thickness); } },
            { [&] (juce::Graphics& g) { g.drawEllipse (oval, thickness); }, [&] (juce::Graphics& g) { shapes.drawCircle (g, oval, thickness); } },
            { [&] (juce::Graphics& g) { g.drawLine (line, thickness); }, [&] (juce::Graphics& g) { shapes.drawLine (g, line, thickness); } },
            { [&] (juce::Graphics& g) { g.drawRect (box, thickness); }, [&] (juce::Graphics& g) { shapes.drawRect (g, box, thickness); } },
            { [&] (juce::Graphics& g) { g.drawLine (line.getStartX(), line.getStartY(), line.getEndX(), line.getEndY()); },
              [&] (juce::Graphics& g) { shapes.drawLine (g, line, 1.0f); } },
            { [&] (juce::Graphics& g) { g.strokePath (zigzag, stroke); }, [&] (juce::Graphics& g) { shapes.strokePath (g, zigzag, stroke); } },
        };
        const auto background = noiseImage (234, 75, 100 + round, true);
        for (size_t k = 0; k < std::size (pairs); ++k)
        {
            auto expected = background.createCopy(), ours = background.createCopy();
            for (auto* image : { &expected, &ours })
            {
                // A new context for each image, so neither drawing inherits transform or colour
                // from the one before.
                juce::Graphics g (*image);
                g.addTransform (transform);
                g.setColour (colour);
                (image == &expected ? pairs[k].first : pairs[k].second) (g);
            }
            EXPECT_EQ (firstDifference (ours, expected), "") << "shape " << k << ", round " << round;
        }
    }
}

TEST (KeptShapes, KeptGradientsAndOutlinesGiveTheFreshOnesPixels)
{
    KeptGradientFill kept;
    StrokeOutline outline;
    const juce::PathStrokeType rounded (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    for (int frame = 0; frame < 6; ++frame)
    {
        const auto t = (float) (frame / 2); // every state twice: the second frame uses what the first kept
        const juce::Point<float> a (30.0f + 10.0f * t, 20.0f), b (a.translated (0.0f, 4.0f + 3.0f * t));
        // Frames 0 and 1 are radial, 2 and 3 linear, 4 and 5 radial again, so the kept fill
        // changes its kind along with its points and colours.
        const auto radial = frame % 4 < 2;
        const auto c1 = juce::Colours::orange.withRotatedHue (0.1f * t), c2 = c1.withAlpha (0.0f);
        juce::Path curve;
        curve.startNewSubPath (0.0f, 60.0f);
        curve.quadraticTo (40.0f, 10.0f * t, 120.0f, 30.0f);
        curve.lineTo (200.0f, 50.0f - 5.0f * t);

        const auto background = noiseImage (234, 75, 300 + frame, true);
        auto expected = background.createCopy(), ours = background.createCopy();
        {
            juce::Graphics g (expected);
            g.setGradientFill (juce::ColourGradient (c1, a, c2, b, radial));
            g.fillEllipse (juce::Rectangle<float> (40.0f, 40.0f).withCentre (a));
            g.setColour (juce::Colours::lightblue);
            // Added after the ellipse, so only the stroke goes through the uneven scale; the other
            // image does it in the same order.
            g.addTransform (juce::AffineTransform::scale (0.96f, 0.9f, 117.0f, 37.5f));
            g.strokePath (curve, rounded);
        }
        {
            juce::Graphics g (ours);
            // Passed as a ready fill type, where the reference builds a new gradient for every
            // frame.
            g.setFillType (kept.set (c1, a, c2, b, radial));
            g.fillEllipse (juce::Rectangle<float> (40.0f, 40.0f).withCentre (a));
            g.setColour (juce::Colours::lightblue);
            g.addTransform (juce::AffineTransform::scale (0.96f, 0.9f, 117.0f, 37.5f));
            outline.fill (g, curve, rounded);
        }
        EXPECT_EQ (firstDifference (ours, expected), "") << "frame " << frame;
    }
}

TEST (GraphCurvePainter, GivesDrawGraphCurvesPixelsAndBuildsNothingForAnUnchangedCurve)
{
    ql::test::defaultStyleSheet();
    juce::Component view;
    view.setSize (234, 75);
    GraphCurvePainter painter;
    // Builds a new path on every call, so an unchanged curve has to be recognised by its points
    // and not by its address.
    const auto curveOf = [] (float lift)
    {
        juce::Path path;
        path.startNewSubPath (4.0f, 60.0f);
        path.quadraticTo (40.0f, 8.0f + lift, 110.0f, 20.0f);
        path.lineTo (230.0f, 50.0f - lift);
        return path;
    };
    struct Step
    {
        float lift, baseline;
        int width;
        juce::Colour track;
    };
    // From one step to the next at most one thing changes: nothing, the curve, the baseline, the
    // width, the track colour, then nothing again. A kept part that misses one of these changes
    // would give the old pixels.
    const Step steps[] = { { 0.0f, 75.0f, 234, {} }, { 0.0f, 75.0f, 234, {} }, { 6.0f, 75.0f, 234, {} },
                           { 6.0f, 67.5f, 234, {} }, { 6.0f, 67.5f, 300, {} }, { 6.0f, 67.5f, 300, juce::Colour (0xff2a5d3c) },
                           { 6.0f, 67.5f, 300, juce::Colour (0xff2a5d3c) } };
    // At one physical pixel per pixel the fills are laid from kept images; at two they are filled again.
    int seed = 500;
    // Returning to 1 after 2 checks that images kept from the first pass are not used wrongly once
    // the scale has changed in between.
    for (const auto scale : { 1, 2, 1 })
        for (size_t k = 0; k < std::size (steps); ++k)
        {
            const auto& step = steps[k];
            view.setSize (step.width, 75);
            // A transparent track stands for no colour of the view's own. Removing it matters when
            // the next scale starts over, since the last step left the view with one.
            if (step.track.isTransparent())
                view.removeColour (StyleSheet::trackColourId);
            else
                view.setColour (StyleSheet::trackColourId, step.track);
            const auto path = curveOf (step.lift);
            // The image is sized in physical pixels: 234 x 75 becomes 468 x 150 at a scale of 2.
            const auto background = noiseImage (step.width * scale, 75 * scale, seed++, true);
            auto expected = background.createCopy(), ours = background.createCopy();
            {
                juce::Graphics g (expected);
                g.addTransform (juce::AffineTransform::scale ((float) scale));
                drawGraphCurve (g, view, path, step.baseline);
            }
            {
                juce::Graphics g (ours);
                g.addTransform (juce::AffineTransform::scale ((float) scale));
                painter.draw (g, view, path, step.baseline);
            }
            EXPECT_EQ (firstDifference (ours, expected), "") << "step " << k << " at " << scale;
        }

    // Again over the same curve, through a context that draws nothing: nothing built.
    NullGraphicsContext nothing (view.getLocalBounds());
    juce::Graphics g (nothing);
    // Same lift and baseline as the last step, and the view still has that step's width and track
    // colour, so nothing about the curve has changed for the painter.
    const auto path = curveOf (6.0f);
    // Started only now, so the allocations of the path above are not counted.
    ql::test::AllocationCounter counter;
    painter.draw (g, view, path, 67.5f);
    EXPECT_EQ (counter.allocations(), 0u);
}
