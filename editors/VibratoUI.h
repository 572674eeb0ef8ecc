#pragma once

#include "editors/LfoEffectPanel.h"

class VibratoProcessor;

// The vibrato's panel: one knob per parameter and the LFO's graph, until its own layout comes.
class VibratoUI : public LfoEffectPanel
{
public:
    explicit VibratoUI (VibratoProcessor& processorToShow);
};
