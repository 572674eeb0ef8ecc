// One frame of the modulator editors' graphs against peers doing the same drawing in the same run: the curve
// editor with 16 points (two selected) at a slot's size and at 400 x 200, and the sequencer's graph with 16 steps.
// Each case reports ours_ns, peer_ns, ratio (ours / peer) and our allocations per frame after the first.
#include "PeerComparison.h"

#include "framework/MySharedData.h"
#include "modulation/CurveEditor.h"
#include "modulation/SeqMod.h"
#include "modulation/SeqModUI.h"

#include <cmath>

namespace
{
void useStyleSheet()
{
    MySharedData::getInstance()->ensureStyleSheet();
}

juce::ColourGradient radialGradient (float width, float height)
{
    return {juce::Colours::white.withAlpha (0.05f), width / 2.0f, 0.0f, juce::Colours::black.withAlpha (0.05f), width,
            height, true};
}

// Paints ours into its image each iteration and counts the allocations of every frame after the first.
template <typename Peer>
void compareFrames (benchmark::State& state, juce::Component& ours, juce::Image& image, Peer&& peer)
{
    {
        juce::Graphics g (image);
        ours.paintEntireComponent (g, true);
    }
    std::size_t allocations = 0, frames = 0;
    compareWithPeer (
        state,
        [&]
        {
            ql::test::AllocationCounter counter;
            {
                juce::Graphics g (image);
                ours.paintEntireComponent (g, true);
            }
            allocations += counter.allocations();
            ++frames;
        },
        peer);
    state.counters["allocs_per_frame"] = frames > 0 ? (double) allocations / (double) frames : 0.0;
}

void curveEditorFrame (benchmark::State& state, int width, int height)
{
    useStyleSheet();
    Curve curve;
    {
        const juce::ScopedLock lock (curve.getLock());
        curve.deleteAllPoints();
        for (int i = 0; i < 16; ++i)
            curve.addPoint ((float) i / 15.0f, 0.5f + 0.4f * std::sin ((float) i));
        curve.rebuildPath();
    }
    CurveEditor editor (&curve);
    editor.setSize (width, height);
    editor.selection.add (curve.points[3]);
    editor.selection.add (curve.points[4]);
    editor.lastPress = {(float) width * 0.25f, (float) height * 0.5f};

    juce::Image ours (juce::Image::ARGB, width, height, true), theirs (juce::Image::ARGB, width, height, true);
    juce::Path path = curve.displayPath;
    path.applyTransform (juce::AffineTransform::scale ((float) width, (float) height));
    const auto w = (float) width, h = (float) height;

    compareFrames (state, editor, ours,
                   [&]
                   {
                       juce::Graphics g (theirs);
                       g.fillAll (juce::Colours::darkgrey);
                       g.setColour (juce::Colours::lightblue);
                       g.strokePath (path, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved,
                                                                 juce::PathStrokeType::rounded));
                       for (auto* p : curve.points)
                       {
                           const auto area = juce::Rectangle<float> (6.0f, 6.0f).withCentre ({p->x * w, (1.0f - p->y) * h});
                           g.fillEllipse (area);
                           g.drawEllipse (area, 2.0f);
                       }
                       g.setGradientFill (radialGradient (w, h));
                       g.fillAll();
                   });
}
} // namespace

static void BM_CurveEditor_SlotFrame (benchmark::State& state)
{
    curveEditorFrame (state, 234, 75);
}
BENCHMARK (BM_CurveEditor_SlotFrame)->Unit (benchmark::kMicrosecond);

static void BM_CurveEditor_LargeFrame (benchmark::State& state)
{
    curveEditorFrame (state, 400, 200);
}
BENCHMARK (BM_CurveEditor_LargeFrame)->Unit (benchmark::kMicrosecond);

static void BM_SeqModGraph_Frame (benchmark::State& state)
{
    useStyleSheet();
    constexpr int width = 234, height = 75;
    AutoMod::Ptr held (new SeqMod());
    auto& mod = dynamic_cast<SeqMod&> (*held);
    for (int t = 0; t < 16; ++t)
        mod.writeValue (((float) t + 0.5f) / 16.0f, std::sin ((float) t));
    SeqModUI::ModGraph graph (mod);
    graph.setSize (width, height);

    juce::Image ours (juce::Image::ARGB, width, height, true), theirs (juce::Image::ARGB, width, height, true);
    const auto w = (float) width, h = (float) height;
    juce::Path path;
    for (int x = 0; x < width; x += 2)
    {
        const juce::Point<float> p ((float) x, -mod.valueAt ((float) x / w));
        if (x == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }
    path.scaleToFit (4.0f, 8.0f, w - 8.0f, h - 16.0f, false);

    compareFrames (state, graph, ours,
                   [&]
                   {
                       juce::Graphics g (theirs);
                       auto area = path;
                       area.lineTo (w - 4.0f, h);
                       area.lineTo (4.0f, h);
                       area.closeSubPath();
                       g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::lightblue, 0.0f,
                                                                         juce::Colours::transparentBlack, h));
                       g.fillPath (area);
                       g.setColour (juce::Colours::lightblue);
                       g.strokePath (path, juce::PathStrokeType (1.5f));
                       for (int t = 0; t < 16; ++t)
                       {
                           const auto top = (0.5f - mod.valueAt ((float) t / 16.0f) * 0.5f) * h;
                           g.setColour (juce::Colours::white.withAlpha (0.15f));
                           g.fillRect (juce::Rectangle<float> ((float) t / 16.0f * w, top, w / 16.0f, h - top));
                       }
                       g.setGradientFill (radialGradient (w, h));
                       g.fillAll();
                   });
}
BENCHMARK (BM_SeqModGraph_Frame)->Unit (benchmark::kMicrosecond);
