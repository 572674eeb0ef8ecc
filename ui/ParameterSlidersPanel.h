#pragma once

#include "ui/ColorShiftingComponent.h"

#include <memory>
#include <vector>

class InternalPlugin;
class QL_Slider;

// A plain effect panel: one knob per parameter of the processor, in creation order, laid out in rows across
// the panel: the panel of effects without a layout of their own.
class ParameterSlidersPanel : public ColorShiftingComponent
{
public:
    ParameterSlidersPanel (InternalPlugin& processor, int width, int height);
    ~ParameterSlidersPanel() override;

    void resized() override;

    const std::vector<std::unique_ptr<QL_Slider>>& getSliders() const noexcept { return sliders; }

protected:
    // Lays the knobs out over the given area.
    void layOutSliders (juce::Rectangle<int> area);

private:
    std::vector<std::unique_ptr<QL_Slider>> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterSlidersPanel)
};
