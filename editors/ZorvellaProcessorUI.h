#pragma once

#include "editors/ParameterSlidersPanel.h"

class ZorvellaProcessor;

// The saturation's panel, 670 x 280. For now one knob per parameter; the transfer curve and the equaliser's
// own panel come with the effect editors.
class ZorvellaProcessorUI : public ParameterSlidersPanel
{
public:
    explicit ZorvellaProcessorUI (ZorvellaProcessor& processorToShow);

    ZorvellaProcessor& processor;
};
