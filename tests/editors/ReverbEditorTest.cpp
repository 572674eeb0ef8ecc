#include "EditorTestSupport.h"

#include "editors/FilterGraph.h"
#include "editors/Reverb_Editor.h"
#include "effects/time/ReverbProcessor.h"
#include "modulation/WaveGeneratorGraph.h"
#include "ui/QL_Button.h"
#include "ui/QL_Slider.h"
#include "ui/StyleSheet.h"

#include <gtest/gtest.h>

using namespace ql::test;
using R = ReverbProcessor;

namespace
{
std::unique_ptr<Reverb_Editor> makePanel (ReverbProcessor& reverb)
{
    std::unique_ptr<Reverb_Editor> panel (dynamic_cast<Reverb_Editor*> (reverb.createUI()));
    return panel;
}
} // namespace

TEST (ReverbEditor, KnobsGraphsAndFilterButtonWhereThePanelPutsThem)
{
    EditorShowing showing;
    ReverbProcessor reverb;
    auto panel = makePanel (reverb);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 400, 200));

    // A knob for every parameter but the last, each named as its parameter shows; the filter's lower row in short
    // words under the panel's "Filter".
    const auto& sliders = panel->getSliders();
    ASSERT_EQ ((int) sliders.size(), R::numParameters - 1);
    for (int i = 0; i < R::numParameters - 1; ++i)
        EXPECT_EQ (sliders[(size_t) i]->getName(), reverb.param (i).getParamName()) << i;
    const std::pair<int, const char*> lowerRow[] = { { R::filterFreqIndex, "Freq" }, { R::filterResIndex, "Q" },
                                                     { R::lfoRateIndex, "LFO F" }, { R::lfoAmountIndex, "LFO %" } };
    for (const auto& [index, name] : lowerRow)
        EXPECT_EQ (sliders[(size_t) index]->getName(), name) << index;

    // b = 66, q = 50 at 400 x 200.
    const struct
    {
        int index;
        juce::Rectangle<int> bounds;
    } placed[] = { { R::mixIndex, { 33, 0, 66, 66 } },       { R::sizeIndex, { 99, 0, 66, 66 } },
                   { R::widthIndex, { 0, 59, 66, 66 } },      { R::dampingIndex, { 66, 59, 66, 66 } },
                   { R::preDelayIndex, { 132, 59, 66, 66 } }, { R::filterFreqIndex, { 0, 150, 50, 50 } },
                   { R::filterResIndex, { 50, 150, 50, 50 } }, { R::lfoRateIndex, { 100, 150, 50, 50 } },
                   { R::lfoAmountIndex, { 150, 150, 50, 50 } } };
    for (const auto& p : placed)
        EXPECT_EQ (sliders[(size_t) p.index]->getBounds(), p.bounds) << p.index;
    for (const int unplaced : { (int) R::freezeIndex, (int) R::firstFilterIndex, (int) R::firstFilterIndex + 1,
                                (int) R::firstFilterIndex + 4, (int) R::lfoSkewIndex, (int) R::lfoPhaseIndex,
                                (int) R::lfoPhaseIndex + 1 })
        EXPECT_TRUE (sliders[(size_t) unplaced]->getBounds().isEmpty()) << unplaced;

    EXPECT_EQ (panel->getFilterGraph().getBounds(), juce::Rectangle<int> (202, 0, 198, 150));
    EXPECT_EQ (panel->getLfoGraph().getBounds(), juce::Rectangle<int> (202, 150, 198, 50));
    EXPECT_EQ (panel->getFilterButton().getBounds(), juce::Rectangle<int> (0, 135, 15, 15));
    EXPECT_FALSE (panel->getFreezeButton().isVisible());
    EXPECT_EQ (panel->getFreezeButton().getButtonText(), "Freeze");

    // The filter graph shows the embedded filter; the LFO graph's handle moves the LFO's rate and amount.
    EXPECT_EQ (panel->getFilterGraph().processor.get(), &reverb.filter);
    EXPECT_EQ (panel->getLfoGraph().processor.get(), &reverb);
    EXPECT_EQ (panel->getLfoGraph().xParam.get(), &reverb.param (R::lfoRateIndex));
    EXPECT_EQ (panel->getLfoGraph().yParam.get(), &reverb.param (R::lfoAmountIndex));
    EXPECT_NE (panel->getLfoGraph().generator, nullptr);
    EXPECT_EQ (panel->getFilterButton().getParam(), &reverb.filter.param (KestroProcessor::enabledIndex));
}

// The filter's enable button greys both graphs while off, on screen only; a change message does the same.
TEST (ReverbEditor, FilterButtonEnablesTheGraphsOnScreen)
{
    EditorShowing showing;
    ReverbProcessor reverb;
    auto panel = makePanel (reverb);
    ASSERT_NE (panel, nullptr);
    auto& enabled = reverb.filter.param (KestroProcessor::enabledIndex);

    // Off screen nothing follows.
    enabled.setPlainValue (0.0f);
    reverb.sendSynchronousChangeMessage();
    EXPECT_TRUE (panel->getFilterGraph().isEnabled());

    OnScreen screen (*panel, { 40, 40, 400, 200 });
    reverb.sendSynchronousChangeMessage();
    EXPECT_FALSE (panel->getFilterGraph().isEnabled());
    EXPECT_FALSE (panel->getLfoGraph().isEnabled());

    // Each click on the button turns the filter on or off, and the graphs with it.
    for (const bool on : { true, false })
    {
        mouseThroughPeer (panel->getFilterButton(), true);
        mouseThroughPeer (panel->getFilterButton(), false);
        pump (20);
        EXPECT_EQ (enabled.getPlainValue() != 0.0f, on);
        EXPECT_EQ (panel->getFilterGraph().isEnabled(), on);
        EXPECT_EQ (panel->getLfoGraph().isEnabled(), on);
    }
}

// The panel's own paint: a quarter of the control colour over the whole panel.
TEST (ReverbEditor, PaintsAQuarterOfTheControlColour)
{
    EditorShowing showing;
    ReverbProcessor reverb;
    auto panel = makePanel (reverb);
    ASSERT_NE (panel, nullptr);
    OnScreen screen (*panel, { 40, 40, 400, 200 });
    const auto image = edtest::paintOnly (*panel);
    const auto expected = panel->findColour (StyleSheet::controlColourId).withAlpha (0.25f);
    for (const auto& at : { juce::Point<int> (200, 10), juce::Point<int> (390, 190), juce::Point<int> (5, 5) })
    {
        const auto pixel = image.getPixelAt (at.x, at.y);
        EXPECT_NEAR (pixel.getFloatAlpha(), 0.25f, 0.01f) << at.toString();
        EXPECT_LE (edtest::channelDistance (pixel, expected), 3) << at.toString();
    }
}
