// One frame of the views of the rhythmic and modulation effect editors: the ring modulator's circle scope against
// a peer doing the same drawing in the same run (ours_ns, peer_ns, ratio), and the slice effect's input view, the
// stutter's measure view with its renderer and the chance sequencer, timed alone (goals: at most 2 ms a frame).
#include "PeerComparison.h"
#include "ViewBenchSupport.h"

#include "editors/ChanceSequenceUI.h"
#include "editors/RingModUI.h"
#include "editors/StutterUI.h"
#include "editors/VantrowUI.h"
#include "effects/dynamics/ChanceSequence.h"
#include "effects/time/GlitchProcessor.h"
#include "effects/time/RingModProcessor.h"
#include "effects/time/StutterProcessor.h"
#include "framework/MySharedData.h"

#include <cmath>

namespace
{
// Every benchmark here calls this before it builds a view, so the shared style sheet is in place
// by the first paint.
void useStyleSheet()
{
    MySharedData::getInstance()->ensureStyleSheet();
}

// The phase is passed by reference and carries over from call to call, so successive frames
// continue one sine instead of restarting it. 512 values advance it by 25.6 radians, about four
// cycles, with peaks of 0.5.
void fillQueue (LockFreeQueue& queue, int count, float& phase)
{
    for (int i = 0; i < count; ++i)
    {
        queue.push (0.5f * std::sin (phase));
        phase += 0.05f;
    }
}
} // namespace

static void BM_ModulationEditors_CircleScopeFrame (benchmark::State& state)
{
    useStyleSheet();
    constexpr int width = 620, height = 420;
    // Declared before the scope, which is built from it, so it is also destroyed after the scope.
    RingModProcessor ring;
    CircleScope scope (ring);
    scope.setSize (width, height);
    juce::Image ours (juce::Image::ARGB, width, height, true);
    float phase = 0.0f;

    // The peer keeps two trail images and swaps them after each frame: one is drawn into while the
    // other supplies the previous frame.
    juce::Image trail (juce::Image::ARGB, width, height, true), other (juce::Image::ARGB, width, height, true);
    juce::Image theirs (juce::Image::ARGB, width, height, true);
    juce::Path path;
    // The figure is built once, outside the peer's lambda, so building it is no part of a peer
    // frame. Its radius swings between -42 and 42 around the centre (210, 210); at i = 0 it is
    // zero, so the path starts on the centre.
    for (int i = 0; i < 512; ++i)
    {
        const auto angle = (float) i * 0.2f, r = 84.0f * 0.5f * std::sin ((float) i * 0.05f);
        const juce::Point<float> p (210.0f + r * std::cos (angle), 210.0f + r * std::sin (angle));
        if (i == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }
    // Both the turn and the scaling hold (210, 210) fixed. As each frame redraws the one before
    // through this transform, the effect compounds: after ten frames an old stroke has turned by
    // 0.5 radians and grown by about 1.34.
    const auto turn = juce::AffineTransform::rotation (0.05f, 210.0f, 210.0f).scaled (1.03f, 1.03f, 210.0f, 210.0f);

    compareWithPeer (
        state,
        [&]
        {
            fillQueue (*scope.queue, 512, phase);
            paintInto (scope, ours);
        },
        [&]
        {
            // This image still holds the drawing from two frames ago. It is faded to 75 % rather
            // than cleared, and the last frame is then laid over it, turned and enlarged.
            trail.multiplyAllAlphas (0.75f);
            {
                juce::Graphics g (trail);
                g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
                g.drawImageTransformed (other, turn);
                g.setGradientFill (juce::ColourGradient (juce::Colours::blue, 0.0f, 0.0f, juce::Colours::cyan, 300.0f, 300.0f, true));
                g.strokePath (path, juce::PathStrokeType (1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
                g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 310.0f, 210.0f, juce::Colours::pink,
                                                         155.0f, 105.0f, true));
                g.strokePath (path, juce::PathStrokeType (1.2f));
            }
            // After the swap, other holds the frame just drawn. It is shown below and becomes the
            // source of the next frame's transform. The inner scope has closed the Graphics on it
            // by then.
            std::swap (trail, other);
            juce::Graphics g (theirs);
            g.drawImage (other, theirs.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
            g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.0f), 210.0f, 210.0f,
                                                     juce::Colours::black.withAlpha (0.33f), 620.0f, 210.0f, true));
            g.fillAll();
        });
}
BENCHMARK (BM_ModulationEditors_CircleScopeFrame)->Unit (benchmark::kMicrosecond);

static void BM_ModulationEditors_StutterViewerFrame (benchmark::State& state)
{
    useStyleSheet();
    auto shared = MySharedData::getInstance();
    // The sample rate lives in the shared singleton, so it is saved here and put back at the end;
    // otherwise later benchmarks in the same process would run with 48000. The inner block
    // destroys the viewer and the processor before the old rate returns.
    const auto savedRate = shared->sampleRate.load();
    shared->sampleRate.store (48000.0f);
    {
        GlitchProcessor glitch;
        // prepareToPlay does not set the rate and block size that a juce::AudioProcessor reports,
        // so they are set first.
        glitch.setRateAndBufferSizeDetails (48000.0, 512);
        glitch.prepareToPlay (48000.0, 512);
        // The view hands out the ring as const. The cast lets the benchmark write a sine straight
        // into channel 0 without processing any audio; a null ring is skipped.
        if (auto* ring = const_cast<juce::AudioBuffer<float>*> (glitch.getRingView().ring))
            for (int i = 0; i < ring->getNumSamples(); ++i)
                ring->setSample (0, i, 0.5f * std::sin ((float) i * 0.01f));
        StutterViewer viewer (glitch);
        // With the view's own timer stopped, the loop below decides when it paints.
        viewer.stopTimer();
        viewer.setSize (421, 62);
        juce::Image image (juce::Image::ARGB, 421, 62, true);
        for (auto _ : state)
            paintInto (viewer, image);
        state.counters["ring_samples"] = glitch.getRingView().length;
    }
    shared->sampleRate.store (savedRate);
}
BENCHMARK (BM_ModulationEditors_StutterViewerFrame)->Unit (benchmark::kMicrosecond);

static void BM_ModulationEditors_MeasureViewerRenderAndFrame (benchmark::State& state)
{
    useStyleSheet();
    StutterProcessor stutter;
    StutterUI::MeasureViewer viewer (stutter);
    viewer.stopTimer();
    viewer.setSize (632, 117);
    juce::AudioBuffer<float> measure (2, 96000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < measure.getNumSamples(); ++i)
            measure.setSample (c, i, 0.5f * std::sin ((float) i * 0.01f));
    juce::Image image (juce::Image::ARGB, 632, 117, true);
    int position = 0;
    for (auto _ : state)
    {
        // Each iteration moves on by 2400 samples, so the position returns to 0 after 40
        // iterations and stays below the buffer's 96000 samples. The render and the paint are
        // timed together.
        position = (position + 2400) % measure.getNumSamples();
        viewer.renderNewAudio (&measure, position);
        paintInto (viewer, image);
    }
}
BENCHMARK (BM_ModulationEditors_MeasureViewerRenderAndFrame)->Unit (benchmark::kMicrosecond);

static void BM_ModulationEditors_ChanceSequenceFrame (benchmark::State& state)
{
    useStyleSheet();
    ChanceSequence sequence;
    // The steps get rising probabilities, for instance 0 for step 0 and 0.2 for step 3, so that
    // the view has different values to draw.
    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        sequence.setProbability (i, (float) i / 15.0f);
    // Set by hand, since no audio runs here to move the step.
    sequence.currentStep = 5;
    ChanceSequenceUI view (sequence);
    view.stopTimer();
    view.setSize (421, 150);
    juce::Image image (juce::Image::ARGB, 421, 150, true);
    for (auto _ : state)
        paintInto (view, image);
}
BENCHMARK (BM_ModulationEditors_ChanceSequenceFrame)->Unit (benchmark::kMicrosecond);
