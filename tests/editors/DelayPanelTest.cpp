/*
 * Builds a delay panel straight from its processor and checks where its parts sit and what they
 * drive. Exact rectangles are compared first; then each tap's graph axes and a pair of slider
 * names are looked up through the processor's tap parameter indices, so the panel and processor
 * must agree on that numbering.
 */
#include "../ui/ControlTestSupport.h"

#include "editors/DelayUI.h"
#include "editors/FilterGraph.h"
#include "effects/time/DelayProcessor.h"
#include "ui/QL_Slider.h"

using namespace ql::test;

TEST (DelayPanel, TwoTapGraphsBetweenTheirKnobsAndTheMixOnTheRight)
{
    EditorShowing editor;
    DelayProcessor processor;
    DelayUI panel (processor);
    ASSERT_EQ (panel.getWidth(), 880);
    ASSERT_EQ (panel.getHeight(), 400);

    EXPECT_EQ (panel.getGraph (0).getBounds(), juce::Rectangle<int> (0, 40, 414, 320));
    EXPECT_EQ (panel.getGraph (1).getBounds(), juce::Rectangle<int> (419, 40, 414, 320));
    const auto& sliders = panel.getSliders();
    // The columns run left to right: the first graph ends at 414, a gap of 5 follows, the second
    // graph ends at 833, and after another 5 the two 20-pixel sliders take 838 to 878.
    EXPECT_EQ (sliders[(size_t)DelayProcessor::dryIndex]->getBounds(), juce::Rectangle<int> (838, 40, 20, 320));
    EXPECT_EQ (sliders[(size_t)DelayProcessor::wetIndex]->getBounds(), juce::Rectangle<int> (858, 40, 20, 320));

    // Each graph's handle moves its tap's sweep and resonance, not the embedded filter's own knobs.
    for (int t = 0; t < 2; ++t)
    {
        auto& graph = panel.getGraph (t);
        EXPECT_EQ (graph.xParam.get(), processor.getParam (DelayProcessor::tapParameterIndex (t, DelayProcessor::sweepOffset)));
        EXPECT_EQ (graph.yParam.get(), processor.getParam (DelayProcessor::tapParameterIndex (t, DelayProcessor::resOffset)));
        EXPECT_TRUE (graph.modeSelector.isVisible());
    }
    // Tap sliders carry their names without the tap number.
    EXPECT_EQ (sliders[(size_t)DelayProcessor::tapParameterIndex (1, DelayProcessor::gainOffset)]->getName(),
               sliders[(size_t)DelayProcessor::tapParameterIndex (0, DelayProcessor::gainOffset)]->getName());
    EXPECT_FALSE (sliders[(size_t)DelayProcessor::tapParameterIndex (1, DelayProcessor::gainOffset)]->getName().endsWith (" 2"));
}
