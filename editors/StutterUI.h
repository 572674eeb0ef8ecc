#pragma once

#include "editors/ParameterSlidersPanel.h"

class StutterProcessor;

// The stutter's panel, 700 x 250. For now one knob per parameter and the "Gate" and "Dynamics" switches; the
// measure view comes with the effect editors.
class StutterUI : public ParameterSlidersPanel
{
public:
    explicit StutterUI (StutterProcessor& processorToShow);
    ~StutterUI() override;

    void resized() override;

    StutterProcessor& processor;
    juce::ToggleButton gateButton{"Gate"}, dynamicsButton{"Dynamics"};
};
