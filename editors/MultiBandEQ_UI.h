#pragma once

#include "ui/ColorShiftingComponent.h"

class MultiBandEQProcessor;

// The crossover equaliser's panel. For now an empty panel; the gain sliders and spectrum view come with the
// effect editors.
class MultiBandEQ_UI : public ColorShiftingComponent
{
public:
    explicit MultiBandEQ_UI (MultiBandEQProcessor& processorToShow) : processor (processorToShow) {}

    MultiBandEQProcessor& processor;
};
