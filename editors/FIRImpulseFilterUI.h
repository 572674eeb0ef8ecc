#pragma once

#include "editors/ParameterSlidersPanel.h"
#include "effects/time/ConvolutionProcessor.h"

// The impulse tester's panel. For now one knob per parameter; the dedicated layout comes with the effect editors.
class FIRImpulseFilterUI : public ParameterSlidersPanel
{
public:
    explicit FIRImpulseFilterUI (ConvolutionProcessor& processorToShow) : ParameterSlidersPanel (processorToShow, 300, 150), processor (processorToShow) {}

    ConvolutionProcessor& processor;
};
