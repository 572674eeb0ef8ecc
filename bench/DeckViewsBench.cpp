// The deck's views against peers drawing the same amount with JUCE alone, in the same run and with the software
// renderer: one frame of the waveform strip (1100 x 185 and 1100 x 400, five players on 10 s clips, six bars shown)
// against AudioThumbnail::drawChannels of a clip of the same span into one half of the strip, and the platter (125 x
// 125, its 500 ring points) against the same 500 radial ticks and outline as one path stroked in a plain colour. Each
// case reports ours_ns, peer_ns and ratio (ours / peer).
#include "PeerComparison.h"

#include "deck/DeckTestSupport.h"
#include "deck/TT_DiscUI.h"
#include "deck/TT_LinearWaveDisplay.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

// Five players on one deck, each playing a 10 s clip, on a host transport at 120 bpm; the views paint as in a
// shown editor.
struct PlayingDeck
{
    PlayingDeck()
    {
        shared->ensureStyleSheet();
        shared->editorVisible = true;
        shared->editorHasPainted = true;
        shared->sampleRate = (float) rate;
        shared->playHead.followHost (&rig.head);
        for (int i = 0; i < 5; ++i)
            rig.play (i, (int) rate * 10, rate * (1.0 + i));
    }
    ~PlayingDeck()
    {
        shared->editorVisible = false;
        shared->editorHasPainted = false;
        shared->sampleRate = 0.0f;
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    ql::test::DeckRig rig { 5, rate, 512 };
};

void paintInto (juce::Component& c, juce::Image& image)
{
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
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
