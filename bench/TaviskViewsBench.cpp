// Tavisk's editor views against peers doing the same drawing with JUCE alone, one frame each at the full layout's
// sizes: the history graph scrolling 8 steps (and its full redraw), the curve graph with 60 new trace dots and the
// morph preview, and the band strip with its analyser fed. Each case reports ours_ns, peer_ns, ratio (ours / peer)
// and the allocations per frame after the first: ours, the peer's and our view's own (FrameComparison.h).
#include "FrameComparison.h"
#include "ViewBenchSupport.h"

#include "editors/TaviskUI.h"
#include "effects/dynamics/TaviskAP.h"
#include "framework/MidiParam.h"
#include "framework/MySharedData.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
// The processor and shared state of a shown editor with the transport playing; views go on the desktop so that
// they count as showing.
struct ShownTavisk : ShownEditorState
{
    ShownTavisk()
    {
        tavisk.setRateAndBufferSizeDetails (48000.0, 512);
        tavisk.prepareToPlay (48000.0, 512);
    }
    TaviskAP tavisk;
};

juce::ColourGradient fiveStops (float height)
{
    juce::ColourGradient gradient (juce::Colours::darkolivegreen, 0.0f, 0.0f, juce::Colours::transparentBlack, 0.0f,
                                   height, false);
    gradient.addColour (0.85, juce::Colours::olive);
    gradient.addColour (0.88, juce::Colours::yellowgreen);
    gradient.addColour (0.91, juce::Colours::olive);
    return gradient;
}

// The peer's history frame: the image moved by `steps` pixels and three paths of steps + 1 points stroked and two
// of them filled to the bottom, with the same gradients.
void peerHistoryFrame (juce::Image& image, int steps, juce::Random& random)
{
    const auto w = image.getWidth(), h = image.getHeight();
    if (steps < w)
        image.moveImageSection (0, 0, steps, 0, w - steps, h);
    image.clear ({ w - steps, 0, steps, h });
    juce::Path paths[3];
    for (auto& path : paths)
    {
        path.startNewSubPath ((float) (w - steps - 1), 100.0f);
        for (int k = 0; k < steps; ++k)
            path.lineTo ((float) (w - steps + k), 72.0f + random.nextFloat() * 300.0f);
    }
    juce::Graphics g (image);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    const juce::PathStrokeType line (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    for (int i = 0; i < 2; ++i)
    {
        auto area = paths[i];
        area.lineTo ((float) (w - 1), (float) h);
        area.lineTo ((float) (w - steps - 1), (float) h);
        area.closeSubPath();
        g.setGradientFill (fiveStops ((float) h));
        g.fillPath (area);
        g.setGradientFill (fiveStops ((float) h));
        g.strokePath (paths[i], line);
    }
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::gold, 0.0f, juce::Colours::orange, 62.0f));
    g.strokePath (paths[2], juce::PathStrokeType (0.7f));
}

void historyBench (benchmark::State& state, bool fullRedraw)
{
    ShownTavisk shown;
    HistoryGraph graph (shown.tavisk);
    OnDesktop desktop (graph, 636, 416);
    juce::Image ours (juce::Image::ARGB, 636, 416, true), theirs (juce::Image::ARGB, 636, 416, true);
    juce::Random random (1);
    const int steps = fullRedraw ? 636 : 8;

    compareFrames (
        state, graph, ours, [&] { peerHistoryFrame (theirs, steps, random); },
        [&]
        {
            // 48 kHz, history rate 600: 2 * 48000 / 600 = 160 samples per step, 1200 steps/s, 8 per 40 fps frame.
            for (int i = 0; i < 8 && ! fullRedraw; ++i)
            {
                shown.tavisk.inputHistory->push (-60.0f * random.nextFloat());
                shown.tavisk.outputHistory->push (-60.0f * random.nextFloat());
                shown.tavisk.gainHistory->push (-12.0f * random.nextFloat());
            }
            graph.fullRedraw = fullRedraw;
        });
}
} // namespace

static void BM_TaviskViews_HistoryGraphScroll (benchmark::State& state)
{
    historyBench (state, false);
}
BENCHMARK (BM_TaviskViews_HistoryGraphScroll);

static void BM_TaviskViews_HistoryGraphFullRedraw (benchmark::State& state)
{
    historyBench (state, true);
}
BENCHMARK (BM_TaviskViews_HistoryGraphFullRedraw);

static void BM_TaviskViews_CurveGraphFrame (benchmark::State& state)
{
    ShownTavisk shown;
    auto& morph = *shown.tavisk.params[TaviskAP::morphIndex];
    morph.setEnabled (true);
    morph.setNormalisedValue (0.5f, false, 0.0);
    CurveGraph graph (shown.tavisk);
    OnDesktop desktop (graph, 424, 334);
    juce::Image ours (juce::Image::ARGB, 424, 334, true), theirs (juce::Image::ARGB, 424, 334, true);
    juce::Image trail (juce::Image::ARGB, 424, 334, true), spare (juce::Image::ARGB, 424, 334, true);
    juce::Path curve, preview;
    for (int x = 0; x < 424; ++x)
        curve.lineTo ((float) x, 334.0f - (float) x * 0.7f);
    for (int x = 0; x < 424; x += 2)
        preview.lineTo ((float) x, 300.0f - (float) x * 0.5f);
    juce::Random random (2);

    compareFrames (
        state, graph, ours,
        [&]
        {
            trail.multiplyAllAlphas (0.9f);
            spare.clear (spare.getBounds());
            {
                juce::Graphics g (spare);
                g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
                g.drawImageTransformed (trail, juce::AffineTransform::scale (0.995f, 0.995f, 212.0f, 300.0f));
                g.setColour (juce::Colours::yellowgreen.withAlpha (0.3f));
                for (int i = 0; i < 60; ++i)
                    g.fillEllipse (random.nextFloat() * 420.0f, random.nextFloat() * 330.0f, 4.0f, 4.0f);
            }
            std::swap (trail, spare);
            juce::Graphics g (theirs);
            g.setColour (juce::Colours::olive);
            g.strokePath (curve, juce::PathStrokeType (1.85f));
            g.strokePath (preview, juce::PathStrokeType (1.25f));
        },
        [&]
        {
            for (int i = 0; i < 60; ++i)
            {
                shown.tavisk.envelopeTrace->push (random.nextFloat());
                shown.tavisk.outputTrace->push (random.nextFloat());
            }
        });
}
BENCHMARK (BM_TaviskViews_CurveGraphFrame);

static void BM_TaviskViews_BandStripFrame (benchmark::State& state)
{
    ShownTavisk shown;
    TaviskUI::FFTBand band (shown.tavisk);
    OnDesktop desktop (band, 636, 30);
    juce::Image ours (juce::Image::ARGB, 636, 30, true), theirs (juce::Image::ARGB, 636, 30, true);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (3);
    juce::dsp::FFT fft (9);
    std::vector<float> fftData (1024);

    compareFrames (
        state, band, ours,
        [&]
        {
            for (int i = 0; i < 512; ++i)
                fftData[(size_t) i] = random.nextFloat() - 0.5f;
            fft.performFrequencyOnlyForwardTransform (fftData.data());
            juce::ColourGradient gradient (juce::Colours::transparentBlack, 0.0f, 0.0f, juce::Colours::transparentBlack,
                                           636.0f, 0.0f, false);
            for (int x = 0; x < 636; x += 6)
                gradient.addColour ((double) x / 636.0, juce::Colours::purple.withRotatedHue ((float) x / 636.0f)
                                                            .withAlpha (juce::jlimit (0.0f, 1.0f, fftData[(size_t) x / 6])));
            juce::Graphics g (theirs);
            g.setGradientFill (gradient);
            g.fillAll();
            g.setColour (juce::Colours::white.withAlpha (0.1f));
            for (int i = 0; i < 21; ++i)
                g.fillRect ((float) (i * 30), 2.0f, 1.0f, 26.0f);
        },
        [&]
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    block.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
            // The analyser's side of the audio thread only: the strip's frame is what is timed, not Tavisk's bands.
            shown.tavisk.analyser.processHook (block, midi);
        });
}
BENCHMARK (BM_TaviskViews_BandStripFrame);
