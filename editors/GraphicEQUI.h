#pragma once

#include "ui/ColorShiftingComponent.h"

class GraphicEQProcessor;

// The graphic equaliser's panel, 450 x 150. For now an empty panel; the spectrum view and band sliders come
// with the effect editors.
class GraphicEQUI : public ColorShiftingComponent
{
public:
    explicit GraphicEQUI (GraphicEQProcessor& processorToShow) : processor (processorToShow) { setSize (450, 150); }

    GraphicEQProcessor& processor;
};
