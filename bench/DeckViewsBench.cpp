// The deck's views against peers drawing the same amount with JUCE alone, in the same run and with the software
// renderer: one frame of the waveform strip (1100 x 185 and 1100 x 400, five players on 10 s clips, six bars shown)
// against AudioThumbnail::drawChannels of a clip of the same span into one half of the strip, and the platter (125 x
// 125, its 500 ring points) against the same 500 radial ticks and outline as one path stroked in a plain colour.
// The set-up and performance panels: one frame of the timecode debug plot (700 x 300, full histories, ten new
// values a trace per frame) against three 700-point paths stroked 1.5 px after a rectangle fill; one frame of the
// loop waveform (350 x 55, a full snapshot) against one 2 x 350-point path filled and stroked 1 px plus seven
// lines; and the MIDI platter panel's 50 ms repaint (216 x 430 with its platter and speed graph), which has no
// peer and a budget of 2 ms a frame. Each case reports ours_ns, peer_ns and ratio (ours / peer).
#include "PeerComparison.h"
#include "ViewBenchSupport.h"

#include "deck/DeckTestSupport.h"
#include "deck/LoopWaveform.h"
#include "deck/TT_DiscUI.h"
#include "deck/TT_LinearWaveDisplay.h"
#include "deck/TT_MidiAdaptorUI.h"
#include "deck/Turntable.h"
#include "deck/TurntableDebugView.h"
#include "deck/VinylAdaptor.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <cmath>
#include <vector>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace deck_views_bench
{

namespace
{
constexpr double rate = 48000.0;

// Five players on one deck, each playing a 10 s clip, on a host transport at 120 bpm; the views paint as in a
// shown editor.
struct PlayingDeck : ShownEditorState
{
    PlayingDeck()
    {
        shared->sampleRate = (float) rate;
        shared->playHead.followHost (&rig.head);
        for (int i = 0; i < 5; ++i)
            rig.play (i, (int) rate * 10, rate * (1.0 + i));
    }
    ~PlayingDeck() { shared->sampleRate = 0.0f; }

    ql::test::DeckRig rig { 5, rate, 512 };
};

// Runs the message loop until the condition holds (views count as ready to paint only after a short while on
// screen).
template <typename Condition>
void runMessagesUntil (Condition&& condition)
{
    while (! condition())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}
} // namespace

// One frame of the strip at width x height against the thumbnail drawn into the half the strip draws before
// mirroring it.
static void paintStripAgainstThumbnail (benchmark::State& state, int width, int height)
{
    PlayingDeck playing;
    TT_LinearWaveDisplay strip (playing.rig.deck.get());
    strip.setSize (width, height);
    juce::Image ours (juce::Image::ARGB, width, height, true);

    // The peer: a thumbnail of a clip as long as the six bars the strip spans (12 s at 120 bpm), drawn whole
    // into the half of the strip that the strip draws before mirroring it.
    const double span = 6.0 * 4.0 * 60.0 / 120.0;
    const auto clip = ql::test::makeNoiseClip ((int) (rate * span), 0.25f);
    juce::AudioFormatManager formats;
    juce::AudioThumbnailCache cache (1);
    juce::AudioThumbnail thumbnail (512, formats, cache);
    thumbnail.reset (2, rate, clip.getNumSamples());
    thumbnail.addBlock (0, clip, 0, clip.getNumSamples());
    juce::Image theirs (juce::Image::ARGB, width, height / 2, true);
    const juce::Rectangle<int> half (0, 0, width, height / 2);

    compareWithPeer (
        state, [&] { paintInto (strip, ours); },
        [&]
        {
            juce::Graphics g (theirs);
            g.fillAll (juce::Colours::black);
            g.setColour (juce::Colours::seagreen);
            thumbnail.drawChannels (g, half, 0.0, span, 1.0f);
        });
    state.counters["frame_ms"] = state.counters["ours_ns"] / 1.0e6;
    state.counters["share_of_25ms"] = state.counters["ours_ns"] / 25.0e6;
}

static void BM_DeckStripPaint (benchmark::State& state)
{
    paintStripAgainstThumbnail (state, 1100, 185);
}
BENCHMARK (BM_DeckStripPaint)->Unit (benchmark::kMillisecond);

// The strip at the size of a tall editor; the frame must stay under 2 ms.
static void BM_DeckStripPaintTall (benchmark::State& state)
{
    paintStripAgainstThumbnail (state, 1100, 400);
}
BENCHMARK (BM_DeckStripPaintTall)->Unit (benchmark::kMillisecond);

static void BM_DeckPlatterPaint (benchmark::State& state)
{
    PlayingDeck playing;
    TT_DiscUI platter (playing.rig.deck.get());
    platter.setSize (125, 125);
    juce::Image ours (juce::Image::ARGB, 125, 125, true), theirs (juce::Image::ARGB, 125, 125, true);

    // The peer's ring: 500 ticks of random length around the same inner radius, and the outline through their
    // outer ends, built and stroked as one path per frame.
    constexpr int points = 500;
    std::vector<float> levels (points);
    juce::Random random (3);
    for (auto& level : levels)
        level = random.nextFloat();
    const juce::Point<float> centre (62.5f, 62.5f);
    const float m = 112.0f, r0 = m / 4.0f;
    juce::Path ring;

    compareWithPeer (
        state, [&] { paintInto (platter, ours); },
        [&]
        {
            ring.clear();
            for (int i = 0; i < points; ++i)
            {
                const auto phi = (float) i / (float) points * juce::MathConstants<float>::twoPi;
                const juce::Point<float> direction (std::cos (phi), std::sin (phi));
                const auto a = levels[(size_t) i] * m / 4.0f;
                ring.startNewSubPath (centre + direction * (r0 - a));
                ring.lineTo (centre + direction * (r0 + 1.0f + a));
            }
            for (int i = 0; i < points; ++i)
            {
                const auto phi = (float) i / (float) points * juce::MathConstants<float>::twoPi;
                const auto outer = centre + juce::Point<float> (std::cos (phi), std::sin (phi)) * (r0 + 1.0f + levels[(size_t) i] * m / 4.0f);
                if (i == 0)
                    ring.startNewSubPath (outer);
                else
                    ring.lineTo (outer);
            }
            juce::Graphics g (theirs);
            g.setColour (juce::Colours::seagreen);
            g.strokePath (ring, juce::PathStrokeType (1.0f));
        });
}
BENCHMARK (BM_DeckPlatterPaint)->Unit (benchmark::kMicrosecond);

static void BM_TurntableDebugViewPaint (benchmark::State& state)
{
    PlayingDeck playing;
    auto& tracker = playing.rig.deck->getVinylAdaptor().getTracker();
    TurntableDebugView view (playing.rig.deck.get());
    view.setSize (700, 300);
    juce::Image ours (juce::Image::ARGB, 700, 300, true), theirs (ours.createCopy());

    juce::Random random (5);
    const auto feed = [&] (int count)
    {
        for (int q = 0; q < 3; ++q)
            for (int i = 0; i < count; ++i)
                tracker.getDebugQueue (q)->push (random.nextFloat() * 2.0f - 1.0f);
    };
    // Fill the histories before timing (the queues hold fewer than the plot is wide, so in several reads).
    for (int filled = 0; filled < 700; filled += 350)
    {
        feed (350);
        paintInto (view, ours);
    }

    std::array<std::vector<float>, 3> traces;
    for (auto& trace : traces)
        for (int i = 0; i < 700; ++i)
            trace.push_back (random.nextFloat() * 2.0f - 1.0f);
    std::array<juce::Path, 3> paths;

    compareWithPeer (
        state,
        [&]
        {
            feed (10);
            paintInto (view, ours);
        },
        [&]
        {
            juce::Graphics g (theirs);
            g.setColour (juce::Colours::darkgrey);
            g.fillRect (0, 0, 700, 300);
            for (size_t t = 0; t < 3; ++t)
            {
                auto& path = paths[t];
                path.clear();
                path.startNewSubPath (0.0f, 150.0f - 150.0f * traces[t][0]);
                for (int i = 1; i < 700; ++i)
                    path.lineTo ((float) i, 150.0f - 150.0f * traces[t][(size_t) i]);
                g.setColour (juce::Colours::blueviolet.withRotatedHue (0.2f * (float) t));
                g.strokePath (path, juce::PathStrokeType (1.5f));
            }
        });
}
BENCHMARK (BM_TurntableDebugViewPaint)->Unit (benchmark::kMicrosecond);

static void BM_LoopWaveformPaint (benchmark::State& state)
{
    PlayingDeck playing;
    playing.rig.head.info.setPpqPosition (4.5); // bar 1: the first paint takes the snapshot
    playing.shared->playHead.followHost (&playing.rig.head);
    LoopWaveform waveform (playing.rig.deck.get());
    waveform.setSize (350, 55);
    juce::Image ours (juce::Image::ARGB, 350, 55, true), theirs (ours.createCopy());
    paintInto (waveform, ours);
    if (waveform.getSnapshot().size() != 700)
    {
        state.SkipWithError ("no snapshot to draw");
        return;
    }

    const auto& levels = waveform.getSnapshot();
    juce::Path outline;

    compareWithPeer (
        state, [&] { paintInto (waveform, ours); },
        [&]
        {
            outline.clear();
            outline.startNewSubPath (0.0f, 27.5f);
            for (int i = 0; i < 350; ++i)
                outline.lineTo ((float) i, 27.5f - 17.5f * levels[(size_t) (350 + i)]);
            for (int i = 349; i >= 0; --i)
                outline.lineTo ((float) i, 27.5f + 17.5f * levels[(size_t) (350 + i)]);
            outline.closeSubPath();
            juce::Graphics g (theirs);
            g.fillAll (juce::Colours::darkgrey);
            g.setColour (juce::Colours::grey);
            for (int i = 1; i < 8; ++i)
                g.drawLine (350.0f * (float) i / 8.0f, 5.0f, 350.0f * (float) i / 8.0f, 50.0f);
            g.fillPath (outline);
            g.setColour (juce::Colours::lightgrey);
            g.strokePath (outline, juce::PathStrokeType (1.0f));
        });
}
BENCHMARK (BM_LoopWaveformPaint)->Unit (benchmark::kMicrosecond);

// The MIDI platter panel as its 50 ms timer repaints it: the panel with its platter and speed graph, shown on
// the desktop, painted whole into an image while the deck plays.
static void BM_MidiAdaptorPanelRepaint (benchmark::State& state)
{
    if (! hasDisplay (state))
        return;
    PlayingDeck playing;
    TT_MidiAdaptorUI panel (playing.rig.deck.get());
    OnDesktop shown (panel, 216, 430);
    runMessagesUntil ([&] { return panel.isReadyToPaint(); });
    juce::Image image (juce::Image::ARGB, 216, 430, true);

    for (auto _ : state)
    {
        playing.rig.runSpeed (1);
        paintInto (panel, image);
    }
    state.counters["budget_ms"] = 2.0;
}
BENCHMARK (BM_MidiAdaptorPanelRepaint)->Unit (benchmark::kMicrosecond);
} // namespace deck_views_bench
