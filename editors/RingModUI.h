#pragma once

#include "editors/ParameterSlidersPanel.h"

class RingModProcessor;

// The ring modulator's panel: one knob per parameter, until its own layout comes.
class RingModUI : public ParameterSlidersPanel
{
public:
    explicit RingModUI (RingModProcessor& processorToShow);
};
