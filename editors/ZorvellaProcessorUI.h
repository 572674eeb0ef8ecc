#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/QL_Button.h"

#include <memory>
#include <vector>

class QL_Slider;
class ZorvellaProcessor;

// The saturation's panel: the embedded graphic equaliser's own editor with the "Limit" and "Filter" switches
// and the "Q" and "Mix" knobs beside it.
class ZorvellaProcessorUI : public ColorShiftingComponent, public juce::Value::Listener
{
public:
    explicit ZorvellaProcessorUI (ZorvellaProcessor& processorToShow);
    ~ZorvellaProcessorUI() override;

    void resized() override;
    void valueChanged (juce::Value&) override {}

    ZorvellaProcessor* processor = nullptr;
    std::vector<std::unique_ptr<QL_Slider>> sliders;
    std::unique_ptr<ColorShiftingComponent> equaliserEditor;
    QL_Button limitButton, filterButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZorvellaProcessorUI)
};
