#pragma once

#include "editors/LfoEffectPanel.h"

class ChorusProcessor;

// The chorus's panel: one knob per parameter and the LFO's graph, until its own layout comes.
class ChorusUI : public LfoEffectPanel
{
public:
    explicit ChorusUI (ChorusProcessor& processorToShow);
};
