// The ring modulator's panel: its layout over the circle scope, the switches that write the embedded effects'
// own enables, the carrier's shape shared with the wave graph, and the scope's frames.
#include "PanelInRow.h"

#include "editors/RingModUI.h"
#include "effects/time/RingModProcessor.h"
#include "modulation/WaveGenerator.h"
#include "support/TransportForTests.h"
#include "ui/QL_Slider.h"
#include "ui/UiTestSupport.h"

#include <cmath>
#include <limits>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace ring_mod_panel_test
{

using namespace ql::test;
using namespace edtest;

namespace
{
using R = juce::Rectangle<int>;
using Index = RingModProcessor::ParameterIndex;
} // namespace

TEST (RingModPanel, LayoutOverTheScope)
{
    SharedRate rate (48000.0f);
    PanelInRow<RingModUI> row (RingModProcessor::typeId, 620, 420);
    ASSERT_NE (row.panel, nullptr);
    auto& ui = *row.panel;
    EXPECT_TRUE ((bool) ui.getProperties()["miniview"]);
    EXPECT_EQ (ui.pad.getBounds(), R (13, 0, 413, 407));
    EXPECT_EQ (ui.waveGraph.getBounds(), R (430, 0, 190, 105));
    EXPECT_NEAR (ui.waveGraph.getAlpha(), 0.66f, 0.01f);
    EXPECT_EQ (ui.flangerButton.getBounds(), R (430, 155, 63, 20));
    EXPECT_EQ (ui.chorusButton.getBounds(), R (493, 155, 63, 20));
    EXPECT_EQ (ui.stereoButton.getBounds(), R (556, 155, 63, 20));
    EXPECT_EQ (ui.slider (8).getBounds(), R (430, 175, 63, 81));
    EXPECT_EQ (ui.slider (9).getBounds(), R (430, 256, 63, 81));
    EXPECT_EQ (ui.slider (10).getBounds(), R (430, 337, 63, 81));
    EXPECT_EQ (ui.scope.getBounds(), R (0, 0, 620, 420));
    EXPECT_EQ (ui.getIndexOfChildComponent (&ui.scope), 0);
    EXPECT_TRUE (ui.scope.isOpaque());
    EXPECT_FALSE (ui.pad.isOpaque());
    EXPECT_EQ (ui.slider (17).getName(), "Width");
    EXPECT_FALSE (ui.slider (18).isVisible());
    EXPECT_FALSE (ui.slider (19).isVisible());
    EXPECT_TRUE (ui.slider (8).alwaysKnob);
    EXPECT_FALSE (ui.slider (7).alwaysKnob);

    // Smaller than 620 x 420 in either direction: the scope in front over a strip of the modulator's own knobs.
    row.row->setSize (659, 530);
    EXPECT_EQ (ui.scope.getBounds(), R (0, 0, 619, 444));
    EXPECT_EQ (ui.getIndexOfChildComponent (&ui.scope), ui.getNumChildComponents() - 7);
    const int strip[] = { Index::mixIndex, Index::freqIndex, Index::warpIndex, Index::phaseIndex, Index::toneIndex,
                          Index::toneDepthIndex };
    for (int k = 0; k < 6; ++k)
    {
        EXPECT_EQ (ui.slider (strip[k]).getBounds(), R (103 * k, 444, 103, 56)) << k;
        EXPECT_TRUE (ui.slider (strip[k]).isVisible()) << k;
    }
}

TEST (RingModPanel, SwitchesWriteTheEmbeddedEnablesAndTheSoundFollows)
{
    SharedRate rate (48000.0f);
    PanelInRow<RingModUI> row (RingModProcessor::typeId, 620, 420);
    ASSERT_NE (row.panel, nullptr);
    auto& ui = *row.panel;
    auto& ring = row.effect<RingModProcessor>();

    ring.widener.getEnabledParam().setPlainValue (1.0f);
    ui.refreshFromProcessor();
    ASSERT_TRUE (ui.stereoButton.getToggleState());

    // Other processors that could share a value with the embedded widener: none of them moves.
    RingModProcessor otherRing;
    WiveloProcessor widener;
    otherRing.widener.getEnabledParam().setPlainValue (1.0f);
    std::vector<float> before;
    for (auto* p : ring.params)
        before.push_back (p->getPlainValue());

    row.click (ui.stereoButton);
    EXPECT_FALSE (ui.stereoButton.getToggleState());
    EXPECT_EQ (ring.widener.getEnabledParam().getPlainValue(), 0.0f);
    // "Stereo Enable" is the ring modulator's mirror of that same enable, so it reads the same; no other parameter
    // of the chain moves, nor anything outside it.
    for (int i = 0; i < ring.params.size(); ++i)
        EXPECT_EQ (ring.params[i]->getPlainValue(), i == Index::stereoEnableIndex ? 0.0f : before[(size_t) i]) << i;
    EXPECT_EQ (otherRing.widener.getEnabledParam().getPlainValue(), 1.0f);
    EXPECT_EQ (otherRing.params[Index::stereoEnableIndex]->getPlainValue(), 1.0f);
    EXPECT_EQ (widener.getEnabledParam().getPlainValue(), 1.0f);
    EXPECT_FALSE (ui.slider (16).isEnabled());
    EXPECT_FALSE (ui.slider (17).isEnabled());
    ui.refreshFromProcessor();
    EXPECT_FALSE (ui.slider (18).isEnabled());
    EXPECT_FALSE (ui.slider (19).isEnabled());

    row.click (ui.flangerButton);
    EXPECT_EQ (ring.flanger.getEnabledParam().getPlainValue(), ui.flangerButton.getToggleState() ? 1.0f : 0.0f);

    // The "Mix" strip dragged to the bottom changes what the rack's slot does to a tone: the slot mixes the effect
    // with the dry block by it (the ring modulator run on its own leaves its "Mix" to its holder).
    expectDragToBottomChangesTheTone (row, ui.slider (Index::mixIndex), *ring.params[Index::mixIndex]);
}

TEST (RingModPanel, TheCarrierShapeIsSharedWithTheWaveGraph)
{
    SharedRate rate (48000.0f);
    PanelInRow<RingModUI> row (RingModProcessor::typeId, 620, 420);
    ASSERT_NE (row.panel, nullptr);
    auto& ui = *row.panel;
    auto& ring = row.effect<RingModProcessor>();
    auto& generator = *ring.carrier.generator;

    const auto picked = (generator.waveType.load() + 1) % 5;
    ui.waveGraph.waveSelector.setSelectedIndex (picked);
    pump (50);
    EXPECT_EQ (generator.waveType.load(), picked);

    const auto changed = (picked + 2) % 5;
    generator.waveType.store (changed);
    ring.carrier.sendChangeMessage();
    EXPECT_TRUE (pumpUntil ([&] { return ui.waveGraph.waveSelector.getSelectedIndex() == changed; }));
}

TEST (RingModPanel, CircleScopeFrames)
{
    EditorShowing showing;
    SharedTransport transport;
    RingModProcessor ring;
    CircleScope scope (ring);

    // Never laid out larger than 40 x 10: nothing is painted.
    scope.setSize (40, 10);
    EXPECT_TRUE (fullyTransparent (paintOnly (scope)));

    // The first frame of 512 samples of a 0.5 sine (one of them not a number, drawn as 0): strokes around the
    // centre of the square image.
    scope.setSize (420, 420);
    ASSERT_NE (scope.queue, nullptr);
    for (int i = 0; i < 512; ++i)
        scope.queue->push (i == 100 ? std::numeric_limits<float>::quiet_NaN() : 0.5f * std::sin ((float) i * 0.3f));
    const auto frame = paintOnly (scope);
    EXPECT_FALSE (fullyTransparent (frame));
    EXPECT_TRUE (std::isfinite (scope.lastPoint.x) && std::isfinite (scope.lastPoint.y));
    const auto& drawn = scope.images[scope.front ? 1 : 0];
    const auto alphaSum = [] (const juce::Image& image)
    {
        juce::int64 sum = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                sum += image.getPixelAt (x, y).getAlpha();
        return sum;
    };
    int strokes = 0, inside = 0;
    for (int y = 0; y < drawn.getHeight(); ++y)
        for (int x = 0; x < drawn.getWidth(); ++x)
            if (drawn.getPixelAt (x, y).getAlpha() > 0)
            {
                ++strokes;
                inside += std::hypot (x - 210.0, y - 210.0) <= 0.1 * 420 + 2 ? 1 : 0;
            }
    EXPECT_GT (inside, 0);
    // All but the joining segment from the previous frame's end lie on the circle.
    EXPECT_GT (inside, strokes * 6 / 10);

    // Three samples or fewer: no new path; the last frame is carried on, turned and zoomed.
    for (int i = 0; i < 3; ++i)
        scope.queue->push (0.9f);
    const auto lastPoint = scope.lastPoint;
    paintOnly (scope);
    const auto after = alphaSum (scope.images[scope.front ? 1 : 0]);
    EXPECT_EQ (scope.lastPoint, lastPoint);
    EXPECT_GT (after, 0);
    EXPECT_FALSE (samePixels (scope.images[0], scope.images[1]));

    // With nothing new the trail dies away: every frame keeps at most the fade (0.9 at most) of the one before.
    const auto maxAlpha = [] (const juce::Image& image)
    {
        int most = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                most = juce::jmax (most, (int) image.getPixelAt (x, y).getAlpha());
        return most;
    };
    auto previous = maxAlpha (scope.images[scope.front ? 1 : 0]);
    ASSERT_GT (previous, 128);
    for (int frame = 0; frame < 30; ++frame)
    {
        paintOnly (scope);
        const auto now = maxAlpha (scope.images[scope.front ? 1 : 0]);
        EXPECT_LE (now, (int) std::ceil (0.9f * (float) previous) + 1) << frame;
        previous = now;
    }
    EXPECT_LT (previous, 26);
}
} // namespace ring_mod_panel_test
