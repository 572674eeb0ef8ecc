#pragma once

#include <juce_graphics/juce_graphics.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace juce
{
class Component;
}
class InternalPlugin;
class QL_Slider;
class XY_Graph;

// One knob per parameter of the processor, in parameter order, each added visible to the panel; with
// labelNow each knob's name label is brought up to date as it is made.
void addKnobsFor (juce::Component& panel, InternalPlugin& processor, std::vector<std::unique_ptr<QL_Slider>>& knobs,
                  bool labelNow = false);

// The graph over the top half of the panel and the knobs of the given indices side by side below it, each an
// equal share of the width and half the height less 8, 4 pixels under the graph.
void layOutGraphOverKnobRow (juce::Component& panel, juce::Component& graph,
                             const std::vector<std::unique_ptr<QL_Slider>>& knobs, std::initializer_list<int> order);

// The height of the strip of knobs along the bottom of a panel shown smaller than its full layout: a third of the
// panel, at most 56 pixels.
int knobStripHeight (int panelHeight);

// A panel shown smaller than its full layout keeps its principal knobs within reach: they are shown side by side,
// in the order given, in the strip along the bottom, in front of every other child. Gives the area above the strip,
// left to the panel's graph.
juce::Rectangle<int> layOutKnobStrip (juce::Component& panel, std::initializer_list<QL_Slider*> knobs);

// Links a graph's axes to two parameters of the processor.
void linkGraph (XY_Graph& graph, InternalPlugin& processor, int xIndex, int yIndex);
