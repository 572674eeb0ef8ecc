/*
 * Helpers with no state of their own that effect panels use to make knobs, place them and connect
 * a graph. A panel calls addKnobsFor first, since the layout functions place knobs that already
 * exist and index them in parameter order.
 */
#include "editors/EffectPanelKnobs.h"

#include "framework/InternalPlugin.h"
#include "ui/QL_Slider.h"
#include "ui/XY_Graph.h"

void addKnobsFor (juce::Component& panel, InternalPlugin& processor, std::vector<std::unique_ptr<QL_Slider>>& knobs,
                  bool labelNow)
{
    for (auto* param : processor.params)
    {
        knobs.push_back (std::make_unique<QL_Slider> (param));
        panel.addAndMakeVisible (*knobs.back());
        if (labelNow)
            knobs.back()->updateNameLabel();
    }
}

void layOutGraphOverKnobRow (juce::Component& panel, juce::Component& graph,
                             const std::vector<std::unique_ptr<QL_Slider>>& knobs, std::initializer_list<int> order)
{
    const auto W = panel.getWidth(), H = panel.getHeight();
    // The jmax avoids a division by zero for an empty list.
    const auto share = W / juce::jmax (1, (int) order.size());
    graph.setBounds (0, 0, W, H / 2);
    int k = 0;
    for (auto index : order)
    {
        // An index without a knob is skipped, but k still advances, so its place in the row stays
        // empty.
        if (juce::isPositiveAndBelow (index, (int) knobs.size()))
            knobs[(size_t) index]->setBounds (k * share, H / 2 + 4, share, H / 2 - 8);
        ++k;
    }
}

int knobStripHeight (int panelHeight)
{
    // A height of 120 gives 40; 300 gives 100, cut to 56.
    return juce::jlimit (0, 56, panelHeight / 3);
}

juce::Rectangle<int> layOutKnobStrip (juce::Component& panel, std::initializer_list<QL_Slider*> knobs)
{
    const auto W = panel.getWidth(), H = panel.getHeight();
    const auto h = knobStripHeight (H);
    const auto share = W / juce::jmax (1, (int) knobs.size());
    int k = 0;
    for (auto* knob : knobs)
    {
        knob->setBounds (k++ * share, H - h, share, h);
        knob->setVisible (true);
        knob->toFront (false);
    }
    return { 0, 0, W, H - h };
}

void linkGraph (XY_Graph& graph, InternalPlugin& processor, int xIndex, int yIndex)
{
    graph.processor = &processor;
    // Both indices must be valid positions in params, as they are not checked here.
    graph.xParam = processor.params[xIndex];
    graph.yParam = processor.params[yIndex];
}
