/*
 * Makes one slider for each entry of the processor's parameter list and spreads them over a grid
 * that is worked out afresh from the panel's size at each layout.
 */
#include "ui/ParameterSlidersPanel.h"

#include "framework/InternalPlugin.h"
#include "framework/MidiParam.h"
#include "ui/QL_Slider.h"

#include <cmath>

ParameterSlidersPanel::ParameterSlidersPanel (InternalPlugin& processor, int width, int height)
{
    for (auto* param : processor.params)
    {
        auto slider = std::make_unique<QL_Slider> (param);
        addAndMakeVisible (*slider);
        sliders.push_back (std::move (slider));
    }

    // Has to follow the loop: the size change leads to resized(), which places just the sliders
    // already in the list.
    setSize (width, height);
}

ParameterSlidersPanel::~ParameterSlidersPanel() = default;

void ParameterSlidersPanel::resized()
{
    layOutSliders (getLocalBounds());
}

void ParameterSlidersPanel::layOutSliders (juce::Rectangle<int> area)
{
    if (sliders.empty())
        return;

    // As many equal cells as the count needs, about square.
    const auto count = (int) sliders.size();
    const auto aspect = (double) juce::jmax (1, area.getWidth()) / juce::jmax (1, area.getHeight());
    // Ten sliders in 400 x 200 have an aspect of 2 and sqrt (20) = 4.47, so 5 columns, 2 rows.
    const auto columns = juce::jlimit (1, count, (int) std::ceil (std::sqrt (count * aspect)));
    const auto rows = (count + columns - 1) / columns;
    const auto cellWidth = area.getWidth() / columns;
    const auto cellHeight = area.getHeight() / rows;

    for (int i = 0; i < count; ++i)
        sliders[(size_t) i]->setBounds (area.getX() + (i % columns) * cellWidth, area.getY() + (i / columns) * cellHeight,
                                        cellWidth, cellHeight);
}
