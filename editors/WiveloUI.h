#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/Goniometer.h"

#include <memory>
#include <vector>

class QL_Slider;
class WiveloProcessor;

// The widener's panel: the stereo scope of its output behind a row of knobs along the bottom.
class WiveloUI : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    explicit WiveloUI (WiveloProcessor& processorToShow);
    ~WiveloUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    WiveloProcessor* processor = nullptr;
    std::vector<std::unique_ptr<QL_Slider>> sliders;
    Goniometer scope;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WiveloUI)
};
