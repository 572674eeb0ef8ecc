/*
 * Checks the layout and pointer handling of the graphic equaliser panel and the layout of the
 * multiband one. The graphic equaliser tests first call the pointer rule directly, then reach it
 * through simulated mouse events, reading the result back from the processor's parameters. In that
 * processor two parameters come before the bands, so band k is parameter and slider k + 2
 * throughout.
 */
#include "../ui/ControlTestSupport.h"

#include "editors/GraphicEQUI.h"
#include "editors/MultiBandEQ_UI.h"
#include "effects/dynamics/GraphicEQProcessor.h"
#include "effects/dynamics/MultiBandEQProcessor.h"

using namespace ql::test;

namespace
{
// Takes a snapshot of the normalised values, including the two parameters before the bands, so
// that two calls can show that nothing moved.
std::vector<float> bandValues (GraphicEQProcessor& processor)
{
    std::vector<float> values;
    for (int i = 0; i < processor.params.size(); ++i)
        values.push_back (processor.params[i]->getValue());
    return values;
}
} // namespace

TEST (GraphicEqualiserPanel, BarsSitSideBySideAndThePointerSetsTheBandUnderIt)
{
    EditorShowing editor;
    GraphicEQProcessor processor (31);
    GraphicEQUI panel (processor);
    ASSERT_EQ (panel.getWidth(), 450);
    ASSERT_EQ (panel.getHeight(), 150);
    const auto& sliders = panel.getSliders();
    // 31 bands plus the two leading sliders, which exist but are given empty bounds.
    ASSERT_EQ (sliders.size(), 33u);

    EXPECT_TRUE (sliders[0]->getBounds().isEmpty());
    EXPECT_TRUE (sliders[1]->getBounds().isEmpty());
    for (int k = 0; k < 31; ++k)
    {
        const auto r = sliders[(size_t)(k + 2)]->getBounds();
        // The pitch is fractional while bounds are whole pixels, hence the tolerance of 1. For the
        // last bar, k = 30, this gives 4 + 427.74 = 431.74, so it ends near 446 of 450.
        EXPECT_NEAR (r.getX(), 4.0 + 14.258 * k, 1.0) << k;
        EXPECT_EQ (r.getWidth(), 14) << k;
        EXPECT_EQ (r.getY(), 4);
        EXPECT_EQ (r.getHeight(), 142);
    }

    struct Case
    {
        float x, y;
        int band;
        float value;
    };
    // The value is 1 - y / 150, limited to 0..1: y = 75 gives 0.5, while -10 and 160 lie off the
    // panel and give 1 and 0. The x values 0 and 449 fall outside the bars and still reach the
    // first and last band.
    for (const auto& c : { Case { 0.0f, -10.0f, 0, 1.0f }, Case { 225.0f, 75.0f, 15, 0.5f }, Case { 449.0f, 160.0f, 30, 0.0f } })
    {
        // Starting from 0.3, which is none of the expected values, makes sure the pointer call is
        // what sets the band.
        processor.params[c.band + 2]->setNormalisedValue (0.3f, true, 0.0);
        panel.setBandFromPointer ({ c.x, c.y });
        EXPECT_NEAR (processor.params[c.band + 2]->getValue(), c.value, 1.0e-4f) << c.x;
    }

    // Too narrow to map the pointer: nothing changes, nothing breaks.
    panel.setSize (6, 150);
    const auto before = bandValues (processor);
    panel.setBandFromPointer ({ 3.0f, 20.0f });
    EXPECT_EQ (bandValues (processor), before);
}

TEST (GraphicEqualiserPanel, APressThatStartsOnABarFollowsThePointerRule)
{
    EditorShowing editor;
    GraphicEQProcessor processor (31);
    GraphicEQUI panel (processor);
    OnScreen screen (panel, { 100, 100, 450, 150 });
    PeerMouse mouse (panel);

    auto& bar = *panel.getSliders()[2 + 15];
    const float x = (float)bar.getBounds().getCentreX();
    mouse.press (x, 30.0f);
    // The height of the whole panel counts, not that of the 142-pixel bar: 1 - 30 / 150 = 0.8, and
    // the drag to 120 gives 0.2.
    EXPECT_NEAR (processor.params[17]->getValue(), 1.0f - 30.0f / 150.0f, 1.0e-4f);
    mouse.drag (x, 120.0f);
    EXPECT_NEAR (processor.params[17]->getValue(), 1.0f - 120.0f / 150.0f, 1.0e-4f);
    // Dragging on across the next bars sets each to the pointer's height.
    const float next = (float)panel.getSliders()[2 + 17]->getBounds().getCentreX();
    mouse.drag (next, 45.0f);
    EXPECT_NEAR (processor.params[19]->getValue(), 0.7f, 1.0e-4f);
    mouse.release (next, 45.0f);

    // A narrow panel takes a press without a change.
    panel.setSize (6, 150);
    const auto before = bandValues (processor);
    mouse.click (3.0f, 20.0f);
    EXPECT_EQ (bandValues (processor), before);
}

TEST (GraphicEqualiserPanel, ABarIsFilledUpToItsHostValue)
{
    EditorShowing editor;
    GraphicEQProcessor processor (31);
    GraphicEQUI panel (processor);
    auto& bar = *panel.getSliders()[5];
    bar.getParam()->setNormalisedValue (0.25f, true, 0.0);
    ASSERT_EQ (bar.getHeight(), 142);

    const auto image = render (bar);
    const int cx = bar.getWidth() / 2;
    // At 0.25 the empty part covers 0.75 * 142 = 106.5 rows. The rows from 104 to 108 around that
    // edge, and those at the very top and bottom, are left out so that smoothing and outlines
    // don't matter.
    for (int y = 2; y < 104; ++y)
        EXPECT_EQ (image.getPixelAt (cx, y).getAlpha(), 0) << y;
    for (int y = 109; y < 139; ++y)
        EXPECT_GT (image.getPixelAt (cx, y).getAlpha(), 20) << y;
}

TEST (ThreeBandEqualiserPanel, SpectrumAboveFourGainKnobs)
{
    EditorShowing editor;
    MultiBandEQProcessor processor;
    MultiBandEQ_UI panel (processor);
    ASSERT_EQ (panel.getWidth(), 450);
    ASSERT_EQ (panel.getHeight(), 250);
    EXPECT_EQ (panel.getName(), "MultiBand EQ");
    EXPECT_EQ (panel.spectrum.getImageWidth(), 225);
    EXPECT_EQ (panel.spectrum.getImageHeight(), 68);

    const char* const names[] = { "Low", "Mid", "Mid Hi", "Hi" };
    for (int i = 0; i < 4; ++i)
    {
        const auto r = panel.gainSliders[(size_t)i]->getBounds();
        EXPECT_EQ (panel.gainSliders[(size_t)i]->getParam()->getName (10), names[i]);
        // Four knobs share 450 pixels, 112.5 each, so whole-pixel positions may be off by a
        // fraction.
        EXPECT_NEAR (r.getX(), 112.5 * i, 1.0);
        EXPECT_EQ (r.getWidth(), 112);
        EXPECT_EQ (r.getY(), 137);
    }
    // No control for the crossover frequencies.
    for (auto* child : panel.getChildren())
        if (auto* s = dynamic_cast<QL_Slider*> (child))
            EXPECT_FALSE (s->getParam()->getName (10).startsWith ("Freq"));
}
