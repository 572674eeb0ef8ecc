#pragma once

#include "ui/ColorShiftingComponent.h"

class TaviskAP;

// Tavisk's editor content. For now an empty 700 x 450 panel; the curve graph, the history and band views and
// the controls come with the Tavisk editor.
class TaviskUI : public ColorShiftingComponent
{
public:
    explicit TaviskUI (TaviskAP& processorToShow) : processor (processorToShow) { setSize (700, 450); }

    TaviskAP& processor;
};
