// The modulator editors' animated graphs frame after frame: painted through the edge fade's kept layer they give
// the pixels of the fade as the toolkit's component effect (the follower's history against a straightforward
// reference of its picture), and after the first frame their own drawing builds nothing.
#include "ModulationTestSupport.h"
#include "ui/ControlTestSupport.h"

#include "modulation/ADSRMod.h"
#include "modulation/ADSR_ControlUI.h"
#include "modulation/CurveEditor.h"
#include "modulation/EnvFollMod.h"
#include "modulation/EnvFollModUI.h"
#include "modulation/SeqMod.h"
#include "modulation/SeqModUI.h"
#include "support/AllocationCounter.h"
#include "support/NullGraphicsContext.h"
#include "ui/KeptShapes.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

#include <cmath>
#include <functional>

using namespace ql::test;

namespace
{
// Walks the pixels row by row and returns the first mismatch as "x, y: colour vs colour", so a
// failed test names one place to look at. An empty string means the pictures agree, which is why
// the callers compare the result with "". Pictures of different sizes are reported before any
// pixel is read.
std::string firstDifference (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return "sizes differ";
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return std::to_string (x) + ", " + std::to_string (y) + ": " + hex (a.getPixelAt (x, y)).toStdString()
                       + " vs " + hex (b.getPixelAt (x, y)).toStdString();
    return {};
}

// A view painted as the toolkit paints a component whose effect is its edge fade, its picture drawn straight.
juce::Image renderThroughEffect (SyncRepaintComponent& view)
{
    // The effect is the view's own edgeFade and is set for this one render; it is taken off again
    // so that the view leaves as it came. The straight-painting scope has to span the render, or
    // the fade would be applied by the view's own painting as well as by the effect.
    view.setComponentEffect (&view.edgeFade);
    const EdgeFadeFilter::ScopedStraightPainting straight;
    auto image = render (view);
    view.setComponentEffect (nullptr);
    return image;
}

// What a frame after the first allocates of the view's own, through a context that draws nothing.
size_t ownAllocationsPerFrame (juce::Component& view)
{
    // The view is painted twice in full. The first pass is not counted, so whatever the view
    // builds once and keeps exists before the count starts.
    const EdgeFadeFilter::ScopedStraightPainting straight;
    NullGraphicsContext nothing (view.getLocalBounds());
    {
        juce::Graphics g (nothing);
        view.paintEntireComponent (g, true);
    }
    // Created between the two passes, so it sees the second one alone. Each pass gets a fresh
    // Graphics over the same context, as a new frame would.
    AllocationCounter counter;
    {
        juce::Graphics g (nothing);
        view.paintEntireComponent (g, true);
    }
    return counter.allocations();
}

// Two views of one model painted in step, frame by frame: one as it paints, one through the component effect.
template <typename View>
void expectSameFramesAsTheEffect (View& ours, View& reference, int frames, const std::function<void (int)>& step)
{
    for (int frame = 0; frame < frames; ++frame)
    {
        // The model moves on before either view paints, so both pictures of a frame come from the
        // same state. Each view is also rendered exactly once per frame, which keeps anything they
        // carry from frame to frame in step.
        step (frame);
        EXPECT_EQ (firstDifference (render (ours), renderThroughEffect (reference)), "") << "frame " << frame;
    }
}
} // namespace

TEST (ModulatorGraphFrames, CurveEditorPaintsTheEffectsPixelsAndBuildsNothingAfterTheFirstFrame)
{
    EditorShowing showing;
    Curve curve;
    {
        // Held from clearing the points to rebuilding the path, so whoever else takes the curve's
        // lock cannot meet a half-filled curve. The 16 points run from x = 0 to x = 1, with y
        // between 0.1 and 0.9.
        const juce::ScopedLock lock (curve.getLock());
        curve.deleteAllPoints();
        for (int i = 0; i < 16; ++i)
            curve.addPoint ((float) i / 15.0f, 0.5f + 0.4f * std::sin ((float) i));
        curve.rebuildPath();
    }
    for (const auto size : { juce::Point<int> (234, 75), juce::Point<int> (400, 200) })
    {
        CurveEditor ours (&curve), reference (&curve);
        // Both editors share one curve but have selections of their own, so each must be given the
        // same two points or the pictures would differ for that reason alone.
        for (auto* editor : { &ours, &reference })
        {
            editor->setSize (size.x, size.y);
            editor->selection.add (curve.points[3]);
            editor->selection.add (curve.points[4]);
        }
        expectSameFramesAsTheEffect (ours, reference, 5,
                                     [&] (int frame)
                                     {
                                         const juce::ScopedLock lock (curve.getLock());
                                         curve.position = 0.2f * (float) frame; // none, then a moving marker
                                         // By now the editors have painted three frames of the
                                         // unchanged curve. Moving point 5 and rebuilding the path
                                         // shows up a view that goes on painting a shape kept from
                                         // the earlier frames.
                                         if (frame == 3)
                                         {
                                             curve.points[5]->y = 0.9f;
                                             curve.rebuildPath();
                                         }
                                         for (auto* editor : { &ours, &reference })
                                         {
                                             // True in the fifth frame alone, so the frames before
                                             // it cover painting without the rubber band.
                                             editor->rubberBandActive = frame == 4;
                                             editor->rubberBand = { 20.0f, 10.0f, 60.0f, 30.0f };
                                         }
                                     });
        // The state of the last frame still stands here: marker at 0.8, two selected points and an
        // active rubber band. The count of 0 therefore covers these extras too, not just the bare
        // curve.
        EXPECT_EQ (ownAllocationsPerFrame (ours), 0u) << size.x;
    }
}

TEST (ModulatorGraphFrames, SequencerGraphPaintsTheEffectsPixelsAndBuildsNothingAfterTheFirstFrame)
{
    EditorShowing showing;
    AutoMod::Ptr held (new SeqMod());
    auto& mod = dynamic_cast<SeqMod&> (*held);
    // Writes at the middle of each sixteenth of the range, for example 0.5 / 16 = 0.03125 for t =
    // 0, which keeps the positions clear of the borders between neighbours.
    for (int t = 0; t < 16; ++t)
        mod.writeValue (((float) t + 0.5f) / 16.0f, std::sin ((float) t));
    SeqModUI::ModGraph ours (mod), reference (mod);
    for (auto* graph : { &ours, &reference })
        graph->setSize (234, 75);
    expectSameFramesAsTheEffect (ours, reference, 4,
                                 [&] (int frame)
                                 {
                                     // 0.3 * 16 = 4.8, so this lands in the sixteenth written with
                                     // t = 4 and changes the data after two frames have been
                                     // painted from the old values.
                                     if (frame == 2)
                                         mod.writeValue (0.3f, -0.8f);
                                     mod.enabled = frame != 3;
                                 });
    // The last frame left the modulator disabled; the allocations are to be counted for the
    // enabled picture.
    mod.enabled = true;
    EXPECT_EQ (ownAllocationsPerFrame (ours), 0u);
}

TEST (ModulatorGraphFrames, EnvelopeGraphPaintsTheEffectsPixelsAndBuildsNothingAfterTheFirstFrame)
{
    EditorShowing showing;
    AutoMod::Ptr held (new ADSRMod());
    auto& adsr = dynamic_cast<ADSRMod&> (*held);
    auto state = adsr.getCurrentState();
    ASSERT_NE (state, nullptr);
    for (const auto size : { juce::Point<int> (220, 75), juce::Point<int> (150, 200) })
    {
        ADSR_GenGraph ours (&adsr), reference (&adsr);
        for (auto* graph : { &ours, &reference })
        {
            // Hover and drag stage are set by hand, without mouse events, so the highlighted state
            // is part of every compared frame and of the allocation count.
            graph->setSize (size.x, size.y);
            graph->hovering = true;
            graph->dragStage = 2;
        }
        expectSameFramesAsTheEffect (ours, reference, 5,
                                     [&] (int frame)
                                     {
                                         // Frames 0 to 3 step through the decay at 0, 0.2, 0.4 and
                                         // 0.6 of its time, and frame 4 switches to sustain. The
                                         // output falls by 0.1 a frame, from 0.9 to 0.5, so each
                                         // frame has something new to draw.
                                         state->running = true;
                                         state->stage = frame == 4 ? ADSRMod::sustain : ADSRMod::decay;
                                         state->position = 0.2f * (float) frame * adsr.decayTime.load();
                                         state->setLastOutput (0.9f - 0.1f * (float) frame);
                                     });
        // Back from the last frame's sustain to the decay, whose position still stands at 0.8 of
        // the decay time.
        state->stage = ADSRMod::decay;
        EXPECT_EQ (ownAllocationsPerFrame (ours), 0u) << size.x;
    }
}

namespace
{
// The follower's history as it was first drawn, for comparison: the picture scrolled, its newest columns cleared,
// two lines drawn through a new context, the picture stretched over the graph and the ambient light laid over
// it, all through the edge fade as the component effect.
struct ReferenceHistory : juce::Component
{
    // The component keeps a bare pointer to the fade, which is a member here. Members are
    // destroyed before the Component base, so the destructor clears the pointer first.
    explicit ReferenceHistory (EnvFollMod& f) : follower (f) { setComponentEffect (&fade); }
    ~ReferenceHistory() override { setComponentEffect (nullptr); }

    void resized() override
    {
        // Rescaling is only a way to get the new size, at most 1280 x 720; the clear right after
        // it discards the old history.
        image = image.rescaled (juce::jmin (getWidth(), 1280), juce::jmin (getHeight(), 720), juce::Graphics::lowResamplingQuality);
        image.clear (image.getBounds(), findColour (StyleSheet::trackColourId));
    }
    // Maps level 1 to row 4 and level 0 to 4 rows above the bottom edge, leaving room for the
    // line's thickness. In a picture 63 high, 0.5 gives 0.5 * 55 + 4 = 31.5.
    float rowOf (float value) const { return (1.0f - value) * (float) (image.getHeight() - 8) + 4.0f; }

    void paint (juce::Graphics& g) override
    {
        const auto iw = image.getWidth(), ih = image.getHeight();
        const auto state = follower.getCurrentState();
        const auto in = state->heldLevel, out = state->phase;
        // Moves everything two columns to the left. Three columns are then cleared, not two,
        // because the new segment starts at iw - 3, where the former last column has just arrived.
        image.moveImageSection (0, 0, 2, 0, iw - 2, ih);
        image.clear ({ iw - 3, 0, 3, ih }, findColour (StyleSheet::trackColourId));
        {
            juce::Graphics ig (image);
            ig.setColour (findColour (StyleSheet::controlColourId).withAlpha (0.6f));
            ig.drawLine ((float) (iw - 3), rowOf (previousIn), (float) (iw - 1), rowOf (in), 1.0f);
            ig.setColour (findColour (StyleSheet::accentColourId));
            ig.drawLine ((float) (iw - 3), rowOf (previousOut), (float) (iw - 1), rowOf (out), 1.6f);
        }
        // The next segment starts where this one ended, which joins the segments into one line. In
        // the first frame both start from level 0.
        previousIn = in;
        previousOut = out;
        g.drawImage (image, getLocalBounds().toFloat());
        drawAmbientShading (g, *this);
    }

    EnvFollMod& follower;
    EdgeFadeFilter fade;
    juce::Image image { juce::Image::RGB, 100, 50, true };
    float previousIn = 0.0f, previousOut = 0.0f;
};
} // namespace

TEST (ModulatorGraphFrames, FollowerHistoryScrollsToTheReferencesPixelsAndBuildsNothingAfterTheFirstFrame)
{
    EditorShowing showing;
    AutoMod::Ptr held (new EnvFollMod());
    auto& follower = dynamic_cast<EnvFollMod&> (*held);
    auto state = follower.getCurrentState();
    ASSERT_NE (state, nullptr);
    for (const auto size : { juce::Point<int> (197, 63), juce::Point<int> (600, 200) })
    {
        EnvFollModUI::HistGraph ours (follower);
        ReferenceHistory reference (follower);
        ours.setSize (size.x, size.y);
        reference.setSize (size.x, size.y);
        for (int frame = 0; frame < 40; ++frame)
        {
            state->heldLevel = 0.5f + 0.45f * std::sin (0.3f * (float) frame);
            state->phase = 0.5f + 0.3f * std::sin (0.2f * (float) frame);
            // Painting scrolls the history, so each graph may be rendered only once per frame; an
            // extra render of one would shift it two columns against the other. The 40 frames fill
            // 80 columns.
            EXPECT_EQ (firstDifference (render (ours), render (reference)), "") << size.x << ", frame " << frame;
        }
        // Through a context that draws nothing the history still scrolls and draws its two lines into the picture,
        // which is the renderer's work; nothing else is built.
        juce::Image picture (juce::Image::RGB, ours.image.getWidth(), ours.image.getHeight(), true);
        juce::Graphics pictureContext (picture);
        KeptShapes shapes;
        const auto twoLines = [&]
        {
            pictureContext.setColour (juce::Colours::grey);
            shapes.drawLine (pictureContext, { 10.0f, 20.0f, 12.0f, 25.0f }, 1.0f);
            shapes.drawLine (pictureContext, { 10.0f, 30.0f, 12.0f, 35.0f }, 1.6f);
        };
        // A first run outside the count, matching the uncounted first paint in
        // ownAllocationsPerFrame, so that both sides of the comparison are second passes.
        twoLines();
        EXPECT_LE (ownAllocationsPerFrame (ours), countAllocations (twoLines)) << size.x;
    }
}
