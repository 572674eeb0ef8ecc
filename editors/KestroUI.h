#pragma once

#include "editors/ParameterSlidersPanel.h"

class KestroProcessor;

// The filter effect's panel, 720 x 400. For now one knob per parameter; the response graph with its model and
// mode selectors comes with the effect editors.
class KestroUI : public ParameterSlidersPanel
{
public:
    explicit KestroUI (KestroProcessor& processorToShow);

    KestroProcessor& processor;
};
