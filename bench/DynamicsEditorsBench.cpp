// The compressor's views, the limiter strip and the multiband display against peers doing the same drawing with
// JUCE alone, one frame each: the history graph scrolling 4 points (and its full redraw), the transfer curve with 16
// new pairs, and the two small strips without a peer (their frame time is the figure to watch, at most 2 ms). Each
// case reports ours_ns, peer_ns, ratio (ours / peer) and our allocations per frame.
#include "PeerComparison.h"
#include "ViewBenchSupport.h"

#include "editors/CompHistGraph.h"
#include "editors/LimiterControl.h"
#include "editors/MBandCompressorUI.h"
#include "editors/TransferCurve.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/MBandCompressorProcessor.h"
#include "framework/MySharedData.h"
#include "framework/SimpleLimiter.h"

#include <chrono>
#include <functional>

namespace
{

// Returns a top-to-bottom gradient of two end colours with stops - 2 olive stops between them. For
// stops = 5 these sit at 0.25, 0.5 and 0.75 with alphas 0.2, 0.4 and 0.6.
juce::ColourGradient verticalStops (float height, int stops)
{
    juce::ColourGradient gradient (juce::Colours::darkolivegreen, 0.0f, 0.0f, juce::Colours::transparentBlack, 0.0f,
                                   height, false);
    for (int i = 1; i < stops - 1; ++i)
        gradient.addColour ((double) i / (stops - 1), juce::Colours::olive.withAlpha ((float) i / (float) stops));
    return gradient;
}

// The peer's history frame: the image moved by `columns`, three paths over the new columns stroked, a fill with a
// 70-stop vertical gradient, and the image drawn.
void peerHistoryFrame (juce::Image& history, juce::Image& screen, int columns, juce::Random& random, bool fill)
{
    const auto w = history.getWidth(), h = history.getHeight();
    // When the new columns fill the whole width nothing old survives, so there is nothing to
    // shift.
    if (columns < w)
        history.moveImageSection (0, 0, columns, 0, w - columns, h);
    history.clear ({ w - columns, 0, columns, h });
    juce::Path paths[3];
    for (auto& path : paths)
    {
        // Starts one pixel left of the new columns so the stroke meets what was drawn before.
        path.startNewSubPath ((float) (w - columns - 1), 100.0f);
        for (int k = 0; k < columns; ++k)
            path.lineTo ((float) (w - columns + k), 180.0f + random.nextFloat() * 300.0f);
    }
    {
        // The inner block ends this context before history is drawn onto screen, so its drawing is
        // finished by then.
        juce::Graphics g (history);
        const juce::PathStrokeType line (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
        for (auto& path : paths)
        {
            g.setGradientFill (verticalStops ((float) h, 5));
            if (fill)
            {
                // Closing a copy down to the bottom edge leaves path an open line, so the stroke
                // gets no sides or base.
                auto area = path;
                area.lineTo ((float) (w - 1), (float) h);
                area.lineTo ((float) (w - columns - 1), (float) h);
                area.closeSubPath();
                g.fillPath (area);
            }
            g.strokePath (path, line);
        }
    }
    juce::Graphics g (screen);
    g.setGradientFill (verticalStops ((float) h, 70));
    g.fillAll();
    g.drawImageAt (history, 0, 0);
}

// Runs both history cases. Each frame pushes 4 values into each queue; the peer draws 4 columns
// when scrolling, or all 595 with filled areas for a full redraw.
void historyBench (benchmark::State& state, bool fullRedraw)
{
    // Declared first, so it is destroyed after the processor, the graph and the desktop holder
    // built below it.
    ShownEditorState shown;
    CompressorProcessor compressor;
    CompHistGraph graph (&compressor);
    OnDesktop desktop (graph, 595, 520);
    juce::Image ours (juce::Image::ARGB, 595, 520, true), theirs (juce::Image::ARGB, 595, 520, true);
    juce::Image peerHistory (juce::Image::ARGB, 595, 520, true);
    juce::Random random (1);
    std::size_t allocations = 0, frames = 0;
    // Paints once before the comparison, so work done only for a first frame stays out of the
    // figures.
    paintInto (graph, ours);

    compareWithPeer (
        state,
        [&]
        {
            for (int i = 0; i < 4; ++i)
            {
                compressor.inputHistoryQueue->push (-60.0f * random.nextFloat());
                compressor.outputHistoryQueue->push (-60.0f * random.nextFloat());
                compressor.gainHistoryQueue->push (-12.0f * random.nextFloat());
            }
            // Set before every paint and not just once, so each frame takes the requested path
            // even if painting changes the flag.
            graph.fullRedraw = fullRedraw;
            // Starts after the pushes, so only allocations made while painting are counted.
            ql::test::AllocationCounter counter;
            paintInto (graph, ours);
            allocations += counter.allocations();
            ++frames;
        },
        [&] { peerHistoryFrame (peerHistory, theirs, fullRedraw ? 595 : 4, random, fullRedraw); });
    // Divides by the calls counted in the lambda, not by state.iterations(), so the mean holds
    // however often compareWithPeer runs it.
    state.counters["allocs_per_frame"] = frames > 0 ? (double) allocations / (double) frames : 0.0;
}

// Times a paint of a component without a peer, reporting the mean frame time in ms.
void frameTimeBench (benchmark::State& state, juce::Component& c, const std::function<void()>& feed)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    std::size_t allocations = 0, frames = 0;
    std::chrono::duration<double, std::milli> total{ 0 };
    for (auto _ : state)
    {
        // Runs before the clock starts, so frame_ms covers painting alone, while the benchmark's
        // own time includes the feeding.
        feed();
        const auto t0 = std::chrono::steady_clock::now();
        ql::test::AllocationCounter counter;
        paintInto (c, image);
        allocations += counter.allocations();
        total += std::chrono::steady_clock::now() - t0;
        ++frames;
    }
    state.counters["frame_ms"] = frames > 0 ? total.count() / (double) frames : 0.0;
    state.counters["allocs_per_frame"] = frames > 0 ? (double) allocations / (double) frames : 0.0;
}
} // namespace

static void BM_DynamicsEditors_HistoryGraphScroll (benchmark::State& state)
{
    historyBench (state, false);
}
BENCHMARK (BM_DynamicsEditors_HistoryGraphScroll);

static void BM_DynamicsEditors_HistoryGraphFullRedraw (benchmark::State& state)
{
    historyBench (state, true);
}
BENCHMARK (BM_DynamicsEditors_HistoryGraphFullRedraw);

static void BM_DynamicsEditors_TransferCurveFrame (benchmark::State& state)
{
    ShownEditorState shown;
    CompressorProcessor compressor;
    TransferCurve curve (&compressor);
    OnDesktop desktop (curve, 392, 278);
    juce::Image ours (juce::Image::ARGB, 392, 278, true), theirs (juce::Image::ARGB, 392, 278, true);
    juce::Image trail (juce::Image::ARGB, 392, 278, true), spare (juce::Image::ARGB, 392, 278, true);
    juce::Path line;
    for (int x = 0; x < 392; ++x)
        line.lineTo ((float) x, 278.0f - (float) x * 0.6f);
    juce::ColourGradient strip = verticalStops (278.0f, 61);
    juce::Random random (2);
    std::size_t allocations = 0, frames = 0;
    paintInto (curve, ours);

    compareWithPeer (
        state,
        [&]
        {
            // One push to each queue per turn keeps the input and output values in step as pairs.
            for (int i = 0; i < 16; ++i)
            {
                compressor.curveInQueue->push (random.nextFloat());
                compressor.curveOutQueue->push (random.nextFloat());
            }
            ql::test::AllocationCounter counter;
            paintInto (curve, ours);
            allocations += counter.allocations();
            ++frames;
        },
        [&]
        {
            // Fades older dots: each frame keeps 0.9 of their alpha, which leaves about 0.35 of it
            // after ten frames.
            trail.multiplyAllAlphas (0.9f);
            spare.multiplyAllAlphas (0.9f);
            // The image still holds an older picture from before the last swap, which must go
            // before the new frame is composed.
            spare.clear (spare.getBounds());
            {
                juce::Graphics g (spare);
                g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
                // Shrinks the old trail towards (196, 250): a point on the left edge moves 196 x
                // 0.005 = 0.98 pixels inwards per frame.
                g.drawImageTransformed (trail, juce::AffineTransform::scale (0.995f, 0.995f, 196.0f, 250.0f));
                g.setColour (juce::Colours::yellowgreen.withAlpha (0.3f));
                // Offsets stay below 388 and 274, which keeps each 4-pixel dot inside the 392 x
                // 278 image.
                for (int i = 0; i < 16; ++i)
                    g.fillEllipse (random.nextFloat() * 388.0f, random.nextFloat() * 274.0f, 4.0f, 4.0f);
                g.setGradientFill (strip);
                g.fillRect (0.0f, 0.0f, 4.0f, 278.0f);
                g.fillRect (388.0f, 0.0f, 4.0f, 278.0f);
            }
            // Exchanges the image handles without copying pixels, so trail now holds the frame
            // just composed, ready for the next call to fade. The context on spare must be closed
            // first, which the inner block ensures.
            std::swap (trail, spare);
            juce::Graphics g (theirs);
            g.setColour (juce::Colours::olive);
            g.strokePath (line, juce::PathStrokeType (1.75f));
            g.drawImage (spare, juce::Rectangle<float> (0.0f, 0.0f, 392.0f, 278.0f));
        });
    state.counters["allocs_per_frame"] = frames > 0 ? (double) allocations / (double) frames : 0.0;
}
BENCHMARK (BM_DynamicsEditors_TransferCurveFrame);

static void BM_DynamicsEditors_LimiterStripFrame (benchmark::State& state)
{
    ShownEditorState shown;
    SimpleLimiter limiter;
    LimiterControl strip (&limiter);
    OnDesktop desktop (strip, 20, 132);
    juce::Random random (3);
    // No audio runs: a random gain from 0 up to 1 is written straight into the limiter, giving the
    // strip a new value to show each frame.
    frameTimeBench (state, strip, [&] { limiter.currentGain = random.nextFloat(); });
}
BENCHMARK (BM_DynamicsEditors_LimiterStripFrame);

static void BM_DynamicsEditors_BandedIndicatorsFrame (benchmark::State& state)
{
    ShownEditorState shown;
    MBandCompressorProcessor processor;
    BandedAudioLevelIndicators display (&processor);
    OnDesktop desktop (display, 260, 120);
    juce::Random random (4);
    // A new random parameter value before each paint keeps the display from being timed on one
    // unchanging state.
    frameTimeBench (state, display, [&] { processor.params[3]->setNormalisedValue (random.nextFloat(), false, 0.0); });
}
BENCHMARK (BM_DynamicsEditors_BandedIndicatorsFrame);
