#pragma once

#include "editors/ParameterSlidersPanel.h"

class WiveloProcessor;

// The widener's panel: one knob per parameter, until its own layout comes.
class WiveloUI : public ParameterSlidersPanel
{
public:
    explicit WiveloUI (WiveloProcessor& processorToShow);
};
