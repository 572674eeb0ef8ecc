// One frame of the modulator editors' graphs against peers doing the same drawing in the same run: the curve
// editor with 16 points (two selected) at a slot's size and at 400 x 200, the sequencer's graph with 16 steps, the
// envelope graph (marker in the decay stage, hover on) at an editor's and a strip's size, and the follower's history
// at an editor's size and larger.
// Each case reports ours_ns, peer_ns, ratio (ours / peer) and our allocations per frame after the first.
#include "FrameComparison.h"

#include "framework/MySharedData.h"
#include "modulation/ADSRMod.h"
#include "modulation/ADSR_ControlUI.h"
#include "modulation/CurveEditor.h"
#include "modulation/EnvFollMod.h"
#include "modulation/EnvFollModUI.h"
#include "modulation/SeqMod.h"
#include "modulation/SeqModUI.h"

#include <cmath>

namespace
{
// Each frame helper and benchmark body here that builds a view calls this first, since the views
// are painted with the shared style sheet.
void useStyleSheet()
{
    MySharedData::getInstance()->ensureStyleSheet();
}

// A faint radial shade laid over the peers' finished frames: 5 % white at the top centre, turning
// to 5 % black at the distance of the bottom right corner. At 234 x 75 that radius is about 139
// pixels.
juce::ColourGradient radialGradient (float width, float height)
{
    return {juce::Colours::white.withAlpha (0.05f), width / 2.0f, 0.0f, juce::Colours::black.withAlpha (0.05f), width,
            height, true};
}

// Shared body of both curve editor cases. Only the size differs between them, so their times can
// be compared directly.
void curveEditorFrame (benchmark::State& state, int width, int height)
{
    useStyleSheet();
    Curve curve;
    {
        // The curve's lock is held while its points are replaced and its path rebuilt, and is
        // released at the end of the block, before the editor is created.
        const juce::ScopedLock lock (curve.getLock());
        curve.deleteAllPoints();
        // The x values run evenly from 0 to 1 in steps of 1/15, and the y values stay between 0.1
        // and 0.9.
        for (int i = 0; i < 16; ++i)
            curve.addPoint ((float) i / 15.0f, 0.5f + 0.4f * std::sin ((float) i));
        // Must follow the last added point, because displayPath is copied below for the peer to
        // stroke.
        curve.rebuildPath();
    }
    CurveEditor editor (&curve);
    editor.setSize (width, height);
    // The selection and the last press are written directly, as no mouse events occur here. The
    // selection holds the curve's own point objects, so the points must not be replaced after
    // this.
    editor.selection.add (curve.points[3]);
    editor.selection.add (curve.points[4]);
    editor.lastPress = {(float) width * 0.25f, (float) height * 0.5f};

    juce::Image ours (juce::Image::ARGB, width, height, true), theirs (juce::Image::ARGB, width, height, true);
    // Works on a copy, so that scaling from unit to pixel coordinates leaves the curve's own path
    // unchanged.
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
                           // Point values grow upwards while pixel rows grow downwards, hence 1 -
                           // y. At a height of 75, a point with y = 0.9 is centred on row 7.5.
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
    // 400 x 200 has about 4.6 times the pixels of 234 x 75, with the same 16 points. Comparing the
    // two cases shows how much of the cost depends on area.
    curveEditorFrame (state, 400, 200);
}
BENCHMARK (BM_CurveEditor_LargeFrame)->Unit (benchmark::kMicrosecond);

static void BM_SeqModGraph_Frame (benchmark::State& state)
{
    useStyleSheet();
    constexpr int width = 234, height = 75;
    // The Ptr keeps the modulator alive, and the reference below is valid only as long as it does.
    // The cast to a reference throws if the type does not match, so no null check is needed.
    AutoMod::Ptr held (new SeqMod());
    auto& mod = dynamic_cast<SeqMod&> (*held);
    // Writes at the middle of each step, so that rounding cannot push a value into a neighbouring
    // step. Step 3, for example, is written at 3.5 / 16 = 0.21875.
    for (int t = 0; t < 16; ++t)
        mod.writeValue (((float) t + 0.5f) / 16.0f, std::sin ((float) t));
    SeqModUI::ModGraph graph (mod);
    graph.setSize (width, height);

    juce::Image ours (juce::Image::ARGB, width, height, true), theirs (juce::Image::ARGB, width, height, true);
    const auto w = (float) width, h = (float) height;
    juce::Path path;
    // Reads the graph every second pixel, giving 117 points for a width of 234. The value is
    // negated because y grows downwards.
    for (int x = 0; x < width; x += 2)
    {
        const juce::Point<float> p ((float) x, -mod.valueAt ((float) x / w));
        if (x == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }
    // Stretches the path's own bounds to the target area without keeping proportions. The highest
    // value therefore lands on y = 8 and the lowest on h - 8, whatever their absolute size.
    path.scaleToFit (4.0f, 8.0f, w - 8.0f, h - 16.0f, false);

    compareFrames (state, graph, ours,
                   [&]
                   {
                       juce::Graphics g (theirs);
                       // The fill needs a closed shape reaching down to the bottom edge. Closing a
                       // copy leaves the original path open, so that its stroke draws no line
                       // along the sides or the bottom.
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
                           // Maps values from 1 to -1 onto rows 0 to h. At a height of 75, the
                           // value 0 gives 37.5, and -1 gives 75, which leaves a bar of no height.
                           const auto top = (0.5f - mod.valueAt ((float) t / 16.0f) * 0.5f) * h;
                           g.setColour (juce::Colours::white.withAlpha (0.15f));
                           g.fillRect (juce::Rectangle<float> ((float) t / 16.0f * w, top, w / 16.0f, h - top));
                       }
                       g.setGradientFill (radialGradient (w, h));
                       g.fillAll();
                   });
}
BENCHMARK (BM_SeqModGraph_Frame)->Unit (benchmark::kMicrosecond);

namespace
{
// Shared body of both envelope cases. It puts the envelope into a fixed state by hand, so that
// each frame draws the same picture and no audio has to run.
void envelopeGraphFrame (benchmark::State& state, int width, int height)
{
    useStyleSheet();
    AutoMod::Ptr held (new ADSRMod());
    auto& adsr = dynamic_cast<ADSRMod&> (*held);
    // Stops the envelope halfway through its decay, with an output of 0.7. If there is no state,
    // this step is skipped and the graph is still timed.
    if (auto envelopeState = adsr.getCurrentState())
    {
        envelopeState->running = true;
        envelopeState->stage = ADSRMod::decay;
        envelopeState->position = 0.5f * adsr.decayTime.load();
        envelopeState->setLastOutput (0.7f);
    }
    ADSR_GenGraph graph (&adsr);
    graph.setSize (width, height);
    // Both fields are set directly, since no mouse is there to set them.
    graph.hovering = true;
    graph.dragStage = 2;

    juce::Image ours (juce::Image::ARGB, width, height, true), theirs (juce::Image::ARGB, width, height, true);
    const auto w = (float) width, h = (float) height;
    // The same four segments: attack and decay as quadratic curves, the sustain plateau, the release curve.
    juce::Path path;
    // The segments end at 27 %, 53 %, 73 % and 100 % of the width. At 220 pixels that is 59.4,
    // 116.6, 160.6 and 220, before scaleToFit moves the outline inside its margins.
    path.startNewSubPath (0.0f, h);
    path.quadraticTo (0.1f * w, 0.2f * h, 0.27f * w, 0.0f);
    path.quadraticTo (0.35f * w, 0.4f * h, 0.53f * w, 0.5f * h);
    path.lineTo (0.73f * w, 0.5f * h);
    path.quadraticTo (0.8f * w, 0.9f * h, w, h);
    path.scaleToFit (4.0f, 8.0f, w - 8.0f, h - 16.0f, false);
    // At 40 % of the width, the marker falls between 27 % and 53 %, within the decay segment, to
    // match the state set above.
    const juce::Point<float> marker (0.4f * w, 0.35f * h);

    compareFrames (state, graph, ours,
                   [&]
                   {
                       juce::Graphics g (theirs);
                       auto area = path;
                       area.lineTo (w - 4.0f, h * 0.9f);
                       area.lineTo (4.0f, h * 0.9f);
                       area.closeSubPath();
                       g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::lightblue.withAlpha (0.4f), 0.0f,
                                                                         juce::Colours::transparentBlack, h * 0.9f));
                       g.fillPath (area);
                       g.setGradientFill (juce::ColourGradient (juce::Colours::lightblue, w * 0.5f, h * 0.5f,
                                                                juce::Colours::blue.withAlpha (0.2f), 0.0f, 0.0f, true));
                       g.strokePath (path, juce::PathStrokeType (1.5f));
                       // The gradient's radius of 8 equals that of the 16 pixel circle filled
                       // next, so the marker fades to nothing exactly at its edge.
                       g.setGradientFill (juce::ColourGradient (juce::Colours::orange, marker, juce::Colours::transparentBlack,
                                                                marker.translated (0.0f, 8.0f), true));
                       g.fillEllipse (juce::Rectangle<float> (16.0f, 16.0f).withCentre (marker));
                       g.setColour (juce::Colours::white.withAlpha (0.13f));
                       // Highlights the decay segment, from 0.27 to 0.53 of the width, as the
                       // hovered stage.
                       g.fillRect (juce::Rectangle<float> (0.27f * w, 4.0f, 0.26f * w, h - 8.0f));
                       g.setGradientFill (radialGradient (w, h));
                       g.fillAll();
                   });
}

void followerHistoryFrame (benchmark::State& state, int width, int height)
{
    useStyleSheet();
    AutoMod::Ptr held (new EnvFollMod());
    auto& follower = dynamic_cast<EnvFollMod&> (*held);
    // Held outside the lambda, so that the same state is written before each peer drawing. It may
    // be null, in which case the peer still draws its own history.
    auto followerState = follower.getCurrentState();
    EnvFollModUI::HistGraph graph (follower);
    graph.setSize (width, height);

    juce::Image ours (juce::Image::ARGB, width, height, true), theirs (juce::Image::ARGB, width, height, true);
    // Takes its size from the graph's image, so it must come after setSize. Both sides then scroll
    // images of equal size.
    juce::Image history (juce::Image::RGB, graph.image.getWidth(), graph.image.getHeight(), true);
    const auto w = (float) width, h = (float) height;
    const auto iw = (float) history.getWidth(), ih = (float) history.getHeight();
    float phase = 0.0f, previousIn = 0.0f, previousOut = 0.0f;

    compareFrames (state, graph, ours,
                   [&]
                   {
                       // The state moves on between frames as the audio thread moves it.
                       phase += 0.05f;
                       // The two inputs stay within 0.1 to 0.9 and 0.2 to 0.8. Their different
                       // speeds keep the two lines from running in parallel.
                       const auto in = 0.5f + 0.4f * std::sin (phase), out = 0.5f + 0.3f * std::sin (phase * 0.7f);
                       // The state is advanced in the peer's lambda, so our graph sees new values
                       // only because the peer runs too. Timing the graph alone would leave the
                       // state standing still.
                       if (followerState != nullptr)
                       {
                           followerState->heldLevel = in;
                           followerState->phase = out;
                       }
                       // Scrolls the history two pixels to the left. The end of the last line,
                       // drawn at iw - 1, moves to iw - 3, exactly where the next line starts, so
                       // the segments join into one curve.
                       history.moveImageSection (0, 0, 2, 0, history.getWidth() - 2, history.getHeight());
                       {
                           juce::Graphics ig (history);
                           ig.setColour (juce::Colours::grey);
                           ig.drawLine (iw - 3.0f, (1.0f - previousIn) * ih, iw - 1.0f, (1.0f - in) * ih, 1.0f);
                           ig.setColour (juce::Colours::orange);
                           ig.drawLine (iw - 3.0f, (1.0f - previousOut) * ih, iw - 1.0f, (1.0f - out) * ih, 1.6f);
                       }
                       // Stored only after both lines are drawn, as they start from the old
                       // values. Both begin at 0, so the first segment rises from the bottom edge.
                       previousIn = in;
                       previousOut = out;
                       juce::Graphics g (theirs);
                       // Stretches the history over the whole frame, whatever the size of the
                       // image.
                       g.drawImage (history, juce::Rectangle<float> (w, h));
                       g.setGradientFill (radialGradient (w, h));
                       g.fillAll();
                   });
}
} // namespace

static void BM_ADSR_GenGraph_EditorFrame (benchmark::State& state)
{
    envelopeGraphFrame (state, 220, 75);
}
BENCHMARK (BM_ADSR_GenGraph_EditorFrame)->Unit (benchmark::kMicrosecond);

static void BM_ADSR_GenGraph_StripFrame (benchmark::State& state)
{
    // Taller than it is wide, and about 1.8 times the pixels of the 220 x 75 case.
    envelopeGraphFrame (state, 150, 200);
}
BENCHMARK (BM_ADSR_GenGraph_StripFrame)->Unit (benchmark::kMicrosecond);

static void BM_HistGraph_EditorFrame (benchmark::State& state)
{
    followerHistoryFrame (state, 197, 63);
}
BENCHMARK (BM_HistGraph_EditorFrame)->Unit (benchmark::kMicrosecond);

static void BM_HistGraph_LargeFrame (benchmark::State& state)
{
    // About 9.7 times the pixels of the 197 x 63 case.
    followerHistoryFrame (state, 600, 200);
}
BENCHMARK (BM_HistGraph_LargeFrame)->Unit (benchmark::kMicrosecond);
