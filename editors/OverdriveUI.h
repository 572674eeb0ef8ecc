#pragma once

#include "editors/ParameterSlidersPanel.h"

class OverdriveProcessor;

// The overdrive's panel. For now one knob per parameter; its own layout comes with the effect editors.
class OverdriveUI : public ParameterSlidersPanel
{
public:
    explicit OverdriveUI (OverdriveProcessor& processorToShow);

    OverdriveProcessor& processor;
};
