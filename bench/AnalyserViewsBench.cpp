// The analysis views against peers doing the same drawing with JUCE alone: one render cycle of the spectrum view
// (image 360 x 200 and 1024 x 1024) and its paint, a spectrogram paint with one new frame, an oscilloscope paint
// with a new thousand samples, and the envelope follower's graph timed alone. Each comparison reports ours_ns,
// peer_ns and ratio (ours / peer).
#include "PeerComparison.h"
#include "ViewBenchSupport.h"

#include "editors/EnvFollowerUI.h"
#include "editors/FFTGraphView.h"
#include "editors/OscScope.h"
#include "editors/Spectrogram.h"
#include "effects/dynamics/EnvFollowerProcessor.h"
#include "effects/dynamics/FFTProcessor.h"
#include "effects/dynamics/FFT_History.h"
#include "effects/time/OverdriveProcessor.h"
#include "framework/ChannelStrip.h"
#include "framework/LockFreeQueue.h"
#include "framework/MidiParam.h"

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

// An analyser at 48 kHz that has taken a second of a 1 kHz tone over soft noise.
std::unique_ptr<FFTProcessor> fedAnalyser()
{
    auto analyser = std::make_unique<FFTProcessor>();
    analyser->prepareToPlay (rate, 512);
    analyser->dispatchPendingMessages();
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (7);
    for (int b = 0, n = 0; b < 94; ++b)
    {
        for (int i = 0; i < 512; ++i, ++n)
        {
            const auto v = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * n / rate)
                           + 0.01f * (random.nextFloat() - 0.5f);
            block.setSample (0, i, v);
            block.setSample (1, i, v);
        }
        analyser->processBlock (block, midi);
    }
    return analyser;
}

// A path of n points across w x h that wanders like a spectrum.
juce::Path wanderingPath (int n, float w, float h, juce::Random& random)
{
    juce::Path p;
    p.preallocateSpace (3 * n + 8);
    p.startNewSubPath (0.0f, h * 0.5f);
    for (int j = 1; j < n; ++j)
        p.lineTo ((float) j * w / (float) n, h * (0.2f + 0.6f * random.nextFloat()));
    return p;
}

// One render cycle of the spectrum view at an owner size, with the analyser's spectrum at hand, against fading and
// moving an image of the view's image size, filling a path of as many points with a gradient and copying the image.
void renderCycleBench (benchmark::State& state, int ownerWidth, int ownerHeight)
{
    ShownEditorState shown;
    auto analyser = fedAnalyser();
    FFTGraphView view (*analyser);
    view.setSize (ownerWidth, ownerHeight);
    view.setGradient (FFTGraphView::makeRainbowGradient());
    const int n = view.getNumPoints(), w = view.getImageWidth(), h = view.getImageHeight();
    const auto spectrum = analyser->getSpectrum (n, true);
    view.renderValues (spectrum); // takes the size and gradient requests

    juce::Image trail (juce::Image::ARGB, w, h, true), copy (juce::Image::ARGB, w, h, true);
    juce::Random random (3);
    const auto curve = [&]
    {
        auto p = wanderingPath (n, (float) w, (float) h, random);
        p.lineTo ((float) w, (float) h);
        p.lineTo (0.0f, (float) h);
        p.closeSubPath();
        return p;
    }();
    const auto gradient = [&]
    {
        auto g = FFTGraphView::makeRainbowGradient();
        g.point1 = { 0.0f, 0.0f };
        g.point2 = { (float) w, 0.0f };
        return g;
    }();
    compareWithPeer (
        state, [&] { benchmark::DoNotOptimize (view.renderValues (spectrum)); },
        [&]
        {
            trail.multiplyAllAlphas (0.9f);
            trail.moveImageSection (3, 0, 0, 3, w - 3, h - 3);
            {
                juce::Graphics g (trail);
                g.setGradientFill (gradient);
                g.fillPath (curve);
            }
            juce::Graphics c (copy);
            c.drawImageAt (trail, 0, 0);
        });
}

void BM_AnalyserViews_SpectrumRenderCycle (benchmark::State& state)
{
    renderCycleBench (state, 720, 400);
}
BENCHMARK (BM_AnalyserViews_SpectrumRenderCycle);

void BM_AnalyserViews_SpectrumRenderCycleLargest (benchmark::State& state)
{
    renderCycleBench (state, 2048, 2048);
}
BENCHMARK (BM_AnalyserViews_SpectrumRenderCycleLargest);

// The spectrum view's paint at 720 x 400 against drawing a 360 x 200 image stretched over it and stroking a path of
// 360 points.
void BM_AnalyserViews_SpectrumPaint (benchmark::State& state)
{
    ShownEditorState shown;
    auto analyser = fedAnalyser();
    FFTGraphView view (*analyser);
    view.setSize (720, 400);
    const auto spectrum = analyser->getSpectrum (view.getNumPoints(), true);
    view.renderValues (spectrum);
    view.renderValues (spectrum);

    juce::Image ours (juce::Image::ARGB, 720, 400, true), theirs (juce::Image::ARGB, 720, 400, true);
    juce::Image source (juce::Image::ARGB, 360, 200, true);
    source.clear (source.getBounds(), juce::Colours::darkblue.withAlpha (0.5f));
    juce::Random random (5);
    const auto curve = wanderingPath (360, 720.0f, 400.0f, random);
    compareWithPeer (
        state,
        [&]
        {
            juce::Graphics g (ours);
            view.paint (g);
        },
        [&]
        {
            juce::Graphics g (theirs);
            g.drawImage (source, 0, 0, 720, 400, 0, 0, 360, 200);
            g.setColour (juce::Colours::orange.withAlpha (0.85f));
            g.strokePath (curve, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved));
        });
}
BENCHMARK (BM_AnalyserViews_SpectrumPaint);

// The spectrogram's paint at 600 x 300 with one new frame each time, against drawing its 128 x 300 image stretched
// over the view, 600 pixel writes and one radial-gradient fill.
void BM_AnalyserViews_SpectrogramPaint (benchmark::State& state)
{
    ShownEditorState shown;
    FFTProcessor analyser;
    analyser.prepareToPlay (rate, 512);
    analyser.dispatchPendingMessages();
    FFT_History history (analyser);
    history.allocateFrames();
    {
        const juce::ScopedLock sl (history.framesLock);
        juce::Random random (9);
        for (int k = 0; k < history.getNumFrames(); ++k)
            for (auto& bin : history.getFrame (k)->bins)
                bin.magnitude = 4.0f * random.nextFloat();
    }
    Spectrogram view (&history);
    view.setSize (600, 300);
    juce::Image ours (juce::Image::ARGB, 600, 300, true), theirs (juce::Image::ARGB, 600, 300, true);
    juce::Image column (juce::Image::ARGB, 128, 300, true);
    const juce::ColourGradient sheen (juce::Colours::white.withAlpha (0.1f), 300.0f, 150.0f,
                                      juce::Colours::transparentBlack, 0.0f, 0.0f, true);
    int frame = 0, x = 0;
    compareWithPeer (
        state,
        [&]
        {
            frame = (frame + 1) % history.getNumFrames();
            history.nextFrame = frame;
            juce::Graphics g (ours);
            view.paint (g);
        },
        [&]
        {
            {
                juce::Image::BitmapData pixels (column, juce::Image::BitmapData::writeOnly);
                x = (x + 1) % 128;
                for (int i = 0; i < 600; ++i)
                    pixels.setPixelColour (x, i % 300, juce::Colour::fromHSV ((float) i / 600.0f, 1.0f, 1.0f, 1.0f));
            }
            juce::Graphics g (theirs);
            g.drawImage (column, 0, 0, 600, 300, 0, 0, 128, 300);
            g.setGradientFill (sheen);
            g.fillAll();
        });
}
BENCHMARK (BM_AnalyserViews_SpectrogramPaint);

// The oscilloscope's paint at 600 x 300 with a thousand new samples waiting each time, against fading an image of
// that size, drawing two images and stroking a path of 1000 points with a radial gradient.
void BM_AnalyserViews_ScopePaint (benchmark::State& state)
{
    ShownEditorState shown;
    OverdriveProcessor processor;
    auto queue = processor.getOutputStrip().getMeterQueue (0);
    OscScope scope (&processor);
    scope.setSize (600, 300);
    std::vector<float> samples (1000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.8f * (float) std::sin (0.05 * (double) i);

    juce::Image ours (juce::Image::ARGB, 600, 300, true), theirs (juce::Image::ARGB, 600, 300, true);
    juce::Image trail (juce::Image::ARGB, 600, 300, true), glow (juce::Image::SingleChannel, 128, 128, true);
    juce::Random random (11);
    const auto line = wanderingPath (1000, 600.0f, 300.0f, random);
    const juce::ColourGradient centre (juce::Colours::cyan, 300.0f, 150.0f, juce::Colours::blue, 0.0f, 0.0f, true);
    compareWithPeer (
        state,
        [&]
        {
            queue->pushSamples (samples.data(), (int) samples.size());
            juce::Graphics g (ours);
            scope.paint (g);
        },
        [&]
        {
            trail.multiplyAllAlphas (0.8f);
            juce::Graphics g (theirs);
            g.drawImageAt (trail, 0, 0);
            g.drawImageAt (glow, 236, 86, true);
            g.setGradientFill (centre);
            g.strokePath (line, juce::PathStrokeType (2.0f));
        });
}
BENCHMARK (BM_AnalyserViews_ScopePaint);

// The envelope follower's graph at 400 x 100 with a block's level and envelope waiting each time, timed alone.
void BM_AnalyserViews_EnvGraphPaint (benchmark::State& state)
{
    ShownEditorState shown;
    EnvFollowerProcessor follower;
    EnvGraph graph (&follower, follower.params[EnvFollowerProcessor::thresholdIndex]);
    graph.setSize (400, 100);
    for (int i = 0; i < EnvGraph::ringSize; ++i)
    {
        follower.levelQueue->push (0.5f + 0.4f * (float) std::sin (0.1 * i));
        follower.envelopeQueue->push (0.5f + 0.5f * (float) std::cos (0.07 * i));
    }
    graph.readQueues();
    juce::Image image (juce::Image::ARGB, 400, 100, true);
    int n = 0;
    for (auto _ : state)
    {
        follower.levelQueue->push (0.5f + 0.4f * (float) std::sin (0.1 * n));
        follower.envelopeQueue->push (0.5f + 0.5f * (float) std::cos (0.07 * n++));
        juce::Graphics g (image);
        graph.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (200, 50));
    }
}
BENCHMARK (BM_AnalyserViews_EnvGraphPaint);
} // namespace
