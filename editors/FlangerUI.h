#pragma once

#include "editors/ParameterSlidersPanel.h"

class FlangerProcessor;

// The flanger's panel: one knob per parameter, until its own layout comes.
class FlangerUI : public ParameterSlidersPanel
{
public:
    explicit FlangerUI (FlangerProcessor& processorToShow);
};
