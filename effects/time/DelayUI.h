#pragma once

#include "editors/ParameterSlidersPanel.h"

class DelayProcessor;

// The delay's panel, 880 x 400. For now one knob per parameter; the two filter graphs and the tap layout come
// with the filter graph.
class DelayUI : public ParameterSlidersPanel
{
public:
    explicit DelayUI (DelayProcessor& processorToShow);

    DelayProcessor& processor;
};
