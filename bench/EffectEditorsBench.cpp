// The frequency graphs of the filter and the ten-band equaliser against peers doing the same drawing with JUCE
// alone, one redraw of the graph's picture each: the band graph at 800 x 400 with four bands set (one selected)
// and the "In/Out" spectrum type, and the filter graph at 720 x 400 with its 360-point curve recomputed. Each reports
// ours_ns, peer_ns and ratio (ours / peer).
#include "PeerComparison.h"
#include "ViewBenchSupport.h"

#include "editors/FilterGraph.h"
#include "editors/ParaFreqGraph.h"
#include "effects/dynamics/TandricEQAP.h"
#include "effects/time/KestroProcessor.h"
#include "framework/CommonConstants.h"
#include "ui/SharedDrawing.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace
{
// The band graph's redraw against filling the same four band curves with the same radial gradients, stroking the
// selected one and the combined curve, into an image of the same size.
void BM_EffectEditors_BandGraphDraw (benchmark::State& state)
{
    if (! hasDisplay (state))
        return;
    ShownEditorState shown;
    TandricEQAP eq;
    ParaFreqGraph graph (eq);
    OnDesktop desktop (graph, 800, 400);
    graph.selectBand (1);
    graph.options.type = 1;
    graph.drawGraph();

    std::vector<juce::Path> bands;
    std::vector<juce::ColourGradient> fills;
    const auto toScreen = juce::AffineTransform::translation (0.0f, -graph.rangeTop)
                              .scaled (800.0f / (float) juce::jmax (1, eq.combinedResponse.size() - 1),
                                       -400.0f / (graph.rangeTop - graph.rangeBottom));
    for (int b = 0; b < 4; ++b)
    {
        auto path = eq.getResponsePath (b);
        path.applyTransform (toScreen);
        bands.push_back (path);
        const auto dot = graph.getHandlePosition (b, false);
        juce::ColourGradient gradient (ParaFreqGraph::bandColourOf (b).withAlpha (0.4f), dot.x, 0.0f,
                                       ParaFreqGraph::bandColourOf (b).withAlpha (0.0f), dot.x, 400.0f, true);
        gradient.addColour (0.33, ParaFreqGraph::bandColourOf (b).withAlpha (0.3f));
        gradient.addColour (0.66, ParaFreqGraph::bandColourOf (b).withAlpha (0.075f));
        fills.push_back (gradient);
    }
    auto combined = eq.getResponsePath (-1);
    combined.applyTransform (toScreen);

    juce::Image theirs (juce::Image::ARGB, 800, 400, true);
    compareWithPeer (
        state, [&] { graph.drawGraph(); },
        [&]
        {
            theirs.clear (theirs.getBounds(), juce::Colours::darkgrey);
            juce::Graphics g (theirs);
            for (size_t b = 0; b < bands.size(); ++b)
            {
                g.setColour (ParaFreqGraph::bandColourOf ((int) b));
                g.fillEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre (graph.getHandlePosition ((int) b, false)));
                g.drawEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (graph.getHandlePosition ((int) b, true)), 1.6f);
                if (b == 1)
                    g.strokePath (bands[b], juce::PathStrokeType (1.0f));
                g.setGradientFill (fills[b]);
                g.fillPath (bands[b]);
            }
            g.setColour (juce::Colours::white.withAlpha (0.66f));
            g.strokePath (combined, juce::PathStrokeType (1.3f));
        });
}
BENCHMARK (BM_EffectEditors_BandGraphDraw);

// The filter graph's redraw with its response recomputed against the magnitudes of a JUCE low-pass at the same 360
// frequencies and drawing a 360-point curve the same way.
void BM_EffectEditors_FilterGraphDraw (benchmark::State& state)
{
    if (! hasDisplay (state))
        return;
    ShownEditorState shown;
    KestroProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    std::unique_ptr<FilterGraph> graph (createFilterGraph (processor));
    OnDesktop desktop (*graph, 720, 400);
    graph->drawGraph();

    const auto coefficients = juce::dsp::IIR::Coefficients<double>::makeLowPass (48000.0, 1000.0, 0.9);
    std::vector<double> magnitudes (360);
    juce::Image theirs (juce::Image::ARGB, 720, 400, true);
    compareWithPeer (
        state,
        [&]
        {
            processor.engine.displayDirty = true;
            graph->drawGraph();
        },
        [&]
        {
            for (int i = 0; i < 360; ++i)
                magnitudes[(size_t) i] = coefficients->getMagnitudeForFrequency (
                    melFrequencyRange.convertFrom0to1 ((float) (i + 1) / 360.0f), 48000.0);
            juce::Path path;
            for (int i = 0; i < 360; ++i)
            {
                const auto db = juce::Decibels::gainToDecibels (magnitudes[(size_t) i], -100.0);
                const juce::Point<float> p (720.0f * (float) (i + 1) / 360.0f, (float) (200.0 - db * 400.0 / 48.0));
                if (i == 0)
                    path.startNewSubPath (p);
                else
                    path.lineTo (p);
            }
            theirs.clear (theirs.getBounds(), juce::Colours::darkgrey.withAlpha (0.33f));
            juce::Graphics g (theirs);
            drawGraphCurve (g, *graph, path, 200.0f);
        });
}
BENCHMARK (BM_EffectEditors_FilterGraphDraw);
} // namespace
