#pragma once

#include "editors/ChanceSequenceUI.h"
#include "ui/ColorShiftingComponent.h"

#include <memory>
#include <vector>

class GaterProcessor;
class QL_Slider;

// The chance gate's panel: the step chances over the gate envelope's "Attack" and "Release" knobs.
class OskelUI : public ColorShiftingComponent, public juce::SettableTooltipClient
{
public:
    explicit OskelUI (GaterProcessor& processorToShow);
    ~OskelUI() override;

    void resized() override;

    ChanceSequenceUI sequenceView;
    std::vector<std::unique_ptr<QL_Slider>> sliders;
    GaterProcessor* processor = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OskelUI)
};
