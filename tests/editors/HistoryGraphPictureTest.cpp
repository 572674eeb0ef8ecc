// The dynamics editors' history graphs keep the picture under their sheen and scroll it with the history: every
// frame must give the pixels that drawing each layer straight into the context gives, over sizes, queue counts,
// info button, separator, threshold, colour and transport changes, and a scroll frame must not draw it whole.
#include "EditorTestSupport.h"

#include "editors/CompHistGraph.h"
#include "editors/TaviskHistoryGraph.h"
#include "effects/dynamics/CompressorTestSupport.h"
#include "effects/dynamics/TaviskTestSupport.h"
#include "support/TransportForTests.h"
#include "ui/ImageDifference.h"
#include "ui/StyleSheet.h"

#include <functional>

using namespace ql::test;
using namespace edtest;

namespace
{
struct HistoryGraphPicture : ::testing::Test
{
    HistoryGraphPicture()
    {
        API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
        setPlaying (true);
    }

    void setPlaying (bool playing)
    {
        ScriptedPlayHead head;
        head.position.setIsPlaying (playing);
        transport.apply (head);
    }

    // Frames of a graph on screen: before each, `step` feeds the queues and changes what it likes; the frame is
    // painted from the scrolled picture and then layer by layer, and the two must agree to the bit.
    void checkFrames (ScrollingHistoryGraph& graph, const juce::String& label, int frames,
                      const std::function<void (int)>& step)
    {
        for (int f = 0; f < frames; ++f)
        {
            step (f);
            graph.scrollPicture = true;
            const auto scrolled = render (graph);
            graph.scrollPicture = false;
            const auto direct = render (graph);
            graph.scrollPicture = true;
            EXPECT_EQ (firstDifference (scrolled, direct), "") << label << ", frame " << f;
        }
    }

    EditorShowing showing;
    SharedTransport transport;
};

// What every case does to a graph frame by frame, given how to feed n points and how to make a background or
// overlay change of its own.
void commonStep (ScrollingHistoryGraph& graph, int f, const std::function<void (int)>& feed,
                 const std::function<void (int)>& ownChange, HistoryGraphPicture& fixture)
{
    // 1 to 23 points a frame, some below what a frame draws; once more than the picture can scroll.
    feed (f == 9 ? 700 : (f * 7) % 23 + 1);
    if (f == 4)
        graph.renderHistory(); // two scrolls between two paints
    if (f == 4)
        feed (13);
    if (f == 6)
        graph.infoButton.setToggleState (false, juce::dontSendNotification);
    if (f == 8)
        graph.infoButton.setToggleState (true, juce::dontSendNotification);
    if (f == 11)
    {
        graph.separator = 0.3f; // as a separator drag leaves it
        graph.fullRedraw = true;
    }
    if (f == 14)
        fixture.setPlaying (false);
    if (f == 16)
        fixture.setPlaying (true);
    ownChange (f);
}
} // namespace

TEST_F (HistoryGraphPicture, TaviskHistoryScrollsToTheSamePixelsAsALayeredDraw)
{
    for (const auto size : { juce::Point<int> (636, 416), juce::Point<int> (617, 400), juce::Point<int> (300, 200) })
    {
        TaviskAP tavisk;
        tavisk.setRateAndBufferSizeDetails (48000.0, 512);
        tavisk.prepareToPlay (48000.0, 512);
        HistoryGraph graph (tavisk);
        OnScreen screen (graph, { 100, 100, size.x, size.y });
        juce::Random random (size.x);
        const auto feed = [&] (int n)
        {
            for (int i = 0; i < n; ++i)
            {
                tavisk.inputHistory->push (-60.0f * random.nextFloat());
                tavisk.outputHistory->push (-60.0f * random.nextFloat());
                tavisk.gainHistory->push (24.0f * random.nextFloat() - 12.0f);
            }
        };
        juce::AudioBuffer<float> loud (2, 512);
        juce::MidiBuffer midi;
        const auto ownChange = [&] (int f)
        {
            if (f == 18) // a trace level that recolours the new columns
                tavisk.lastTraceLevelDb.store (-6.0f);
            if (f == 20) // the output level moves the background's glow
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 512; ++i)
                        loud.setSample (ch, i, 0.5f * std::sin ((float) i * 0.1f));
                tavisk.processBlock (loud, midi);
            }
        };
        render (graph);
        const auto wholeBefore = graph.getWholePictureDraws();
        checkFrames (graph, "tavisk " + juce::String (size.x), 24,
                     [&] (int f) { commonStep (graph, f, feed, ownChange, *this); });
        // Most frames only scroll; the whole picture is drawn for the info, separator, glow and overflow frames.
        EXPECT_LT (graph.getWholePictureDraws() - wholeBefore, 12) << size.x;
        // The scrolled edges have the scales laid from kept layers.
        EXPECT_GT (graph.getKeptOverlayLayers(), 1) << size.x;
    }
}

TEST_F (HistoryGraphPicture, CompressorHistoryScrollsToTheSamePixelsAsALayeredDraw)
{
    for (const auto size : { juce::Point<int> (595, 520), juce::Point<int> (731, 520), juce::Point<int> (300, 200) })
    {
        CompressorProcessor compressor;
        compressor.params[CompressorProcessor::thresholdIndex]->setPlainValue (-15.0f);
        CompHistGraph graph (&compressor);
        OnScreen screen (graph, { 100, 100, size.x, size.y });
        juce::Random random (size.y);
        const auto feed = [&] (int n)
        {
            for (int i = 0; i < n; ++i)
            {
                compressor.inputHistoryQueue->push (-60.0f * random.nextFloat());
                compressor.outputHistoryQueue->push (-60.0f * random.nextFloat());
                compressor.gainHistoryQueue->push (-20.0f * random.nextFloat());
            }
        };
        const auto ownChange = [&] (int f)
        {
            if (f == 18)
                compressor.params[CompressorProcessor::thresholdIndex]->setPlainValue (-30.0f);
            if (f == 20)
                compressor.compressorMode.store (1);
        };
        render (graph);
        const auto wholeBefore = graph.getWholePictureDraws();
        checkFrames (graph, "compressor " + juce::String (size.x), 24,
                     [&] (int f) { commonStep (graph, f, feed, ownChange, *this); });
        EXPECT_LT (graph.getWholePictureDraws() - wholeBefore, 12) << size.x;
        EXPECT_GT (graph.getKeptOverlayLayers(), 1) << size.x;
    }
}

// On the software renderer the scrolled frame is written straight into the context's pixels. Through contexts
// that place, clip and hold it in other ways (an origin inside a bigger image with a clip of several rectangles,
// an RGB image as a window's, a clip that is no rectangle, a transparency layer, a scale) every frame must give
// the pixels of the frame handed over as an image through the same context, and on a plain context those of the
// layered draw.
TEST_F (HistoryGraphPicture, ScrolledFramesReachEveryKindOfContextAsALayeredDraw)
{
    TaviskAP tavisk;
    tavisk.setRateAndBufferSizeDetails (48000.0, 512);
    tavisk.prepareToPlay (48000.0, 512);
    HistoryGraph graph (tavisk);
    OnScreen screen (graph, { 100, 100, 636, 416 });
    juce::Random random (7);

    struct Kind
    {
        const char* name;
        juce::Image::PixelFormat format;
        std::function<void (juce::Graphics&)> prepare;
        bool layer = false;
    };
    const Kind kinds[] = {
        { "plain", juce::Image::ARGB, [] (juce::Graphics&) {} },
        { "placed and clipped to rectangles", juce::Image::ARGB,
          [] (juce::Graphics& g)
          {
              juce::RectangleList<int> clip ({ 20, 10, 300, 200 });
              clip.add ({ 400, 150, 250, 280 });
              clip.add ({ 0, 380, 700, 60 });
              g.reduceClipRegion (clip);
              g.setOrigin ({ 31, 17 });
          } },
        { "RGB", juce::Image::RGB, [] (juce::Graphics& g) { g.setOrigin ({ 5, 9 }); } },
        { "clipped to an ellipse", juce::Image::ARGB,
          [] (juce::Graphics& g)
          {
              juce::Path ellipse;
              ellipse.addEllipse (30.0f, 20.0f, 500.0f, 380.0f);
              g.reduceClipRegion (ellipse);
          } },
        { "in a transparency layer", juce::Image::ARGB, [] (juce::Graphics& g) { g.beginTransparencyLayer (0.6f); }, true },
        { "scaled", juce::Image::ARGB, [] (juce::Graphics& g) { g.addTransform (juce::AffineTransform::scale (0.75f)); } },
    };
    const auto renderThrough = [&graph] (const Kind& kind)
    {
        juce::Image image (kind.format, 700, 440, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::darkcyan); // what lay there before shows wherever the frame does not
        kind.prepare (g);
        g.reduceClipRegion (graph.getLocalBounds()); // as a parent clips the graph to its bounds
        graph.paintEntireComponent (g, true);
        if (kind.layer)
            g.endTransparencyLayer();
        return image;
    };

    for (const auto& kind : kinds)
        for (int f = 0; f < 6; ++f)
        {
            for (int i = 0; i < 9 + f; ++i)
            {
                tavisk.inputHistory->push (-60.0f * random.nextFloat());
                tavisk.outputHistory->push (-60.0f * random.nextFloat());
                tavisk.gainHistory->push (24.0f * random.nextFloat() - 12.0f);
            }
            const auto straight = renderThrough (kind);
            graph.writeStraight = false;
            const auto handedOver = renderThrough (kind);
            graph.writeStraight = true;
            EXPECT_EQ (firstDifference (straight, handedOver), "") << kind.name << ", frame " << f;
            if (&kind == &kinds[0])
            {
                graph.scrollPicture = false;
                const auto layered = renderThrough (kind);
                graph.scrollPicture = true;
                EXPECT_EQ (firstDifference (straight, layered), "") << kind.name << ", frame " << f;
            }
        }
}
