// The sampler views against peers drawing the same with JUCE alone, in the same run and with the software
// renderer: one frame of the waveform viewer (300 x 100, a 10 s clip playing, its outline cached) against the
// same outline filled twice with a linear gradient and stroked 1.2 px with a radial one plus one gradient
// rectangle of the tail's size; the outline rebuild alone (it runs every 100 ms while recording); and five pads
// (100 x 100, all playing, so every ring is rebuilt) against five paths of the ring's point count filled with a
// radial gradient and stroked 1.2 px with curved joints, as the pad strokes its ring. Each case reports ours_ns, peer_ns and ratio (ours / peer).
#include "PeerComparison.h"
#include "ViewBenchSupport.h"

#include "deck/DeckTestSupport.h"
#include "sampler/SamplePlayer.h"
#include "sampler/SamplerPad.h"
#include "sampler/WaveformViewer.h"

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

// Players playing 10 s noise clips with their level tables, the views painting as in a shown editor.
struct PlayingPlayers : ShownEditorState
{
    explicit PlayingPlayers (int count)
    {
        shared->sampleRate = (float) rate;
        shared->deviceSetup.sampleRate = rate;
        for (int i = 0; i < count; ++i)
        {
            auto& p = *players.emplace_back (std::make_unique<SamplePlayer>());
            p.prepareToPlay (rate, 512);
            p.setClipForTesting (ql::test::makeNoiseClip ((int) rate * 10, 0.25f));
            p.getClip().buildLevelTables (64.0f);
            p.startForTesting (rate * (1.0 + i));
        }
    }
    ~PlayingPlayers() { shared->sampleRate = 0.0f; }

    std::vector<std::unique_ptr<SamplePlayer>> players;
};

// A 300 x 100 viewer of one playing player, shown, with its outline built.
struct ShownViewer
{
    ShownViewer() { viewer.refresh(); }
    PlayingPlayers playing{1};
    WaveformViewer viewer{playing.players[0].get()};
    OnDesktop shown{viewer, 300, 100};
};

} // namespace

static void BM_WaveformViewerFrame (benchmark::State& state)
{
    if (! hasDisplay (state))
        return;
    ShownViewer shown;
    auto& viewer = shown.viewer;
    viewer.rebuildWaveformPath();
    juce::Image ours (juce::Image::ARGB, 300, 100, true), theirs (ours.createCopy());
    const auto outline = viewer.getWaveformPath();
    const auto builds = viewer.getOutlineBuildCount();

    juce::ColourGradient linear (juce::Colours::green, 300.0f, 50.0f, juce::Colours::darkgreen, 0.0f, 50.0f, false);
    for (int i = 0; i < 25; ++i)
        linear.addColour (i / 25.0, juce::Colours::green.withRotatedHue ((float) i * 0.01f));
    const juce::ColourGradient radial (juce::Colours::grey, 150.0f, 50.0f, juce::Colours::black, 75.0f, 100.0f, true);
    const juce::ColourGradient tail (juce::Colours::yellowgreen.withAlpha (0.0f), 140.0f, 0.0f, juce::Colours::yellowgreen, 150.0f, 0.0f, false);

    compareWithPeer (
        state, [&] { paintInto (viewer, ours); },
        [&]
        {
            juce::Graphics g (theirs);
            g.fillAll (juce::Colours::black);
            g.setGradientFill (linear);
            g.fillPath (outline);
            g.fillPath (outline);
            g.setGradientFill (radial);
            g.strokePath (outline, juce::PathStrokeType (1.2f));
            g.setGradientFill (tail);
            g.fillRect (130.0f, 0.0f, 20.0f, 100.0f);
        });
    if (viewer.getOutlineBuildCount() != builds)
        state.SkipWithError ("the outline was rebuilt while painting");
}
BENCHMARK (BM_WaveformViewerFrame)->Unit (benchmark::kMicrosecond);

static void BM_WaveformViewerOutlineRebuild (benchmark::State& state)
{
    if (! hasDisplay (state))
        return;
    ShownViewer shown;
    auto& viewer = shown.viewer;
    int width = 300;
    for (auto _ : state)
    {
        // A size change is what makes the cache build again.
        width = width == 300 ? 301 : 300;
        viewer.setSize (width, 100);
        benchmark::DoNotOptimize (viewer.getWaveformPath().getBounds());
    }
    state.counters["budget_ms"] = 2.0;
}
BENCHMARK (BM_WaveformViewerOutlineRebuild)->Unit (benchmark::kMicrosecond);

static void BM_SamplerPadsFrame (benchmark::State& state)
{
    PlayingPlayers playing (5);
    std::vector<std::unique_ptr<SamplerPad>> pads;
    for (auto& p : playing.players)
    {
        pads.push_back (std::make_unique<SamplerPad> (p.get()));
        pads.back()->setSize (100, 100);
    }
    juce::Image ours (juce::Image::ARGB, 100, 100, true), theirs (ours.createCopy());
    // The ring: a point every 2 px across the pad, and its flipped copy.
    constexpr int points = 2 * (100 / 2 + 1);
    std::vector<juce::Path> rings (5);
    for (int k = 0; k < 5; ++k)
    {
        rings[(size_t) k].startNewSubPath (100.0f, 100.0f);
        for (int i = 0; i < points; ++i)
            rings[(size_t) k].lineTo ((float) (100 - i), 60.0f + 20.0f * std::sin ((float) (i + k) * 0.3f));
        rings[(size_t) k].closeSubPath();
    }
    const juce::ColourGradient radial (juce::Colours::orange, 50.0f, 50.0f, juce::Colours::orange.withAlpha (0.15f), 100.0f, 50.0f, true);

    compareWithPeer (
        state,
        [&]
        {
            for (auto& pad : pads)
                paintInto (*pad, ours);
        },
        [&]
        {
            for (auto& ring : rings)
            {
                juce::Graphics g (theirs);
                g.setGradientFill (radial);
                g.fillPath (ring);
                g.strokePath (ring, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved));
            }
        });
}
BENCHMARK (BM_SamplerPadsFrame)->Unit (benchmark::kMicrosecond);
