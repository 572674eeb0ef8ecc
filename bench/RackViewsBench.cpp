// The effect pad's picture, which is redrawn every frame while a slot parameter is automated or modulated, at the
// rack's 177 x 159, against a peer filling the same image with the same radial gradient and drawing the same dot.
// Reports ours_ns, peer_ns and ratio (ours / peer).
#include "PeerComparison.h"

#include "framework/MySharedData.h"
#include "rack/XY_EffectPad.h"
#include "ui/StyleSheet.h"

static void BM_XY_EffectPad_DrawGraph (benchmark::State& state)
{
    MySharedData::getInstance()->ensureStyleSheet();
    constexpr int w = 177, h = 159;
    XY_EffectPad pad (nullptr);
    pad.setSize (w, h);
    juce::Image ours (juce::Image::ARGB, w, h, true);
    juce::Image theirs (juce::Image::ARGB, w, h, true);

    const float vx = 0.25f, vy = 0.75f;
    const juce::Point<float> p (vx * (float)w, (1.0f - vy) * (float)h);
    const auto c = pad.findColour (StyleSheet::accentColourId).withRotatedHue (0.1f * vy + 0.2f * vx + 0.3f);
    const juce::ColourGradient gradient (c, p, c.withAlpha (0.1f), { 0.0f, 0.0f }, true);
    const juce::Rectangle<float> dot (p.x - 2.0f, p.y - 2.0f, 4.0f, 4.0f);

    compareWithPeer (
        state, [&] { pad.drawInto (ours, vx, vy); },
        [&]
        {
            juce::Graphics g (theirs);
            g.setGradientFill (gradient);
            g.fillRect (theirs.getBounds());
            g.setColour (c.withAlpha (0.5f));
            g.fillEllipse (dot);
            g.setColour (c);
            g.drawEllipse (dot, 1.0f);
        });
}
BENCHMARK (BM_XY_EffectPad_DrawGraph)->Unit (benchmark::kMicrosecond);
