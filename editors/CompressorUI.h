#pragma once

#include "ui/ColorShiftingComponent.h"

class CompressorProcessor;

// The compressor's panel. For now an empty panel; the knobs, mode buttons, history graph and transfer curve
// come with the effect editors.
class CompressorUI : public ColorShiftingComponent
{
public:
    explicit CompressorUI (CompressorProcessor& processorToShow) : processor (processorToShow) {}

    CompressorProcessor& processor;
};
