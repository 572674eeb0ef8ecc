#pragma once

#include "editors/ParameterSlidersPanel.h"

class ReverbProcessor;

// The reverb's panel, 800 x 400 (shown at 400 x 200). For now one knob per parameter; the filter and LFO
// graphs and their layout come with the filter graph.
class Reverb_Editor : public ParameterSlidersPanel
{
public:
    explicit Reverb_Editor (ReverbProcessor& processorToShow);

    ReverbProcessor& processor;
};
