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
    const auto share = W / juce::jmax (1, (int) order.size());
    graph.setBounds (0, 0, W, H / 2);
    int k = 0;
    for (auto index : order)
    {
        if (juce::isPositiveAndBelow (index, (int) knobs.size()))
            knobs[(size_t) index]->setBounds (k * share, H / 2 + 4, share, H / 2 - 8);
        ++k;
    }
}

void linkGraph (XY_Graph& graph, InternalPlugin& processor, int xIndex, int yIndex)
{
    graph.processor = &processor;
    graph.xParam = processor.params[xIndex];
    graph.yParam = processor.params[yIndex];
}
