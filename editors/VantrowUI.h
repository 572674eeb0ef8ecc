#pragma once

#include "editors/ParameterSlidersPanel.h"

class GlitchProcessor;

// The glitch's panel, 900 x 380. For now one knob per parameter; the step chances and the ring view come with
// the effect editors.
class VantrowUI : public ParameterSlidersPanel
{
public:
    explicit VantrowUI (GlitchProcessor& processorToShow);

    GlitchProcessor& processor;
};
