#pragma once

#include "editors/ParameterSlidersPanel.h"
#include "effects/time/BitCrusherProcessor.h"

// The bit crusher's panel. For now one knob per parameter; the filter graph, the LFO graph and the stereo
// scope come with the effect editors.
class BitCrusherUI : public ParameterSlidersPanel
{
public:
    explicit BitCrusherUI (BitCrusherProcessor& processorToShow)
        : ParameterSlidersPanel (processorToShow, 620, 300), processor (processorToShow)
    {
    }

    BitCrusherProcessor& processor;
};
