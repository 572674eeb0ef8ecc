// The live-data views against peers doing the same drawing in the same run: the idle graph canvas at
// 1280 x 720, one goniometer frame of 1000 samples at 500 x 500 (also reported as a share of the 25 ms frame
// of 40 fps) and the picture box with a tiled 1280 x 720 picture. Each case reports ours_ns, peer_ns and
// ratio (ours / peer).
#include "PeerComparison.h"

#include "framework/LockFreeQueue.h"
#include "framework/MySharedData.h"
#include "ui/Goniometer.h"
#include "ui/XY_Graph.h"
#include "web/ImageBox.h"

#include <vector>

namespace
{
constexpr int frameWidth = 1280, frameHeight = 720;
constexpr int scopeSize = 500, scopeSamples = 1000;

void useStyleSheet()
{
    // Each benchmark calls this before it builds a view, which keeps the work out of the timed
    // lambdas.
    MySharedData::getInstance()->ensureStyleSheet();
}

juce::ColourGradient radialGradient (float width, float height)
{
    // The centre is the middle of the top edge and the rim passes through the bottom corners. At
    // 1280 x 720 the radius is the square root of 640 * 640 + 720 * 720, about 963 pixels, running
    // from faint white to opaque black.
    return { juce::Colours::white.withAlpha (0.05f), width / 2.0f, 0.0f, juce::Colours::black, width, height, true };
}

// A graph whose picture is one gradient; disabled, so every canvas paint after the first is idle.
struct IdleGraph : public XY_Graph
{
    IdleGraph() : XY_Graph (nullptr, -1, -1) {}
    void drawGraph() override
    {
        // The graph keeps two pictures, and bufferFlag says which one is drawn into.
        juce::Graphics g (images[bufferFlag ? 1 : 0]);
        g.setGradientFill (juce::ColourGradient (juce::Colours::red, 0.0f, 0.0f, juce::Colours::blue,
                                                 (float) frameWidth, (float) frameHeight, false));
        g.fillAll();
    }
};
} // namespace

static void BM_XY_Graph_IdleCanvasPaint (benchmark::State& state)
{
    useStyleSheet();
    IdleGraph graph;
    graph.setSize (frameWidth, frameHeight);
    graph.setEnabled (false);
    juce::Image ours (juce::Image::ARGB, frameWidth, frameHeight, true);
    {
        juce::Graphics g (ours);
        graph.paintCanvas (g, *graph.canvas); // the first paint draws the picture
    }
    // Has to follow the first paint, which fills the picture; the deep copy gives the peer pixels
    // of its own.
    const auto source = graph.images[0].createCopy();
    juce::Image theirs (juce::Image::ARGB, frameWidth, frameHeight, true);
    const auto area = theirs.getBounds().toFloat();

    compareWithPeer (
        state,
        [&]
        {
            juce::Graphics g (ours);
            graph.paintCanvas (g, *graph.canvas);
        },
        [&]
        {
            juce::Graphics g (theirs);
            // This copy is part of the peer's timed work: 1280 x 720 pixels at four bytes each
            // come to about 3.7 MB per frame.
            auto copy = source.createCopy();
            g.drawImage (copy, area);
            g.setGradientFill (radialGradient (area.getWidth(), area.getHeight()));
            g.fillAll();
        });
}
BENCHMARK (BM_XY_Graph_IdleCanvasPaint)->Unit (benchmark::kMicrosecond);

static void BM_Goniometer_DrawGraph (benchmark::State& state)
{
    useStyleSheet();
    LockFreeQueue::Ptr left (new LockFreeQueue()), right (new LockFreeQueue());
    // Leaves room for four frames of 1000 samples, while each timed frame pushes one.
    left->setSize (4 * scopeSamples);
    right->setSize (4 * scopeSamples);
    Goniometer scope (left, right);
    scope.playHead = nullptr; // no drift: every frame does the same work
    scope.setSize (scopeSize, scopeSize);

    juce::Random random (5);
    std::vector<float> leftSamples (scopeSamples), rightSamples (scopeSamples);
    juce::Path path;
    for (int i = 0; i < scopeSamples; ++i)
    {
        leftSamples[(size_t) i] = random.nextFloat() * 1.4f - 0.7f;
        rightSamples[(size_t) i] = random.nextFloat() * 1.4f - 0.7f;
        // Samples lie between -0.7 and 0.7, so the offset is at most 0.7 * 500 / 4 = 87.5, cut to
        // 87 whole pixels: the trace stays within 163 to 337 on both axes.
        const juce::Point<float> p ((float) (int) (leftSamples[(size_t) i] * scopeSize / 4.0f) + scopeSize / 2,
                                    (float) (int) (rightSamples[(size_t) i] * scopeSize / 4.0f) + scopeSize / 2);
        if (i == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }
    const auto base = juce::Colours::lightblue;
    juce::ColourGradient gradient (base.withAlpha (0.5f), scopeSize / 2.0f, scopeSize / 2.0f,
                                   base.withRotatedHue (0.1f).withAlpha (0.1f), 0.0f, 0.0f, true);
    // The radius from (250, 250) to (0, 0) is about 354 pixels, so this stop sits about 159 pixels
    // from the centre.
    gradient.addColour (0.45, base.withRotatedHue (0.1f).withAlpha (0.3f));
    juce::Image theirs (juce::Image::ARGB, scopeSize, scopeSize, true);

    compareWithPeer (
        state,
        [&]
        {
            // Both queues get the same number of samples before the draw, so left and right stay
            // paired; the pushes count towards our time.
            left->pushSamples (leftSamples.data(), scopeSamples);
            right->pushSamples (rightSamples.data(), scopeSamples);
            scope.drawFrame();
        },
        [&]
        {
            juce::Graphics g (theirs);
            g.setGradientFill (gradient);
            g.strokePath (path, juce::PathStrokeType (2.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        });
    // Reading a missing counter with [] would add it as zero, hence the check. 25 ms is 25.0e6 ns,
    // so a frame of 5,000,000 ns reports 0.2.
    if (state.counters.count ("ours_ns") != 0)
        state.counters["share_of_25ms_frame"] = state.counters["ours_ns"] / 25.0e6;
}
BENCHMARK (BM_Goniometer_DrawGraph)->Unit (benchmark::kMicrosecond);

static void BM_ImageBox_Paint (benchmark::State& state)
{
    useStyleSheet();
    juce::Image picture (juce::Image::RGB, frameWidth, frameHeight, true);
    {
        juce::Graphics g (picture);
        g.setGradientFill (juce::ColourGradient (juce::Colours::orange, 0.0f, 0.0f, juce::Colours::purple,
                                                 (float) frameWidth, (float) frameHeight, false));
        g.fillAll();
    }
    const auto file = juce::File::createTempFile (".png");
    {
        // The inner scope destroys the stream, which flushes its buffer, before the box is given
        // the file.
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (picture, out);
    }

    ImageBox box;
    box.setSize (frameWidth, frameHeight);
    box.setImageSource (file.getFullPathName());
    // Without a picture the two sides would not do the same work, so the case ends here. This
    // return skips the delete at the end, so the temporary file is removed first.
    if (! box.getScaledPicture().isValid())
    {
        state.SkipWithError ("the picture did not load");
        file.deleteFile();
        return;
    }
    // Copying a juce::Image shares its pixels, so createCopy is needed to keep the two sides from
    // drawing into the same memory.
    juce::Image ours (juce::Image::ARGB, frameWidth, frameHeight, true), theirs (ours.createCopy());
    const auto area = theirs.getBounds().toFloat();

    compareWithPeer (
        state,
        [&]
        {
            juce::Graphics g (ours);
            box.paint (g);
        },
        [&]
        {
            juce::Graphics g (theirs);
            // The area has the picture's own size, so no scaling is timed here.
            g.drawImage (picture, area);
            g.setGradientFill (radialGradient (area.getWidth(), area.getHeight()));
            g.fillAll();
        });
    file.deleteFile();
}
BENCHMARK (BM_ImageBox_Paint)->Unit (benchmark::kMicrosecond);
